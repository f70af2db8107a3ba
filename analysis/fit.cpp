// Least squares, the bootstrap generator and the slope-area fits: S = ks A^-theta
// (Flint 1974) on log-binned medians and on all pairs, with percentile
// intervals from a pairs bootstrap (Efron 1979).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "analysis/fit.h"
#include "common/fatal.h"

namespace ct::analysis {
namespace {

// Fits straight lines to area and slope pairs in log10 space and puts bootstrap intervals on the
// results. Every line ends in finishFit, which decides whether a line exists, and powerLaw turns a
// line into theta, ks and ksn. fitSlopeArea drops pairs without a logarithm, takes the point
// estimate from fitLoggable, then repeats both fits on resamples and passes the collected values
// to percentileInterval. The fitting functions do not apply FitRules; a caller runs applyFitRules
// on a finished fit, and that step can only withdraw validity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Advances x in place, so successive calls on the same variable give successive words.
uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// k must lie in 1 to 63, since a shift by 64 is undefined; the callers use 7 and 45.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Sums of a weighted line fit, centred on the means for accuracy.
struct Sums {
  double w = 0, x = 0, y = 0;
};

LineFit finishFit(double n, double sxx, double sxy, double syy, double mx, double my) {
  LineFit f;
  f.n = static_cast<int64_t>(n);
  // The negated test also rejects a NaN sxx. The returned fit still carries n, so a caller can
  // report how many points failed to make a line.
  if (n < 2 || !(sxx > 0)) return f;
  f.slope = sxy / sxx;
  f.intercept = my - f.slope * mx;
  // With syy 0 the points lie on a horizontal line, which fits exactly, so r2 is 1 instead of 0/0.
  f.r2 = syy > 0 ? (sxy * sxy) / (sxx * syy) : 1.0;
  f.valid = true;
  return f;
}

// mx and my must be the means of the same log10 points that f was fitted to, because ksn is
// computed from them and not from the intercept. With mx 6, my -2 and thetaRef 0.45, ksn is 10^(-2
// + 2.7), about 5.01.
PowerLaw powerLaw(const LineFit& f, double mx, double my, double thetaRef) {
  PowerLaw p;
  p.n = f.n;
  if (!f.valid) return p;
  p.theta = -f.slope;
  p.ks = std::pow(10.0, f.intercept);
  // The intercept with the slope held at -thetaRef passes through the means.
  p.ksn = std::pow(10.0, my + thetaRef * mx);
  p.r2 = f.r2;
  p.valid = true;
  return p;
}

// Sorts the caller's vector in place and needs at least one value, as m - 1 would wrap at 0. Four
// values average indices 1 and 2; five take index 2 twice.
double median(std::vector<double>& v) {
  const size_t m = v.size();
  std::sort(v.begin(), v.end());
  return 0.5 * (v[(m - 1) / 2] + v[m / 2]);
}

// log10 of the samples and their bins: only the bins that hold a sample
// are kept (slots, in order of area), so that memory follows the samples,
// never the bin width.
struct Logs {
  std::vector<double> x, y;
  std::vector<int32_t> slot;   // per sample
  std::vector<int32_t> index;  // per slot: floor((log10 A - log10 Amin) / width)
  size_t slots() const { return index.size(); }
};

bool loggable(const SlopeAreaSample& s) {
  return std::isfinite(s.area) && s.area > 0 && std::isfinite(s.slope) && s.slope > 0;
}

// Six significant digits keep a tiny bin width readable in a message, where std::to_string would
// print 0.000000.
std::string figure(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// samples: loggable ones only.
Logs logsOf(std::span<const SlopeAreaSample> samples, double width) {
  Logs l;
  if (samples.empty()) return l;
  if (!(width > 0) || !std::isfinite(width))
    throw Fatal("slope-area fit: the bin width " + figure(width) + " is not a finite number above 0");
  l.x.reserve(samples.size());
  l.y.reserve(samples.size());
  for (const SlopeAreaSample& s : samples) {
    l.x.push_back(std::log10(s.area));
    l.y.push_back(std::log10(s.slope));
  }
  const auto [lo, hi] = std::minmax_element(l.x.begin(), l.x.end());
  const double origin = *lo;
  // The extra 1 gives the largest area a bin of its own range: a spread of 2.25 decades at width
  // 0.1 makes floor(22.5) + 1 = 23 bins, numbered 0 to 22.
  const double bins = std::floor((*hi - origin) / width) + 1;
  // Tested before slotOf is sized and before bins is cast to an integer. Written as a negation so
  // that a NaN count is refused too.
  if (!(bins <= static_cast<double>(kMaxAreaBins)))
    throw Fatal("slope-area fit: a bin width of " + figure(width) + " decades over " + figure(*hi - origin) +
                " decades of area makes " + (bins < 1e18 ? std::to_string(static_cast<int64_t>(bins)) : figure(bins)) +
                " bins, more than " + std::to_string(kMaxAreaBins));
  // -1: empty; 0: holds a sample, until the slots are numbered in order.
  std::vector<int32_t> slotOf(static_cast<size_t>(bins), -1);
  l.slot.reserve(samples.size());
  for (const double x : l.x) {
    // The clamp keeps the index inside slotOf whatever the rounding of the division.
    const int32_t b = std::min(static_cast<int32_t>(std::floor((x - origin) / width)), static_cast<int32_t>(bins) - 1);
    l.slot.push_back(b);
    slotOf[static_cast<size_t>(b)] = 0;
  }
  // Going upward through the bins numbers the slots by area. If bins 0, 2 and 5 hold samples, they
  // become slots 0, 1 and 2 and index holds 0, 2, 5.
  for (size_t b = 0; b < slotOf.size(); ++b)
    if (slotOf[b] == 0) {
      slotOf[b] = static_cast<int32_t>(l.index.size());
      l.index.push_back(static_cast<int32_t>(b));
    }
  // Until here slot held bin numbers; they can be replaced only once every occupied bin has its
  // slot.
  for (int32_t& s : l.slot) s = slotOf[static_cast<size_t>(s)];
  return l;
}

std::vector<SlopeAreaSample> loggableOnly(std::span<const SlopeAreaSample> samples) {
  std::vector<SlopeAreaSample> kept;
  kept.reserve(samples.size());
  for (const SlopeAreaSample& s : samples)
    if (loggable(s)) kept.push_back(s);
  return kept;
}

// Takes a copy because it sorts. NaN must go first, since it breaks the ordering std::sort relies
// on. Values count as equal only when they match exactly.
int64_t distinctValues(std::vector<double> v) {
  std::erase_if(v, [](double x) { return !std::isfinite(x); });
  std::sort(v.begin(), v.end());
  return std::unique(v.begin(), v.end()) - v.begin();
}

// Also hands back the means, which powerLaw needs for ksn. With no points the means stay 0 and
// finishFit returns an invalid line.
LineFit fitPoints(std::span<const double> x, std::span<const double> y, double& mx, double& my) {
  const double n = static_cast<double>(x.size());
  mx = my = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    mx += x[i];
    my += y[i];
  }
  if (n > 0) {
    mx /= n;
    my /= n;
  }
  double sxx = 0, sxy = 0, syy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  return finishFit(n, sxx, sxy, syy, mx, my);
}

}  // namespace

LineFit leastSquares(std::span<const double> x, std::span<const double> y) {
  double mx = 0, my = 0;
  return fitPoints(x, y, mx, my);
}

Random::Random(uint64_t seed) {
  // The by-value seed serves as the running SplitMix64 state, so the four words differ in origin
  // though they come from one number.
  for (uint64_t& s : s_) s = splitmix64(seed);
}

uint64_t Random::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  // Both result and t must be taken before s_[1] changes below; the updates also feed on each
  // other, so their order is part of the generated sequence.
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// The high half of the 128-bit product is the answer, and the low half tells whether the draw
// would favour some values. The costly remainder is computed only when low < n.
uint64_t Random::below(uint64_t n) {
  unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < n) {
    // In unsigned arithmetic this is 2^64 mod n. For n = 6 it is 4, so draws whose low half is 0
    // to 3 are repeated and each result keeps an equal share.
    const uint64_t floor = (0 - n) % n;
    while (low < floor) {
      m = static_cast<unsigned __int128>(next()) * n;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

namespace {

// Two points, or many at two abscissae that agree, lie on a line exactly.
bool exactFromTooFew(double r2, int64_t distinct) { return distinct < 3 && r2 > 1 - 1e-9; }

}  // namespace

// The checks run from too little data to no line, so a thin fit is reported as thin even when it
// is also degenerate. A reason already present keeps the fit invalid, so looser rules applied
// later do not revive it. The numbers in the fit are left as they were.
void applyFitRules(PowerLaw& fit, const FitRules& rules) {
  if (fit.points < rules.minPoints || fit.bins < rules.minBins)
    fit.reason = "too few points: " + std::to_string(fit.points) + " points in " + std::to_string(fit.bins) +
                 " bins (a fit needs " + std::to_string(rules.minPoints) + " in " + std::to_string(rules.minBins) + ")";
  else if (fit.valid && exactFromTooFew(fit.r2, fit.distinct))
    fit.reason = "too few distinct areas: r2 1 from " + std::to_string(fit.distinct);
  else if (!fit.valid)
    fit.reason = "no line: the areas do not vary";
  if (!fit.reason.empty()) fit.valid = false;
}

void applyFitRules(PowerLawWithIntervals& fit, const FitRules& rules) {
  applyFitRules(fit.fit, rules);
  if (fit.fit.valid) return;
  fit.theta = fit.ks = fit.ksn = Interval{};
}

void applyFitRules(SlopeAreaFit& fit, const FitRules& rules) {
  applyFitRules(fit.binned, rules);
  applyFitRules(fit.all, rules);
}

// x must hold the abscissae the line was fitted to. A non-finite chi already leaves the fit
// invalid, but a non-finite elevation can leave valid set with a NaN slope, hence the separate
// test of the slope.
void applyFitRules(LineFit& fit, std::span<const double> x, const FitRules& rules) {
  const int64_t distinct = distinctValues(std::vector<double>(x.begin(), x.end()));
  if (fit.n < rules.minPoints)
    fit.reason = "too few points: " + std::to_string(fit.n) + " (a fit needs " + std::to_string(rules.minPoints) + ")";
  else if (fit.valid && exactFromTooFew(fit.r2, distinct))
    fit.reason = "too few distinct chi values: r2 1 from " + std::to_string(distinct);
  else if (!fit.valid || !std::isfinite(fit.slope))
    fit.reason = "no line: chi does not vary or is not finite";
  if (!fit.reason.empty()) fit.valid = false;
}

Interval percentileInterval(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  Interval iv;
  if (values.empty()) return iv;
  std::sort(values.begin(), values.end());
  const double last = static_cast<double>(values.size() - 1);
  // For 1000 finite values last is 999, so the ranks are round(24.975) = 25 and round(974.025) =
  // 974. A single value serves as both ends.
  iv.low = values[static_cast<size_t>(std::lround(0.025 * last))];
  iv.high = values[static_cast<size_t>(std::lround(0.975 * last))];
  iv.valid = true;
  return iv;
}

namespace {

// samples: loggable ones only.
PointFits fitLoggable(std::span<const SlopeAreaSample> samples, double binWidth, int32_t binMinCount,
                      double thetaRef) {
  PointFits r;
  const Logs l = logsOf(samples, binWidth);
  double mx = 0, my = 0;
  const LineFit all = fitPoints(l.x, l.y, mx, my);
  r.all = powerLaw(all, mx, my, thetaRef);
  r.all.points = static_cast<int64_t>(l.x.size());
  r.all.bins = static_cast<int64_t>(l.slots());
  r.all.distinct = distinctValues(l.x);
  std::vector<std::vector<double>> bx(l.slots()), by(l.slots());
  for (size_t i = 0; i < l.x.size(); ++i) {
    bx[static_cast<size_t>(l.slot[i])].push_back(l.x[i]);
    by[static_cast<size_t>(l.slot[i])].push_back(l.y[i]);
  }
  std::vector<double> px, py;
  for (size_t b = 0; b < l.slots(); ++b) {
    std::vector<double>& xs = bx[b];
    std::vector<double>& ys = by[b];
    AreaBin bin;
    bin.index = l.index[b];
    bin.count = static_cast<int64_t>(xs.size());
    // Area and slope medians are taken separately, so the pair need not be one of the samples.
    // Each used bin then enters the fit with equal weight, whatever its count.
    const double mxb = median(xs), myb = median(ys);
    bin.medianArea = std::pow(10.0, mxb);
    bin.medianSlope = std::pow(10.0, myb);
    bin.used = bin.count >= binMinCount;
    if (bin.used) {
      px.push_back(mxb);
      py.push_back(myb);
    }
    // Bins below binMinCount are still listed, with used false, though they do not enter the
    // binned fit.
    r.bins.push_back(bin);
  }
  // Overwrites mx and my with the means of the bin medians, so the binned ksn rests on the bins
  // and not on the pairs.
  const LineFit binned = fitPoints(px, py, mx, my);
  r.binned = powerLaw(binned, mx, my, thetaRef);
  // Counts all loggable samples, including those in bins that were not used.
  r.binned.points = r.all.points;
  r.binned.bins = static_cast<int64_t>(px.size());
  r.binned.distinct = distinctValues(px);
  return r;
}

}  // namespace

PointFits fitPowerLaws(std::span<const SlopeAreaSample> samples, double binWidth, int32_t binMinCount,
                       double thetaRef) {
  return fitLoggable(loggableOnly(samples), binWidth, binMinCount, thetaRef);
}

SlopeAreaFit fitSlopeArea(std::span<const SlopeAreaSample> given, const FitSettings& settings) {
  SlopeAreaFit r;
  const std::vector<SlopeAreaSample> samples = loggableOnly(given);
  r.samples = static_cast<int64_t>(samples.size());
  PointFits point = fitLoggable(samples, settings.binWidth, settings.binMinCount, settings.thetaRef);
  r.bins = std::move(point.bins);
  r.binned.fit = point.binned;
  r.all.fit = point.all;
  // The point estimates stand alone here: the intervals stay invalid and resamples stays 0.
  if (samples.size() < 2 || settings.resamples <= 0) return r;

  // A resample is a count per pair. The bins stay those of the whole sample,
  // and each bin's members are kept sorted by log area and by log slope, so a
  // resampled median is found by one scan of the counts instead of a sort.
  const Logs l = logsOf(samples, settings.binWidth);
  const size_t n = samples.size();
  // Bin b's members occupy offset[b] up to offset[b + 1] in byX and byY. Bins of 3, 1 and 2
  // samples are first counted as 0, 3, 1, 2 and summed to 0, 3, 4, 6.
  std::vector<size_t> offset(l.slots() + 1, 0);
  for (const int32_t b : l.slot) ++offset[static_cast<size_t>(b) + 1];
  for (size_t b = 0; b < l.slots(); ++b) offset[b + 1] += offset[b];
  std::vector<uint32_t> byX(n), byY(n);
  {
    std::vector<size_t> fill(offset.begin(), offset.end() - 1);
    for (size_t i = 0; i < n; ++i) byX[fill[static_cast<size_t>(l.slot[i])]++] = static_cast<uint32_t>(i);
    byY = byX;
    for (size_t b = 0; b < l.slots(); ++b) {
      std::sort(byX.begin() + static_cast<ptrdiff_t>(offset[b]), byX.begin() + static_cast<ptrdiff_t>(offset[b + 1]),
                [&](uint32_t a, uint32_t c) { return l.x[a] < l.x[c]; });
      std::sort(byY.begin() + static_cast<ptrdiff_t>(offset[b]), byY.begin() + static_cast<ptrdiff_t>(offset[b + 1]),
                [&](uint32_t a, uint32_t c) { return l.y[a] < l.y[c]; });
    }
  }
  // The value at 0-based rank `rank` of the resampled members of one bin.
  auto ranked = [&](const std::vector<uint32_t>& order, size_t b, const std::vector<uint32_t>& count,
                    const std::vector<double>& v, uint64_t rank) {
    // Skips members not drawn and repeats those drawn twice: counts 2, 0, 3 with rank 2 give the
    // third member. The callers keep rank below the bin's total, so the NaN is not reached.
    uint64_t seen = 0;
    for (size_t j = offset[b]; j < offset[b + 1]; ++j) {
      seen += count[order[j]];
      if (seen > rank) return v[order[j]];
    }
    return kNaN;
  };

  // One generator runs through all resamples, so the result depends on the seed and on the order
  // of the samples.
  Random rng(settings.seed);
  std::vector<uint32_t> count(n);
  std::vector<double> thetaB, ksB, ksnB, thetaA, ksA, ksnA;
  std::vector<double> px, py;
  for (int32_t resample = 0; resample < settings.resamples; ++resample) {
    std::fill(count.begin(), count.end(), 0);
    // Draws n pairs with replacement; the counts therefore sum to n, which is why n divides the
    // weighted sums below.
    for (size_t i = 0; i < n; ++i) ++count[rng.below(n)];

    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
      mx += count[i] * l.x[i];
      my += count[i] * l.y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
      if (count[i] == 0) continue;
      const double dx = l.x[i] - mx, dy = l.y[i] - my;
      sxx += count[i] * dx * dx;
      sxy += count[i] * dx * dy;
      syy += count[i] * dy * dy;
    }
    const PowerLaw all = powerLaw(finishFit(static_cast<double>(n), sxx, sxy, syy, mx, my), mx, my,
                                  settings.thetaRef);

    px.clear();
    py.clear();
    for (size_t b = 0; b < l.slots(); ++b) {
      uint64_t m = 0;
      for (size_t j = offset[b]; j < offset[b + 1]; ++j) m += count[byX[j]];
      // The max with 1 also stops a negative binMinCount from becoming a huge unsigned number.
      if (m == 0 || m < static_cast<uint64_t>(std::max(settings.binMinCount, 1))) continue;
      px.push_back(0.5 * (ranked(byX, b, count, l.x, (m - 1) / 2) + ranked(byX, b, count, l.x, m / 2)));
      py.push_back(0.5 * (ranked(byY, b, count, l.y, (m - 1) / 2) + ranked(byY, b, count, l.y, m / 2)));
    }
    double bmx = 0, bmy = 0;
    const LineFit binnedLine = fitPoints(px, py, bmx, bmy);
    const PowerLaw binned = powerLaw(binnedLine, bmx, bmy, settings.thetaRef);
    // A resample counts only if both fits exist, so all six lists describe the same resamples. The
    // binned line fails, for instance, when fewer than two bins reach the minimum count.
    if (!all.valid || !binned.valid) continue;
    ++r.resamples;
    thetaA.push_back(all.theta);
    ksA.push_back(all.ks);
    ksnA.push_back(all.ksn);
    thetaB.push_back(binned.theta);
    ksB.push_back(binned.ks);
    ksnB.push_back(binned.ksn);
  }
  r.binned.theta = percentileInterval(std::move(thetaB));
  r.binned.ks = percentileInterval(std::move(ksB));
  r.binned.ksn = percentileInterval(std::move(ksnB));
  r.all.theta = percentileInterval(std::move(thetaA));
  r.all.ks = percentileInterval(std::move(ksA));
  r.all.ksn = percentileInterval(std::move(ksnA));
  return r;
}

}  // namespace ct::analysis
