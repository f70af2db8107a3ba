// Least squares, the bootstrap generator and the slope-area fits: small
// cases worked by hand, and the fast bootstrap against every resample built
// out in full on seeded random samples.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"
#include "common/fatal.h"
#include "tests/support/plain_netstats.h"

namespace ns = ct::analysis;

namespace {

TEST(LeastSquares, HandCases) {
  struct Case {
    std::vector<double> x, y;
    bool valid;
    double slope, intercept, r2;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 3, 5}, true, 2, -1, 1},  // on the line y = 2x - 1
      // means 2 and 2; Sxx = 2, Sxy = 1, Syy = 2: slope 1/2, r2 1/4.
      {{1, 2, 3}, {1, 3, 2}, true, 0.5, 1, 0.25},
      {{4, 4, 4}, {1, 2, 3}, false, 0, 0, 0},  // x constant
      {{1}, {1}, false, 0, 0, 0},
      {{0, 1, 2}, {5, 5, 5}, true, 0, 5, 1},  // y constant: an exact fit
  };
  for (const Case& c : cases) {
    const ct::analysis::LineFit f = ct::analysis::leastSquares(c.x, c.y);
    ASSERT_EQ(f.valid, c.valid) << c.x.size();
    if (!c.valid) continue;
    EXPECT_NEAR(f.slope, c.slope, 1e-12);
    EXPECT_NEAR(f.intercept, c.intercept, 1e-12);
    EXPECT_NEAR(f.r2, c.r2, 1e-12);
  }
}

TEST(Random, PublishedAlgorithmSequence) {
  // xoshiro256** seeded through SplitMix64 from 1, worked out with an
  // independent implementation of the two published algorithms.
  ct::analysis::Random r(1);
  EXPECT_EQ(r.next(), 12966619160104079557ULL);
  EXPECT_EQ(r.next(), 9600361134598540522ULL);
  EXPECT_EQ(r.next(), 10590380919521690900ULL);
  EXPECT_EQ(r.next(), 7218738570589545383ULL);
  // below(n) is the high word of next() * n: the same four numbers times 10.
  ct::analysis::Random b(1);
  for (const uint64_t expected : {7u, 5u, 5u, 3u}) EXPECT_EQ(b.below(10), expected);
}

TEST(Random, BelowStaysInRangeAndIsEven) {
  ct::analysis::Random r(42);
  std::vector<int> hits(7, 0);
  for (int i = 0; i < 70000; ++i) {
    const uint64_t v = r.below(7);
    ASSERT_LT(v, 7u);
    ++hits[v];
  }
  for (const int h : hits) EXPECT_NEAR(h, 10000, 500);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r.below(1), 0u);
}

TEST(Percentiles, RanksRoundedFromTheEnds) {
  // 41 values 0 .. 40: ranks round(0.025 * 40) = 1 and round(0.975 * 40) = 39.
  std::vector<double> v;
  for (int i = 40; i >= 0; --i) v.push_back(i);
  v.push_back(NAN);  // left out
  const ct::analysis::Interval iv = ct::analysis::percentileInterval(v);
  ASSERT_TRUE(iv.valid);
  EXPECT_EQ(iv.low, 1);
  EXPECT_EQ(iv.high, 39);
  EXPECT_FALSE(ct::analysis::percentileInterval({}).valid);
}

