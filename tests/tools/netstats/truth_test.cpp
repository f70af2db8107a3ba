// Known truth: on a generated network whose elevations are integrated from
// S = ks A^-theta, and on slope and area grids built from the same law (with
// hillslope cells below the channel threshold and cells a fill made flat),
// the fits recover theta within 0.02 and ks within 5%.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "programs/tamrick/tamrick.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"
#include "tools/netstats/netstats.h"

namespace ns = ct::netstats;

namespace {

constexpr double kTheta = 0.5, kKs = 200;

// Elevations from the outlet up: each step adds the trapezoid of
// ks A^-theta over its length, the same integral that chi takes, so that
// z = ks chi exactly and the channel slope is ks A^-theta between points.
void integrateElevations(ct::GeneratedNetwork& g) {
  std::vector<int32_t> todo = {0};
  while (!todo.empty()) {
    const ct::LinkRecord l = g.links[static_cast<size_t>(todo.back())];
    todo.pop_back();
    auto& pts = g.points;
    const auto e = static_cast<size_t>(l.endPoint);
    pts[e].elevation = l.downstreamLink < 0 ? 0.0f : pts[static_cast<size_t>(g.links[static_cast<size_t>(l.downstreamLink)].startPoint)].elevation;
    for (size_t p = e; p-- > static_cast<size_t>(l.startPoint);) {
      const double f = 0.5 * (std::pow(pts[p].area, -kTheta) + std::pow(pts[p + 1].area, -kTheta));
      pts[p].elevation = static_cast<float>(pts[p + 1].elevation + kKs * f * (pts[p].distance - pts[p + 1].distance));
    }
    if (l.upstreamLink1 > 0) {
      todo.push_back(l.upstreamLink1);
      todo.push_back(l.upstreamLink2);
    }
  }
}

TEST(KnownTruth, RecoveredFromTheNetworksPoints) {
  for (const uint64_t seed : {3u, 11u}) {
    SCOPED_TRACE(seed);
    ct::NetgenOptions o;
    o.seed = seed;
    o.sources = 400;
    o.minPoints = 4;
    o.maxPoints = 12;
    ct::GeneratedNetwork g = ct::generateNetwork(o);
    integrateElevations(g);
    ct::test::TempDir dir;
    ct::writeNetwork(g, dir / "synth");
    for (const char* window : {"-window", "-drop"}) {
      SCOPED_TRACE(window);
      ns::Settings s = ns::parseArguments({dir / "synth", window, std::string(window) == "-drop" ? "0.5" : "0",
                                           "-resamples", "100"});
      std::ostringstream console;
      const ns::Results r = ns::analyse(s, ct::linesTo(console));
      for (const ct::analysis::PowerLawWithIntervals* p : {&r.points.binned, &r.points.all}) {
        ASSERT_TRUE(p->fit.valid);
        EXPECT_NEAR(p->fit.theta, kTheta, 0.02);
        EXPECT_NEAR(p->fit.ks, kKs, 0.05 * kKs);
      }
      // At the true concavity every point lies on one line of slope ks in
      // chi-elevation space, and the collinearity scan finds it.
      std::vector<int32_t> nodes(r.channel.nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = static_cast<int32_t>(i);
      const ct::analysis::LineFit line = ct::analysis::elevationAgainstChi(r.channel, nodes, ct::analysis::chiValues(r.channel, kTheta));
      EXPECT_NEAR(line.slope, kKs, 1e-3 * kKs);
      EXPECT_GT(line.r2, 0.999999);
      ASSERT_TRUE(r.concavity.valid);
      EXPECT_NEAR(r.concavity.best, kTheta, 0.011);
    }
  }
}

TEST(KnownTruth, RecoveredFromTamricksPairs) {
  // D8 grids of 10 m cells: channel cells (at least 50 cells of area) follow
  // the law with multiplicative noise symmetric in log10 (+-0.15); hillslope
  // cells below the threshold have slopes unrelated to area, and a tenth of
  // the channel cells were made flat by a fill.
  const int32_t ncols = 160, nrows = 160;
  std::vector<float> area(static_cast<size_t>(ncols * nrows)), slope(area.size());
  ct::analysis::Random rng(9);
  auto uniform = [&] { return static_cast<double>(rng.next() >> 11) / 9007199254740992.0; };
  for (size_t i = 0; i < area.size(); ++i) {
    const double cells = std::floor(std::pow(10.0, 4.5 * uniform()));
    area[i] = static_cast<float>(cells);
    const double a = cells * 100;
    if (cells < 50) slope[i] = static_cast<float>(0.05 + 0.5 * uniform());
    else if (uniform() < 0.1) slope[i] = 1e-6f;
    else slope[i] = static_cast<float>(kKs * std::pow(a, -kTheta) * std::pow(10.0, 0.3 * (uniform() - 0.5)));
  }
  ct::test::TempDir dir;
  ct::TamrickSettings ts;
  ts.method = 2;
  ts.rawTable = dir / "synthsaraw.dat";
  ts.binnedTable = dir / "synthsa.dat";
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(ncols, nrows));
  ct::SabinInput in{area.data(), slope.data(), ncols, nrows, 10, 10, pairs.data()};
  std::ostringstream console;
  ASSERT_EQ(ct::sabin(in, ts, console), 0);

  const std::vector<ct::analysis::SlopeAreaSample> all = ns::readPairs(ts.rawTable);
  ASSERT_EQ(all.size(), static_cast<size_t>((ncols - 2) * (nrows - 2) - 0) - [&] {
    size_t zero = 0;
    for (int32_t c = 1; c < ncols - 1; ++c)
      for (int32_t r = 1; r < nrows - 1; ++r) zero += area[static_cast<size_t>(c * nrows + r)] <= 0;
    return zero;
  }());
  const std::vector<ct::analysis::SlopeAreaSample> channel = ct::analysis::channelPairs(all, 5000, 1e-4);
  ct::analysis::FitSettings fs;
  fs.resamples = 200;
  const ct::analysis::SlopeAreaFit f = ct::analysis::fitSlopeArea(channel, fs);
  for (const ct::analysis::PowerLawWithIntervals* p : {&f.binned, &f.all}) {
    ASSERT_TRUE(p->fit.valid);
    EXPECT_NEAR(p->fit.theta, kTheta, 0.02);
    EXPECT_NEAR(p->fit.ks, kKs, 0.05 * kKs);
    EXPECT_LE(p->theta.low, kTheta);
    EXPECT_GE(p->theta.high, kTheta);
  }
  // Without the restriction the hillslope cells and the flats spoil it.
  const ct::analysis::SlopeAreaFit spoiled = ct::analysis::fitSlopeArea(ct::analysis::channelPairs(all, 0, 0), fs);
  EXPECT_GT(std::abs(spoiled.all.fit.theta - kTheta), 0.1);
}

}  // namespace
