// The walk that selects a subnetwork from an outlet link upstream, in order of
// decreasing candidate key, and the values derived from its result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "network/network.h"

namespace ct {

enum class BranchTest {
  Area,   // keep a branch whose branch area is >= minArea (network programs)
  Order,  // keep a branch whose order field is >= orderThresh (wenlode)
};

struct WalkParams {
  int32_t outlet = 0;
  BranchTest test = BranchTest::Area;
  float minArea = 0;
  int32_t orderThresh = 0;
  int32_t maxMagnitude = 0;  // > 0: walk while N < maxMagnitude (pellor, quonder: 25000)
  int32_t nmax = -1;         // >= 0: walk while N <= nmax (wenlode)
  // >= 0: "IT overflowed tree - logic error" when IT + 1 exceeds it (kelvane,
  // dorvish: the link record count, which may be 0 with a cut-short record).
  int32_t recordLimit = -1;
  // Records the SubnetworkLink table holds (numbered 1 .. capacity); 0 means
  // the link table's size. A split that would exceed it stops with the same
  // message as recordLimit, never writing outside the table.
  int32_t capacity = 0;
  std::string linkFileName;  // named in the stops about the link table's contents
};

// Every link or point number that the walk uses as an index is checked first:
// one outside the tables, or a link entered twice (upstream links forming a
// cycle), stops with a Fatal naming the link file and the link.
// The pick is indexed (O(log NS)) but chooses exactly what the plain
// left-to-right strict ">" scan chooses, including for NaN keys.
Subnetwork walk(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                const WalkParams& params);

// The limits of the four network programs' walk.
enum class WalkLimits {
  Tables,   // pellor, quonder: a quiet stop at N = MAX_MAGNITUDE; 2 * MAX_MAGNITUDE records
  Exports,  // kelvane, dorvish: a stop past the link record count; MAX_LINKS records
  Whole,    // our own tools: no magnitude stop, as many records as the link table
};

Subnetwork walkNetwork(const ChannelNetwork& net, int32_t link_no, float min_area, WalkLimits limits);

// Values derived per SubnetworkLink, indexed 1 .. IT (index 0 unused).
std::vector<int32_t> generations(const Subnetwork& sub);
// One sweep from IT down to 1 (children always have larger numbers).
void strahlerOrders(const Subnetwork& sub, std::vector<int32_t>& order, std::vector<int32_t>* magnitude);

}  // namespace ct