TEST(PowerLaws, BinnedMediansByHand) {
  // Areas 1, 1, 10, 10, 10, 100 in bins of one decade from log10 A = 0: bin 0
  // holds slopes 1 and 0.01 (median of logs -1), bin 1 slopes 0.1, 1, 0.001
  // (median log -1), bin 2 the one pair (log slope -2). With at least 2 pairs
  // per bin the fit has two points, (0, -1) and (1, -1): theta 0, ks 0.1.
  const std::vector<ct::analysis::SlopeAreaSample> s = {{1, 1}, {1, 0.01}, {10, 0.1}, {10, 1}, {10, 0.001}, {100, 0.01}};
  const ct::analysis::PointFits f = ct::analysis::fitPowerLaws(s, 1.0, 2, 0.5);
  ASSERT_EQ(f.bins.size(), 3u);
  EXPECT_EQ(f.bins[0].count, 2);
  EXPECT_NEAR(f.bins[0].medianSlope, 0.1, 1e-12);
  EXPECT_NEAR(f.bins[1].medianArea, 10, 1e-9);
  EXPECT_NEAR(f.bins[1].medianSlope, 0.1, 1e-12);
  EXPECT_FALSE(f.bins[2].used);
  ASSERT_TRUE(f.binned.valid);
  EXPECT_NEAR(f.binned.theta, 0, 1e-12);
  EXPECT_NEAR(f.binned.ks, 0.1, 1e-12);
  // ksn at 0.5 through the means (0.5, -1): 10^(-1 + 0.25).
  EXPECT_NEAR(f.binned.ksn, std::pow(10.0, -0.75), 1e-12);
  EXPECT_EQ(f.binned.n, 2);
}

TEST(PowerLaws, ExactLawRecoveredWithZeroWidthIntervals) {
  std::vector<ct::analysis::SlopeAreaSample> s;
  for (int i = 0; i < 200; ++i) {
    const double a = std::pow(10.0, 3 + 4.0 * i / 199);
    s.push_back({a, 30 * std::pow(a, -0.45)});
  }
  ct::analysis::FitSettings fs;
  fs.resamples = 50;
  const ct::analysis::SlopeAreaFit f = ct::analysis::fitSlopeArea(s, fs);
  for (const ct::analysis::PowerLawWithIntervals* p : {&f.binned, &f.all}) {
    EXPECT_NEAR(p->fit.theta, 0.45, 1e-9);
    EXPECT_NEAR(p->fit.ks, 30, 30e-9);
    EXPECT_NEAR(p->fit.ksn, 30, 30e-9);  // thetaRef is the true concavity
    EXPECT_NEAR(p->theta.low, 0.45, 1e-9);
    EXPECT_NEAR(p->theta.high, 0.45, 1e-9);
  }
  EXPECT_EQ(f.resamples, 50);
}

TEST(PowerLaws, SameAsPlainOnRandomSamples) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    ct::analysis::Random gen(seed * 7919);
    const size_t n = 5 + gen.below(120);
    std::vector<ct::analysis::SlopeAreaSample> s;
    std::vector<std::pair<double, double>> plain;
    for (size_t i = 0; i < n; ++i) {
      // Coarse values, so that many areas and slopes tie.
      const double a = std::pow(10.0, 2 + static_cast<double>(gen.below(40)) / 10);
      const double sl = std::pow(10.0, -3 + static_cast<double>(gen.below(25)) / 10);
      s.push_back({a, sl});
      plain.emplace_back(a, sl);
    }
    ct::analysis::FitSettings fs;
    fs.binWidth = 0.1 + static_cast<double>(gen.below(5)) / 10;
    fs.binMinCount = 1 + static_cast<int32_t>(gen.below(4));
    fs.resamples = 40;
    fs.seed = seed;
    fs.thetaRef = 0.45;
    const ct::analysis::SlopeAreaFit f = ct::analysis::fitSlopeArea(s, fs);

    double origin = INFINITY;
    for (const auto& p : plain) origin = std::min(origin, std::log10(p.first));
    const ct::test::PlainFits pf = ct::test::plainPowerLaws(plain, fs.binWidth, fs.binMinCount, 0.45, origin);
    ASSERT_EQ(f.bins.size(), pf.bins.size());
    for (size_t b = 0; b < pf.bins.size(); ++b) {
      EXPECT_EQ(f.bins[b].index, pf.bins[b].index);
      EXPECT_EQ(f.bins[b].count, pf.bins[b].count);
      EXPECT_NEAR(std::log10(f.bins[b].medianSlope), pf.bins[b].medianLogSlope, 1e-12);
    }
    ASSERT_EQ(f.binned.fit.valid, pf.binned.valid);
    if (pf.binned.valid) {
      EXPECT_NEAR(f.binned.fit.theta, pf.binned.theta, 1e-9);
    }
    ASSERT_EQ(f.all.fit.valid, pf.all.valid);
    if (pf.all.valid) {
      EXPECT_NEAR(f.all.fit.theta, pf.all.theta, 1e-9);
      EXPECT_NEAR(f.all.fit.ks, pf.all.ks, 1e-9 * pf.all.ks);
    }

    ct::analysis::Random draws(seed);
    const auto iv = ct::test::plainBootstrap(plain, fs.binWidth, fs.binMinCount, 0.45, fs.resamples,
                                             [&](uint64_t m) { return draws.below(m); });
    const ct::analysis::Interval* fast[6] = {&f.binned.theta, &f.binned.ks, &f.binned.ksn,
                                   &f.all.theta,    &f.all.ks,    &f.all.ksn};
    for (size_t k = 0; k < 6; ++k) {
      if (!fast[k]->valid) continue;
      const double scale = std::max(1.0, std::abs(iv[k].second));
      EXPECT_NEAR(fast[k]->low, iv[k].first, 1e-9 * scale) << k;
      EXPECT_NEAR(fast[k]->high, iv[k].second, 1e-9 * scale) << k;
    }
  }
}

