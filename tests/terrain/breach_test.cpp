// Breaching: pits worked out by hand, seeded random DEMs against the rule by
// relaxation (tests/support/plain_breach) on several threads and batches,
// a large DEM split against one thread, and a valley dammed by an
// embankment, end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "tests/support/plain_breach.h"
#include "tests/support/plain_routing.h"
#include "tests/support/support.h"
#include "tests/terrain/grids.h"
#include "terrain/breach.h"
#include "terrain/fill.h"

namespace {

using ct::GridGeometry;
using ct::test::columnMajor;
using ct::test::rowMajor;
using ct::test::same;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


std::vector<float> breached(const GridGeometry& g, const std::vector<float>& rows, ct::terrain::BreachLimits limits) {
  std::vector<float> z = columnMajor(g, rows);
  ct::terrain::breachDepressions(g, z, limits);
  return rowMajor(g, z);
}

struct Case {
  const char* name;
  int ncols, nrows;
  std::vector<float> dem;
  ct::terrain::BreachLimits limits;
  std::vector<float> expected;  // after breaching, before the fill
};

TEST(DemnetBreach, HandDerivedPits) {
  // A pit of 1 whose cheapest way out cuts the 4 below it (cost 3) to reach
  // the 0 on the edge; every other way cuts a 9.
  const std::vector<float> single = {9, 9, 9, 9, 9,  //
                                     9, 9, 9, 9, 9,  //
                                     9, 9, 1, 9, 9,  //
                                     9, 9, 4, 9, 9,  //
                                     9, 9, 0, 9, 9};
  std::vector<float> singleCut = single;
  singleCut[17] = 1;
  // Two cuts of 3 to edge cells of 0, west and east: the drains tie, and
  // the west one has the lower cell index.
  const std::vector<float> twoWays = {9, 9, 9, 9, 9,  //
                                      9, 9, 9, 9, 9,  //
                                      0, 4, 1, 4, 0,  //
                                      9, 9, 9, 9, 9,  //
                                      9, 9, 9, 9, 9};
  std::vector<float> twoWaysCut = twoWays;
  twoWaysCut[11] = 1;
  // Through either 4 south-west or 4 south-east to the 0 below the pit:
  // one key; the path is traced back from the drain to its first neighbour
  // in D8 code order that gives it, south-east (code 2 from the drain, north-east).
  const std::vector<float> twoPaths = {9, 9, 9, 9, 9,  //
                                       9, 9, 9, 9, 9,  //
                                       9, 9, 1, 9, 9,  //
                                       9, 4, 9, 4, 9,  //
                                       9, 9, 0, 9, 9};
  std::vector<float> twoPathsCut = twoPaths;
  twoPathsCut[18] = 1;
  // Straight through the ridge of 9s costs 24; round by the 5s, 16, by two
  // paths of four steps, two diagonal: traced back from the drain, its
  // north-west neighbour (code 4) comes before its west one (code 5). The
  // ring of 20 is out of reach (a cut of 19).
  const std::vector<float> ridge = {20, 20, 20, 20, 20, 20,  //
                                    20, 9,  5,  5,  9,  20,  //
                                    20, 1,  9,  9,  9,  0,   //
                                    20, 9,  9,  9,  9,  20,  //
                                    20, 20, 20, 20, 20, 20};
  std::vector<float> ridgeCut = ridge;
  for (size_t k : {8, 9, 10}) ridgeCut[k] = 1;
  // A cell beside a hole without data is a drain like the grid's edge, and
  // is itself cut to the pit's level: the 3 beside the hole (cost 2) rather
  // than the 4 towards the 0 (cost 3).
  const std::vector<float> hole = {9, 9,    9, 9, 9, 9, 9,  //
                                   9, 9,    9, 9, 9, 9, 9,  //
                                   9, kNaN, 3, 1, 9, 9, 9,  //
                                   9, 9,    9, 4, 9, 9, 9,  //
                                   9, 9,    9, 0, 9, 9, 9};
  std::vector<float> holeCut = hole;
  holeCut[16] = 1;
  const std::vector<Case> cases = {
      {"a single-cell pit breached by one cell", 5, 5, single, {10, 100}, singleCut},
      {"the cut of 3 deeper than -breach_depth 2", 5, 5, single, {2, 100}, single},
      {"a cut of just -breach_depth", 5, 5, single, {3, 100}, singleCut},
      {"the drain two rows off, beyond -breach_length 1", 5, 5, single, {10, 1}, single},
      {"two drains tie", 5, 5, twoWays, {10, 100}, twoWaysCut},
      {"two paths tie", 5, 5, twoPaths, {10, 100}, twoPathsCut},
      {"round the ridge at less cost", 6, 5, ridge, {10, 100}, ridgeCut},
      {"a hole without data", 7, 5, hole, {10, 100}, holeCut},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const GridGeometry g = ct::test::gridShape(k.ncols, k.nrows);
    size_t at = 0;
    EXPECT_TRUE(same(breached(g, k.dem, k.limits), k.expected, at)) << "cell " << at;
    EXPECT_TRUE(same(rowMajor(g, ct::test::plainBreach(g, columnMajor(g, k.dem), k.limits.depth, k.limits.length)),
                     k.expected, at))
        << "plain rule, cell " << at;
  }
}

// A DEM large enough to be split, of many small depressions close enough
// for batched searches to meet, against one pit at a time.
TEST(DemnetBreach, LargeGridSplitLikeOneThread) {
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(700, 400);
    std::vector<float> raw = ct::test::randomLevels(rng, g, 6, 0.01);
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) raw[g.index(c, r)] += static_cast<float>((c / 40 + r / 40) % 3);
    std::vector<float> one = raw, split = raw;
    ct::terrain::breachDepressionsSplit(g, one, {3, 20}, 1, 1);
    ct::terrain::breachDepressions(g, split, {3, 20});
    size_t at = 0;
    EXPECT_TRUE(same(split, one, at)) << "cell " << at;
    EXPECT_FALSE(same(one, raw, at));
  }
}

