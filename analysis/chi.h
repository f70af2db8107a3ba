// Chi analysis (Perron & Royden 2013, A0 = 1): chi at every node, the
// concavity at which tributaries and main stem fall on one line (after Mudd
// et al. 2014), and steepness as the slope of elevation against chi.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/channel.h"
#include "analysis/fit.h"

namespace ct::analysis {

// Chi at every node, integrated from the outlet by the trapezoid rule over
// the distance between each node and the node below.
std::vector<double> chiValues(const Channel& ch, double theta);

// RMS of the elevations of the nodes off the main stem about the main
// stem's elevation at the same chi (linear between its nodes), over the
// nodes whose chi lies within the main stem's.
double collinearityMisfit(const Channel& ch, std::span<const int32_t> stem, std::span<const double> chi);

struct ConcavityScan {
  std::vector<double> theta, misfit;
  double best = 0;
  bool valid = false;
};
ConcavityScan scanConcavity(const Channel& ch, std::span<const int32_t> stem, double min, double max, double step);

// Least-squares slope of elevation against chi over the nodes of each
// SubnetworkLink (with the node it drains into) and of each stream.
struct ChiSteepness {
  std::vector<LineFit> links;    // index 1 .. IT
  std::vector<LineFit> streams;  // index 1 .. stream count
};
ChiSteepness chiSteepness(const Channel& ch, std::span<const double> chi);
LineFit elevationAgainstChi(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi);

}  // namespace ct::analysis