TEST(Bootstrap, SameSeedSameIntervalsOtherSeedOthers) {
  std::vector<ct::analysis::SlopeAreaSample> s;
  ct::analysis::Random gen(5);
  for (int i = 0; i < 300; ++i) {
    const double a = std::pow(10.0, 3 + static_cast<double>(gen.below(1000)) / 250);
    const double noise = std::pow(10.0, (static_cast<double>(gen.below(1000)) - 500) / 2500);
    s.push_back({a, 20 * std::pow(a, -0.5) * noise});
  }
  ct::analysis::FitSettings fs;
  fs.resamples = 200;
  const ct::analysis::SlopeAreaFit a = ct::analysis::fitSlopeArea(s, fs), b = ct::analysis::fitSlopeArea(s, fs);
  EXPECT_EQ(a.binned.theta.low, b.binned.theta.low);
  EXPECT_EQ(a.binned.theta.high, b.binned.theta.high);
  EXPECT_LT(a.binned.theta.low, a.binned.fit.theta);
  EXPECT_GT(a.binned.theta.high, a.binned.fit.theta);
  fs.seed = 2;
  const ct::analysis::SlopeAreaFit c = ct::analysis::fitSlopeArea(s, fs);
  EXPECT_NE(a.all.theta.low, c.all.theta.low);
}

TEST(PowerLaws, SamplesWithoutALogarithmAreLeftOut) {
  // The six pairs of BinnedMediansByHand, then one that cannot be logged.
  const std::vector<ct::analysis::SlopeAreaSample> good = {{1, 1}, {1, 0.01}, {10, 0.1}, {10, 1}, {10, 0.001}, {100, 0.01}};
  const ct::analysis::SlopeAreaSample bad[] = {{INFINITY, 0.3}, {NAN, 0.3},  {0, 0.3},  {-1, 0.3},      {-INFINITY, 0.3},
                                     {10, INFINITY},  {10, NAN},   {10, 0},   {10, -0.3},     {1e-320, 0.3}};
  for (const ct::analysis::SlopeAreaSample& b : bad) {
    SCOPED_TRACE(std::to_string(b.area) + " " + std::to_string(b.slope));
    std::vector<ct::analysis::SlopeAreaSample> s = good;
    s.insert(s.begin() + 3, b);
    if (b.area == 1e-320) {
      // A subnormal area has a logarithm (-320): a sample like any other,
      // in bin 0, the others then in bins 320, 321 and 322.
      EXPECT_EQ(ct::analysis::fitPowerLaws(s, 1.0, 2, 0.5).bins.size(), 4u);
      continue;
    }
    const ct::analysis::PointFits f = ct::analysis::fitPowerLaws(s, 1.0, 2, 0.5);
    ASSERT_EQ(f.bins.size(), 3u);
    EXPECT_EQ(f.bins[1].count, 3);
    ASSERT_TRUE(f.binned.valid);
    EXPECT_NEAR(f.binned.theta, 0, 1e-12);
    EXPECT_NEAR(f.binned.ks, 0.1, 1e-12);
    EXPECT_EQ(f.all.points, 6);
    ct::analysis::FitSettings fs;
    fs.binWidth = 1.0;
    fs.binMinCount = 2;
    fs.resamples = 20;
    const ct::analysis::SlopeAreaFit full = ct::analysis::fitSlopeArea(s, fs);
    EXPECT_EQ(full.samples, 6);
    EXPECT_TRUE(full.binned.theta.valid);
  }
}