// The pit left by -breach_depth is filled to its spill, the 4 below it.
TEST(DemnetBreach, APitTooDeepIsLeftToTheFill) {
  const GridGeometry g = ct::test::gridShape(5, 5);
  const std::vector<float> dem = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 9, 9, 9, 9, 4, 9, 9, 9, 9, 0, 9, 9};
  std::vector<float> z = columnMajor(g, dem);
  ct::terrain::breachDepressions(g, z, {2, 100});
  ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
  std::vector<float> expected = dem;
  expected[12] = 4;
  EXPECT_EQ(rowMajor(g, z), expected);
}

TEST(DemnetBreach, RandomDemsMatchThePlainRule) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto size = [&] { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, 20)(rng); };
    const GridGeometry g = ct::test::gridShape(size(), size());
    const int levels = std::uniform_int_distribution<int>(1, 8)(rng);
    std::vector<float> raw = ct::test::randomLevels(rng, g, levels, seed % 3 == 0 ? 0.2 : 0.03);
    // Half the seeds raise a rim round the grid, so that the pits lie in
    // bowls and the channels run long; a quarter draw nearly all distinct
    // elevations.
    if (seed % 2 == 0)
      for (int32_t c = 0; c < g.ncols; ++c)
        for (int32_t r = 0; r < g.nrows; ++r) {
          const int32_t in = std::min({c, r, g.ncols - 1 - c, g.nrows - 1 - r});
          raw[g.index(c, r)] += static_cast<float>(std::max(0, 3 - in) * levels) / 2;
        }
    if (seed % 4 == 1)
      for (float& v : raw)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
    const double depths[] = {0, 0.5, 1, 2, 3, 5, 100, 100};
    const int32_t lengths[] = {1, 2, 3, 5, 8, 100, 100};
    const ct::terrain::BreachLimits limits{depths[rng() % 8], lengths[rng() % 7]};
    const std::vector<float> expected = ct::test::plainBreach(g, raw, limits.depth, limits.length);
    size_t at = 0;
    for (const auto& [threads, batch] : {std::pair<size_t, size_t>{1, 1}, {2, 2}, {3, 5}, {8, 64}}) {
      std::vector<float> z = raw;
      ct::terrain::breachDepressionsSplit(g, z, limits, threads, batch);
      ASSERT_TRUE(same(z, expected, at)) << g.ncols << " x " << g.nrows << ", depth " << limits.depth << ", length "
                                         << limits.length << ", " << threads << " threads, batches of " << batch
                                         << ", cell " << at;
    }
    std::vector<float> z = raw;
    ct::terrain::breachDepressions(g, z, limits);
    ASSERT_TRUE(same(z, expected, at)) << "breachDepressions, cell " << at;
    ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
    ASSERT_TRUE(same(z, ct::test::plainLevelFill(g, expected), at)) << "after the fill, cell " << at;
  }
}

