// Strahler streams: maximal chains of SubnetworkLinks of one order, each the
// parent of the next; shared by quonder's table and dorvish's export.
#pragma once

#include <cstdint>
#include <vector>

#include "network/measures.h"
#include "network/network.h"

namespace ct {

struct Stream {
  int32_t bottom = 0;  // most downstream SubnetworkLink (smallest number)
  int32_t top = 0;     // most upstream SubnetworkLink
  int32_t order = 0;
};

// The streams in the order they are found: increasing bottom SubnetworkLink.
// order is indexed 1 .. IT (strahlerOrders).
std::vector<Stream> formStreams(const Subnetwork& sub, const std::vector<int32_t>& order);

// top is the start point, the first point from startPoint(firstLink) reaching
// min_area; bottom is endPoint(lastLink); area is bounded by the start point
// of lastLink.
struct StreamMeasures : RunMeasures {
  int32_t firstLink = 0;  // upLink of the top SubnetworkLink
  int32_t lastLink = 0;   // downLink of the bottom SubnetworkLink
  bool topOnFirstLink = true;  // false: the caller prints " LOGIC ERROR"
};

// A link or point number outside the tables stops with a Fatal naming the
// link file.
StreamMeasures measureStream(const Subnetwork& sub, const ChannelNetwork& net, const Stream& stream,
                             float min_area);

}  // namespace ct
