/*
 * Fits power laws to area and slope pairs as straight lines in log10 space, once over the single
 * pairs and once over the medians of area bins. The bootstrap repeats both fits on resamples and
 * reads intervals from the sorted estimates, while chi is a separate sum along the path down from
 * each node. A fit that cannot be made is passed on through its valid flag, and callers test that
 * before they use the numbers.
 */
#include "tests/support/plain_netstats.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ct::test {
namespace {

// Works on its own copy, so the caller's order is kept. v must not be empty; a bin exists only
// once a pair has been put in it.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size();
  return m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

PlainPowerLaw powerLaw(const std::vector<double>& x, const std::vector<double>& y, double thetaRef) {
  PlainPowerLaw p;
  const PlainLine l = plainLeastSquares(x, y);
  if (!l.valid) return p;
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / static_cast<double>(x.size());
    my += y[i] / static_cast<double>(y.size());
  }
  p.theta = -l.slope;
  p.ks = std::pow(10.0, l.intercept);
  // The line of slope -thetaRef through the mean point, read at log area 0. With mx = 4, my = -1
  // and thetaRef = 0.5 this is 10^(-1 + 2) = 10.
  p.ksn = std::pow(10.0, my + thetaRef * mx);
  p.r2 = l.r2;
  p.valid = true;
  return p;
}

// Takes the nearest sorted value without interpolation: 41 values give last = 40 and positions 1
// and 39. v must not be empty, since size() - 1 would wrap.
std::pair<double, double> percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double last = static_cast<double>(v.size() - 1);
  return {v[static_cast<size_t>(std::lround(0.025 * last))], v[static_cast<size_t>(std::lround(0.975 * last))]};
}

}  // namespace

PlainLine plainLeastSquares(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
    syy += y[i] * y[i];
  }
  PlainLine l;
  const double dxx = n * sxx - sx * sx, dxy = n * sxy - sx * sy, dyy = n * syy - sy * sy;
  // dxx is 0 when all x are equal, and the negated test also turns away NaN. The line returned
  // then is all zeros and not valid.
  if (x.size() < 2 || !(dxx > 0)) return l;
  l.slope = dxy / dxx;
  l.intercept = (sy - l.slope * sx) / n;
  // A constant y has no spread to explain, and the level line meets it exactly, so r2 is 1.
  l.r2 = dyy > 0 ? dxy * dxy / (dxx * dyy) : 1.0;
  l.valid = true;
  return l;
}

PlainFits plainPowerLaws(const std::vector<std::pair<double, double>>& pairs, double width, int64_t minCount,
                         double thetaRef, double origin) {
  PlainFits f;
  std::vector<double> x, y;
  std::map<int64_t, std::pair<std::vector<double>, std::vector<double>>> bins;
  for (const auto& [a, s] : pairs) {
    x.push_back(std::log10(a));
    y.push_back(std::log10(s));
    // Floor keeps values just below origin in bin -1, where a bare cast would put them in bin 0.
    // With origin 2 and width 0.5, log area 3.2 gives 2.4, so bin 2. Areas and slopes must be
    // above zero for finite logs.
    auto& bin = bins[static_cast<int64_t>(std::floor((x.back() - origin) / width))];
    bin.first.push_back(x.back());
    bin.second.push_back(y.back());
  }
  f.all = powerLaw(x, y, thetaRef);
  std::vector<double> bx, by;
  for (const auto& [index, values] : bins) {
    PlainBin b;
    b.index = index;
    b.count = static_cast<int64_t>(values.first.size());
    b.medianLogArea = median(values.first);
    b.medianLogSlope = median(values.second);
    f.bins.push_back(b);
    if (b.count >= minCount) {
      bx.push_back(b.medianLogArea);
      by.push_back(b.medianLogSlope);
    }
  }
  f.binned = powerLaw(bx, by, thetaRef);
  return f;
}

std::array<std::pair<double, double>, 6> plainBootstrap(const std::vector<std::pair<double, double>>& pairs,
                                                        double width, int64_t minCount, double thetaRef,
                                                        int resamples, const std::function<uint64_t(uint64_t)>& below) {
  double origin = INFINITY;
  for (const auto& p : pairs) origin = std::min(origin, std::log10(p.first));
  std::array<std::vector<double>, 6> estimates;
  for (int r = 0; r < resamples; ++r) {
    std::vector<std::pair<double, double>> resample;
    // Draws are taken in order, also for resamples dropped below, so the result depends on the
    // sequence that below returns.
    for (size_t i = 0; i < pairs.size(); ++i) resample.push_back(pairs[below(pairs.size())]);
    const PlainFits f = plainPowerLaws(resample, width, minCount, thetaRef, origin);
    if (!f.binned.valid || !f.all.valid) continue;
    const double values[6] = {f.binned.theta, f.binned.ks, f.binned.ksn, f.all.theta, f.all.ks, f.all.ksn};
    for (int k = 0; k < 6; ++k) estimates[static_cast<size_t>(k)].push_back(values[k]);
  }
  std::array<std::pair<double, double>, 6> out{};
  for (size_t k = 0; k < 6; ++k)
    if (!estimates[k].empty()) out[k] = percentiles(estimates[k]);
  return out;
}

std::vector<double> plainChi(const std::vector<int32_t>& down, const std::vector<double>& distance,
                             const std::vector<double>& area, double theta) {
  std::vector<double> chi(down.size(), 0.0);
  for (size_t i = 0; i < down.size(); ++i) {
    // The path must reach a negative entry, as a loop in down would never end. One step between
    // areas 4 and 16, 10 apart, with theta 0.5 adds 0.5 * (0.5 + 0.25) * 10 = 3.75.
    for (size_t j = i; down[j] >= 0; j = static_cast<size_t>(down[j])) {
      const size_t d = static_cast<size_t>(down[j]);
      chi[i] += 0.5 * (std::pow(area[j], -theta) + std::pow(area[d], -theta)) * std::abs(distance[j] - distance[d]);
    }
  }
  return chi;
}

}  // namespace ct::test