// A valley falling east 0.25 a column, its sides rising 0.5 a row, dammed
// at columns 30 to 32 by an embankment 5 above the valley floor. The one pit
// is the floor cell just above it, (29, 15) at 7.5; the cheapest channel
// cuts the three floor cells of the embankment (12.25, 12 and 11.75) to 7.5
// and ends at (33, 15), 6.5; every other of the same cost takes a diagonal
// step. The fill instead floods the valley above it to 12.25, below the
// valley's head on the western edge (14.75).
struct Embankment {
  GridGeometry g = ct::test::gridShape(60, 31);
  std::vector<float> z = std::vector<float>(g.cells());
  Embankment() {
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const float floor = 0.25f * static_cast<float>(g.ncols - 1 - c);
        const float v = floor + 0.5f * static_cast<float>(std::abs(r - 15));
        z[g.index(c, r)] = c >= 30 && c <= 32 ? std::max(v, floor + 5) : v;
      }
  }
  std::string ascii() const {
    std::ostringstream s;
    s << "ncols 60\nnrows 31\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int32_t r = 0; r < g.nrows; ++r) {
      for (int32_t c = 0; c < g.ncols; ++c) s << z[g.index(c, r)] << ' ';
      s << '\n';
    }
    return s.str();
  }
};

size_t changed(const std::vector<float>& a, const std::vector<float>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

TEST(DemnetBreach, AnEmbankmentIsCutNotFlooded) {
  const Embankment e;
  std::vector<float> filled = e.z, breached = e.z;
  ct::terrain::fillDepressions(e.g, filled, ct::terrain::Fill::Level);
  ct::terrain::breachDepressions(e.g, breached);
  ct::terrain::fillDepressions(e.g, breached, ct::terrain::Fill::Level);
  std::vector<float> expected = e.z;
  for (int32_t c = 30; c <= 32; ++c) expected[e.g.index(c, 15)] = 7.5f;
  size_t at = 0;
  EXPECT_TRUE(same(breached, expected, at)) << "cell " << at;
  EXPECT_EQ(filled[e.g.index(29, 15)], 12.25f);
  EXPECT_LT(20 * changed(breached, e.z), changed(filled, e.z));
}

// The network of the breached valley runs along the floor and through the
// cut: its points there stand at 7.5, those above it on the DEM.
TEST(DemnetBreach, TheNetworkRunsThroughTheCut) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "e.asc", Embankment().ascii());
  const auto run = ct::test::runProgram("demnet", {"e.asc", "40", "-fill", "breach"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream coord(ct::test::readFile(dir / "ecoord.dat"));
  int through = 0, above = 0;
  for (double x, y, distance, elevation, area; coord >> x >> y >> distance >> elevation >> area;) {
    if (y != 15.5) continue;
    const double c = x - 0.5;
    if (c >= 30 && c <= 32) {
      EXPECT_EQ(elevation, 7.5) << "x " << x;
      ++through;
    } else if (c < 30) {
      EXPECT_EQ(elevation, 0.25 * (59 - c)) << "x " << x;
      ++above;
    }
  }
  EXPECT_EQ(through, 3);
  EXPECT_GT(above, 10);
}

}  // namespace
