// The statistics of netstats as their definitions read: textbook sums for
// least squares, a sort per bin for the medians, every bootstrap resample
// built out in full, chi summed along each node's path to the outlet. The
// references for the library's faster forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ct::test {

struct PlainLine {
  double slope = 0, intercept = 0, r2 = 0;
  bool valid = false;
};

// slope = (n Sxy - Sx Sy) / (n Sxx - Sx^2), r2 its squared correlation.
PlainLine plainLeastSquares(const std::vector<double>& x, const std::vector<double>& y);

struct PlainPowerLaw {
  double theta = 0, ks = 0, ksn = 0, r2 = 0;
  bool valid = false;
};

struct PlainBin {
  int64_t index = 0, count = 0;
  double medianLogArea = 0, medianLogSlope = 0;
};

struct PlainFits {
  std::vector<PlainBin> bins;  // every bin that holds a pair
  PlainPowerLaw binned, all;
};

// pairs: (area, slope). Bins of width decades counted from log10 area
// `origin`; bins of fewer than minCount pairs are left out of the fit.
PlainFits plainPowerLaws(const std::vector<std::pair<double, double>>& pairs, double width, int64_t minCount,
                         double thetaRef, double origin);

// Percentile intervals of theta, ks, ksn (binned), then theta, ks, ksn (all
// pairs), over resamples of pairs.size() draws below(n) each, bins counted
// from the whole sample's smallest area; a resample counts when both fits
// exist.
std::array<std::pair<double, double>, 6> plainBootstrap(const std::vector<std::pair<double, double>>& pairs,
                                                        double width, int64_t minCount, double thetaRef,
                                                        int resamples, const std::function<uint64_t(uint64_t)>& below);

// chi at each node: down[i] < 0 at the outlet; trapezoids of A^-theta over
// |distance difference| along the path down.
std::vector<double> plainChi(const std::vector<int32_t>& down, const std::vector<double>& distance,
                             const std::vector<double>& area, double theta);

}  // namespace ct::test
