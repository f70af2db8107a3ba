// The per-link measures of the link analysis table, shared by pellor's table
// and kelvane's attribute records.
#pragma once

#include <cstdint>

#include "network/network.h"

namespace ct {

struct LinkMeasures {
  int32_t top = 0;      // topPoint(k, min_area)
  int32_t bottom = 0;   // bottomPoint(k)
  bool topOnTopLink = true;  // the threshold was met on the run's top link
  float drop = 0;
  float length = 0;
  float straightLength = 0;
  float elevation = 0;
  float area = 0;
  float slope = 0;
};

LinkMeasures measureLink(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float min_area);

// upLink + downLink / 100000, rounded once to a float.
float linkLabel(int32_t upLink, int32_t downLink);

}  // namespace ct
