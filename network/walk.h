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
  int32_t nmax = 0;          // > 0: walk while N <= nmax (wenlode)
  int32_t recordLimit = 0;   // > 0: "IT overflowed tree - logic error" when IT + 1 exceeds it
  int32_t capacity = 0;      // records the SubnetworkLink table holds
  std::string linkFileName;  // named in the stop on a link or point number outside the tables
};

Subnetwork walk(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                const WalkParams& params);

// The walk of the four network programs: exportLimits selects the limits of
// kelvane and dorvish (the record count) instead of the 25000 stop.
Subnetwork walkNetwork(const ChannelNetwork& net, int32_t link_no, float min_area, bool exportLimits);

// Values derived per SubnetworkLink, indexed 1 .. IT (index 0 unused).
std::vector<int32_t> generations(const Subnetwork& sub);
void strahlerOrders(const Subnetwork& sub, std::vector<int32_t>& order, std::vector<int32_t>* magnitude);

// The first point from startPoint(upLink(k)) whose area reaches threshold;
// *onTopLink tells whether it lies on the top link (not past its endPoint).
int32_t topPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float threshold,
                 bool* onTopLink = nullptr);
int32_t bottomPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k);

}  // namespace ct