TEST(PowerLaws, MoreThanAMillionBinsRefusedByTheirCount) {
  // log10 A from 0 to 4 in bins of 2^-40 decades: 4 * 2^40 + 1 bins.
  const std::vector<ct::analysis::SlopeAreaSample> s = {{1, 0.1}, {1e4, 0.01}};
  const std::string message =
      "slope-area fit: a bin width of 9.09495e-13 decades over 4 decades of area makes 4398046511105 bins, more "
      "than 1000000";
  try {
    ct::analysis::fitPowerLaws(s, std::ldexp(1.0, -40), 1, 0.45);
    ADD_FAILURE() << "no refusal";
  } catch (const ct::Fatal& f) {
    EXPECT_EQ(f.what(), message);
  }
  ct::analysis::FitSettings fs;
  fs.binWidth = std::ldexp(1.0, -40);
  EXPECT_THROW(ct::analysis::fitSlopeArea(s, fs), ct::Fatal);
  // One decade in bins of 2^-20: 2^20 + 1 bins, refused; of 2^-19: 2^19 + 1,
  // of which only the two that hold a sample are kept.
  const std::vector<ct::analysis::SlopeAreaSample> decade = {{1, 0.1}, {10, 0.01}};
  EXPECT_THROW(ct::analysis::fitPowerLaws(decade, std::ldexp(1.0, -20), 1, 0.45), ct::Fatal);
  const ct::analysis::PointFits f = ct::analysis::fitPowerLaws(decade, std::ldexp(1.0, -19), 1, 0.45);
  ASSERT_EQ(f.bins.size(), 2u);
  EXPECT_EQ(f.bins[0].index, 0);
  EXPECT_EQ(f.bins[1].index, 524288);
  fs.binWidth = std::ldexp(1.0, -19);
  fs.binMinCount = 1;
  fs.resamples = 10;
  EXPECT_EQ(ct::analysis::fitSlopeArea(decade, fs).bins.size(), 2u);
}

