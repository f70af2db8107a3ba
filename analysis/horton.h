// Horton analysis of the Strahler streams (Horton 1945, Strahler 1957):
// figures per order and the bifurcation, length, area and slope ratios.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/channel.h"
#include "analysis/fit.h"

namespace ct::analysis {

struct StreamFigures {
  int32_t order = 0;
  double length = 0, drop = 0, area = 0;
  int32_t firstLink = 0, lastLink = 0;  // network links, for the tables
};

struct OrderFigures {
  int32_t order = 0;
  int64_t count = 0;
  double totalLength = 0, meanLength = 0, meanArea = 0, meanSlope = 0, meanDrop = 0;
};

struct Ratio {
  double value = 0, r2 = 0;
  bool valid = false;
};

struct SuccessiveRatios {
  int32_t order = 0;  // the ratios of order and order + 1
  double Rb = 0, Rl = 0, Ra = 0, Rs = 0;
};

struct Horton {
  std::vector<OrderFigures> orders;  // orders 1 .. highest, every one present
  Ratio Rb, Rl, Ra, Rs;
  int32_t fittedOrders = 0;  // orders 1 .. fittedOrders entered the fits
  std::vector<SuccessiveRatios> successive;
};

// A stream's slope is drop / length; streams of length 0 add no slope.
Horton hortonAnalysis(std::span<const StreamFigures> streams, bool leaveOutHighest);

// The streams of the channel measured as the stream table measures them.
std::vector<StreamFigures> streamFigures(const ChannelNetwork& net, const Subnetwork& sub, const Channel& ch,
                                         float min_area);

}  // namespace ct::analysis
