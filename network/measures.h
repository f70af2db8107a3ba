// The per-link measures: the points between which a run of the walk is
// measured, and the values of the link analysis table taken between them,
// shared by pellor's table, kelvane's attribute records and the streams.
#pragma once

#include <cstdint>

#include "network/network.h"

namespace ct {

// The first point from startPoint(upLink(k)) whose area reaches threshold,
// searched no further than the top link's endPoint: when no point of the top
// link reaches it, the result is endPoint(upLink(k)) (startPoint when that is
// larger) and *onTopLink is false; otherwise *onTopLink is true.
int32_t topPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float threshold,
                 bool* onTopLink = nullptr);
// endPoint(downLink(k)), checked against the point table.
int32_t bottomPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k);

// The values of a run between its top and bottom points.
struct RunMeasures {
  int32_t top = 0;     // topPoint of the run's top SubnetworkLink
  int32_t bottom = 0;  // bottomPoint of its bottom SubnetworkLink
  float drop = 0;
  float length = 0;
  float straightLength = 0;
  float area = 0;
};

struct LinkMeasures : RunMeasures {
  bool topOnTopLink = true;  // the threshold was met on the run's top link
  float elevation = 0;
  float slope = 0;
};

LinkMeasures measureLink(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float min_area);

// Which point bounds the area point, max(bottom - 1, bound), from above.
enum class AreaBound {
  LowestLinkStart,  // startPoint of the run's lowest link (streams)
  TopOfSingleLink,  // the top point on a run of one link, else as above (links)
};

// The run from topPoint(topRecord) down to bottomPoint(bottomRecord), every
// link and point number checked. Each value is computed in double from the
// stored floats and rounded to float once.
RunMeasures measureRun(const Subnetwork& sub, const ChannelNetwork& net, int32_t topRecord, int32_t bottomRecord,
                       float min_area, AreaBound bound, bool* onTopLink);

// drop / max(length, 0.0001), the floor and the division in float: the
// slope of the link table, and of netexport's streams.
float slopeOf(float drop, float length);

// upLink + downLink / 100000, rounded once to a float.
float linkLabel(int32_t upLink, int32_t downLink);

}  // namespace ct