TEST(FitRules, TooFewBinsPointsOrDistinctAreas) {
  const struct {
    ct::analysis::FitRules rules;
    int64_t points, bins, distinct;
    double r2;
    bool valid;
    std::string reason;  // empty: reported
  } cases[] = {
      {{}, 14, 2, 2, 1, true, "too few points: 14 points in 2 bins (a fit needs 20 in 5)"},
      {{}, 20, 5, 5, 0.9, true, ""},
      {{}, 19, 5, 5, 0.9, true, "too few points: 19 points in 5 bins (a fit needs 20 in 5)"},
      {{}, 25, 4, 4, 0.9, true, "too few points: 25 points in 4 bins (a fit needs 20 in 5)"},
      {{}, 20, 5, 5, 0, false, "no line: the areas do not vary"},
      {{2, 2}, 2, 2, 2, 1.0000000000000002, true, "too few distinct areas: r2 1 from 2"},
      {{2, 2}, 30, 2, 2, 0.6, true, ""},  // many points at two areas: a real spread
      {{2, 2}, 3, 3, 3, 1, true, ""},     // three on one line
      {{3, 40}, 40, 3, 3, 0.5, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ct::analysis::PowerLawWithIntervals p;
    p.fit.points = c.points, p.fit.bins = c.bins, p.fit.distinct = c.distinct;
    p.fit.r2 = c.r2, p.fit.valid = c.valid, p.fit.theta = 0.5;
    p.theta = p.ks = p.ksn = ct::analysis::Interval{0.4, 0.6, true};
    ct::analysis::applyFitRules(p, c.rules);
    EXPECT_EQ(p.fit.reason, c.reason);
    EXPECT_EQ(p.fit.valid, c.reason.empty());
    EXPECT_EQ(p.theta.valid, c.reason.empty());
    EXPECT_EQ(p.ks.valid, c.reason.empty());
    EXPECT_EQ(p.ksn.valid, c.reason.empty());
  }
}

TEST(FitRules, CountsComeFromTheFit) {
  // Two pairs, one per decade: a line through both, r2 1 from 2 areas. With
  // the least rules the binned fit still stands on too little.
  const std::vector<ct::analysis::SlopeAreaSample> two = {{10, 1}, {100, 0.5}};
  ct::analysis::PointFits f = ct::analysis::fitPowerLaws(two, 1.0, 1, 0.45);
  ASSERT_TRUE(f.binned.valid);
  EXPECT_EQ(f.binned.points, 2);
  EXPECT_EQ(f.binned.bins, 2);
  EXPECT_EQ(f.binned.distinct, 2);
  ct::analysis::applyFitRules(f.binned, ct::analysis::FitRules{2, 2});
  EXPECT_EQ(f.binned.reason, "too few distinct areas: r2 1 from 2");
  // 12 pairs in 4 decades, 3 per decade: 4 bins used of 4, all 12 points.
  std::vector<ct::analysis::SlopeAreaSample> s;
  for (int d = 0; d < 4; ++d)
    for (int k = 0; k < 3; ++k) s.push_back({std::pow(10.0, d) * (1 + k), 1.0 / (1 + d + k)});
  ct::analysis::FitSettings fs;
  fs.binWidth = 1.0;
  fs.resamples = 10;
  ct::analysis::SlopeAreaFit fit = ct::analysis::fitSlopeArea(s, fs);
  EXPECT_EQ(fit.binned.fit.points, 12);
  EXPECT_EQ(fit.binned.fit.bins, 4);
  EXPECT_EQ(fit.all.fit.bins, 4);
  EXPECT_EQ(fit.all.fit.distinct, 12);
  ct::analysis::applyFitRules(fit, ct::analysis::FitRules{});
  EXPECT_EQ(fit.binned.fit.reason, "too few points: 12 points in 4 bins (a fit needs 20 in 5)");
  EXPECT_EQ(fit.all.fit.reason, "too few points: 12 points in 4 bins (a fit needs 20 in 5)");
  EXPECT_FALSE(fit.all.theta.valid);
  fit = ct::analysis::fitSlopeArea(s, fs);
  ct::analysis::applyFitRules(fit, ct::analysis::FitRules{4, 12});
  EXPECT_TRUE(fit.binned.fit.valid);
  EXPECT_TRUE(fit.all.fit.valid);
  EXPECT_TRUE(fit.all.theta.valid);
}

TEST(FitRules, ChiLines) {
  std::vector<double> x, y;
  auto line = [&](int n, int distinct, double noise) {
    x.clear(), y.clear();
    for (int i = 0; i < n; ++i) {
      x.push_back(i % distinct);
      y.push_back(100 + 2 * (i % distinct) + ((i / 2) % 2 ? noise : -noise));
    }
    return ct::analysis::leastSquares(x, y);
  };
  const struct {
    int n, distinct;
    double noise;
    std::string reason;
  } cases[] = {
      {11, 11, 0, "too few points: 11 (a fit needs 20)"},
      {20, 20, 0, ""},
      {20, 20, 0.5, ""},
      {20, 2, 0, "too few distinct chi values: r2 1 from 2"},
      {20, 2, 0.5, ""},  // the two chi values hold different elevations
      {20, 1, 0, "no line: chi does not vary or is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ct::analysis::LineFit f = line(c.n, c.distinct, c.noise);
    ct::analysis::applyFitRules(f, x, ct::analysis::FitRules{});
    EXPECT_EQ(f.reason, c.reason);
    EXPECT_EQ(f.valid, c.reason.empty());
  }
  // A chi that is not finite (a point of no area) is no distinct value, and
  // a fit through it is no line.
  line(20, 20, 0);
  x[3] = NAN;
  ct::analysis::LineFit f = ct::analysis::leastSquares(x, y);
  ct::analysis::applyFitRules(f, x, ct::analysis::FitRules{});
  EXPECT_EQ(f.reason, "no line: chi does not vary or is not finite");
}

}  // namespace
