// The subnetwork walk as its rule is written: one plain left-to-right scan of
// the candidate list per pick. The reference for the indexed walk.
#pragma once

#include <span>

#include "network/walk.h"

namespace ct::test {

// Same parameters and limits as ct::walk; assumes a consistent network: no
// cycle checks, and bounds only asserted.
Subnetwork plainWalk(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                     const WalkParams& params);

// Strahler order and magnitude by repeated sweeps over k = 1 .. IT, each
// setting the records whose two children are both set, until none is left.
void plainStrahlerOrders(const Subnetwork& sub, std::vector<int32_t>& order, std::vector<int32_t>& magnitude);

// The strict ">" scan over positions 1 .. keys.size() - 1 (keys[0] unused).
int plainPick(const std::vector<float>& keys);

}  // namespace ct::test
