// Least squares, the bootstrap generator and the slope-area fits: S = ks A^-theta
// (Flint 1974) on log-binned medians and on all pairs, with percentile
// intervals from a pairs bootstrap (Efron 1979); the samples they are drawn
// from, channel slope measured along the streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/channel.h"

namespace ct::analysis {

enum class SlopeWindow { Distance, Drop };

// A fit is reported only when drawn from at least minBins bins and
// minPoints points, and never when its r2 is 1 from fewer than 3 distinct
// areas (or chi values): two points always lie on a line.
struct FitRules {
  int32_t minBins = 5;
  int64_t minPoints = 20;
  bool operator==(const FitRules&) const = default;
};

struct LineFit {
  double slope = 0, intercept = 0, r2 = 0;
  int64_t n = 0;
  bool valid = false;  // n >= 2 and x not constant
  std::string reason;  // where FitRules were applied: why the fit is not reported
};

LineFit leastSquares(std::span<const double> x, std::span<const double> y);

// xoshiro256** 1.0 (Blackman & Vigna 2018) seeded by SplitMix64 from one
// 64-bit seed: the same numbers on every machine.
class Random {
 public:
  explicit Random(uint64_t seed);
  uint64_t next();
  // Uniform in [0, n), n >= 1: Lemire's multiply-shift with rejection.
  uint64_t below(uint64_t n);

 private:
  uint64_t s_[4];
};

struct SlopeAreaSample {
  double area = 0, slope = 0;
};

struct FitSettings {
  double binWidth = 0.1;
  int32_t binMinCount = 3;
  int32_t resamples = 1000;
  uint64_t seed = 1;
  double thetaRef = 0.45;
};

struct PowerLaw {
  double theta = 0, ks = 0, ksn = 0, r2 = 0;
  int64_t n = 0;  // pairs, or bins for the binned fit
  bool valid = false;
  // What the fit is drawn from: the samples, the bins that enter the fit
  // (every bin holding a sample for the fit of all pairs, the bins used for
  // the binned one) and its distinct areas (the bins' medians when binned).
  int64_t points = 0, bins = 0, distinct = 0;
  std::string reason;  // why the fit is not reported (see FitRules)
};

struct Interval {
  double low = 0, high = 0;
  bool valid = false;
};

struct PowerLawWithIntervals {
  PowerLaw fit;
  Interval theta, ks, ksn;
};

struct AreaBin {
  int32_t index = 0;  // floor((log10 A - log10 Amin) / width)
  int64_t count = 0;
  double medianArea = 0, medianSlope = 0;
  bool used = false;  // count >= binMinCount
};

struct SlopeAreaFit {
  int64_t samples = 0;
  std::vector<AreaBin> bins;
  PowerLawWithIntervals binned, all;
  int32_t resamples = 0;  // bootstrap resamples that gave both fits
};

// At most this many bins of area: more is refused before anything is allocated.
constexpr int64_t kMaxAreaBins = 1000000;

// Samples whose area or slope is not a finite number above 0 have no
// logarithm and are left out of every fit. More than kMaxAreaBins bins over
// the samples' areas is a Fatal naming the count.
SlopeAreaFit fitSlopeArea(std::span<const SlopeAreaSample> samples, const FitSettings& settings);

// The point estimate alone (no bootstrap), on the same samples and bins.
struct PointFits {
  std::vector<AreaBin> bins;
  PowerLaw binned, all;
};
PointFits fitPowerLaws(std::span<const SlopeAreaSample> samples, double binWidth, int32_t binMinCount,
                       double thetaRef);

// Clears a fit that breaks the FitRules (valid false, intervals dropped) and
// gives the reason.
void applyFitRules(PowerLaw& fit, const FitRules& rules);
void applyFitRules(PowerLawWithIntervals& fit, const FitRules& rules);
void applyFitRules(SlopeAreaFit& fit, const FitRules& rules);
// A line of elevation against chi: x holds the chi of its points.
void applyFitRules(LineFit& fit, std::span<const double> x, const FitRules& rules);

// The percentile interval of values: the sorted values at ranks
// round(0.025 (m - 1)) and round(0.975 (m - 1)), m finite values.
Interval percentileInterval(std::vector<double> values);

// Channel slope at each node (NaN where no window can be formed), measured
// along each stream: over a distance window centred on the node (at least
// one neighbour each way), or over runs of the given drop.
std::vector<double> nodeSlopes(const Channel& ch, SlopeWindow window, double length);
// One sample per node (distance window) or per run of the drop (area the
// geometric mean of its ends), slope at least floor.
// lowerNodes: when given, receives the node of each sample (the lower end of
// a run of the drop).
std::vector<SlopeAreaSample> pointSamples(const Channel& ch, SlopeWindow window, double length, double floor,
                                          std::vector<int32_t>* lowerNodes = nullptr);

// Pairs with area >= minArea and slope >= floor.
std::vector<SlopeAreaSample> channelPairs(std::span<const SlopeAreaSample> pairs, double minArea, double floor);

}  // namespace ct::analysis
