// Directions across flats: a filled lake worked out by hand, and seeded random
// DEMs against the level fill and the flat rule as written
// (tests/support/plain_routing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/support/plain_routing.h"
#include "tests/terrain/grids.h"
#include "terrain/routing.h"

namespace {

using ct::GridGeometry;
using ct::test::columnMajor;
using ct::test::rowMajor;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

// A lake filled to 5 inside a rim of 8, spilling east over the edge cell at
// 4. Column 4 drains straight to the spill (the low edge, towards = 1); the
// lake cells next to the rim are the high edges (away = 1), the two middle
// cells of row 2 are one step from them (away = 2, the largest). Mask =
// 2 towards + (2 - away):
//   column 1: towards 4 -> 9 9 9; column 2: towards 3 -> 7 6 7;
//   column 3: towards 2 -> 5 4 5; column 4: 2.
// Each cell turns to its least neighbour (lowest code among equals), so the
// lake drains along its middle row, not along its rim.
TEST(DemnetFlats, FilledLakeDrainsAlongItsMiddle) {
  const GridGeometry g = ct::test::gridShape(6, 5);
  const std::vector<float> z = columnMajor(g, std::vector<float>{8, 8, 8, 8, 8, 8,  //
                                                                 8, 5, 5, 5, 5, 8,  //
                                                                 8, 5, 5, 5, 5, 4,  //
                                                                 8, 5, 5, 5, 5, 8,  //
                                                                 8, 8, 8, 8, 8, 8});
  const std::vector<int16_t> d8 = ct::terrain::flowDirections(g, z);
  std::vector<int16_t> p = d8;
  const std::vector<int32_t> mask = rowMajor(g, ct::terrain::resolveFlats(g, z, p));
  const std::vector<int32_t> expectedMask = {0, 0, 0, 0, 0, 0,  //
                                             0, 9, 7, 5, 2, 0,  //
                                             0, 9, 6, 4, 2, 0,  //
                                             0, 9, 7, 5, 2, 0,  //
                                             0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mask, expectedMask);
  const std::vector<int16_t> rows = rowMajor(g, p), before = rowMajor(g, d8);
  const std::vector<int16_t> lake = {8, 8, 1,  //
                                     1, 1, 1,  //
                                     2, 2, 1};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(before[static_cast<size_t>(r * 6 + c)], 0) << c << "," << r;
      EXPECT_EQ(rows[static_cast<size_t>(r * 6 + c)], lake[static_cast<size_t>((r - 1) * 3 + c - 1)]) << c << "," << r;
    }
  for (size_t i = 0; i < rows.size(); ++i)
    if (before[i] != 0) {
      EXPECT_EQ(rows[i], before[i]) << i;
    }
}

// All cells 10: the edge drains out of the grid (cardinal first) and is the
// low edge; nothing is higher, so the mask is 2 towards alone: 4 on the inner
// ring, 6 in the middle. Ties go to the lowest code, a diagonal before the
// cardinal that follows it.
TEST(DemnetFlats, LevelPlainDrainsToItsEdgeByTowardsAlone) {
  const GridGeometry g = ct::test::gridShape(5, 5);
  const std::vector<float> z(g.cells(), 10.0f);
  std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  const std::vector<int32_t> mask = rowMajor(g, ct::terrain::resolveFlats(g, z, p));
  EXPECT_EQ(mask, (std::vector<int32_t>{2, 2, 2, 2, 2,  //
                                        2, 4, 4, 4, 2,  //
                                        2, 4, 6, 4, 2,  //
                                        2, 4, 4, 4, 2,  //
                                        2, 2, 2, 2, 2}));
  EXPECT_EQ(rowMajor(g, p), (std::vector<int16_t>{3, 3, 3, 3, 1,  //
                                                  5, 2, 2, 1, 1,  //
                                                  5, 4, 1, 1, 1,  //
                                                  5, 4, 6, 1, 1,  //
                                                  5, 7, 7, 7, 1}));
}

TEST(DemnetFlats, PitOfAnUnfilledSurfaceKeepsNoDirection) {
  const GridGeometry g = ct::test::gridShape(3, 3);
  const std::vector<float> z = columnMajor(g, std::vector<float>{5, 5, 5, 5, 1, 5, 5, 5, 5});
  std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  const std::vector<int16_t> before = p;
  EXPECT_EQ(p[g.index(1, 1)], 0);
  ct::terrain::resolveFlats(g, z, p);
  EXPECT_EQ(p, before);
}

TEST(DemnetFlats, RandomDemsFillAndDrainAsThePlainRulesAndReachTheEdge) {
  int flats = 0;
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(3, 18)(rng),
                                            std::uniform_int_distribution<int>(3, 18)(rng));
    const std::vector<float> raw = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 6)(rng), 0.1);
    const std::vector<float> z = ct::test::plainLevelFill(g, raw);
    std::vector<float> filled = raw;
    ct::terrain::fillDepressions(g, filled, ct::terrain::Fill::Level);
    for (size_t i = 0; i < z.size(); ++i)
      ASSERT_TRUE(filled[i] == z[i] || (std::isnan(filled[i]) && std::isnan(z[i]))) << "level fill, cell " << i;
    const std::vector<int16_t> d8 = ct::terrain::flowDirections(g, z);
    std::vector<int16_t> p = d8;
    const std::vector<int32_t> mask = ct::terrain::resolveFlats(g, z, p);
    const std::vector<int32_t> plainMask = ct::test::plainFlatMask(g, z, d8);
    ASSERT_EQ(mask, plainMask);
    EXPECT_EQ(p, ct::test::plainFlatDirections(g, z, d8, plainMask));
    for (size_t i = 0; i < g.cells(); ++i) flats += d8[i] == 0;
    // Every cell with data now drains, and its path leaves the data.
    for (size_t i = 0; i < g.cells(); ++i) {
      if (std::isnan(z[i])) continue;
      ASSERT_GE(p[i], 1) << "cell " << i;
      size_t steps = 0;
      for (int64_t j = static_cast<int64_t>(i); j >= 0; j = ct::terrain::downstream(g, p, static_cast<size_t>(j)))
        ASSERT_LE(++steps, g.cells()) << "cell " << i << " is on a loop";
    }
  }
  EXPECT_GT(flats, 1000);  // the seeds do make flats
}

// The flats worked on several threads and labelled in narrow blocks, so that
// sets of one elevation cross block borders, meet in several blocks at once,
// wrap around holes without data and lie side by side at one elevation; one
// row and one column grids among them. Every third surface is left unfilled,
// with pits and flats that cannot drain.
TEST(DemnetFlats, AnySplitGivesThePlainMaskAndDirections) {
  const ct::terrain::FlatSplit splits[] = {{1, 1}, {2, 1}, {3, 2}, {8, 1}, {8, 3}, {4, 5}, {8, 64}};
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool line = seed % 5 == 0;
    const int along = std::uniform_int_distribution<int>(1, 24)(rng);
    const int across = line ? 1 : std::uniform_int_distribution<int>(1, 24)(rng);
    const GridGeometry g = seed % 2 == 0 ? ct::test::gridShape(along, across) : ct::test::gridShape(across, along);
    const std::vector<float> raw = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 4)(rng), 0.15);
    const std::vector<float> z = seed % 3 == 0 ? raw : ct::test::plainLevelFill(g, raw);
    const std::vector<int16_t> d8 = ct::terrain::flowDirections(g, z);
    const std::vector<int32_t> plainMask = ct::test::plainFlatMask(g, z, d8);
    const std::vector<int16_t> plainP = ct::test::plainFlatDirections(g, z, d8, plainMask);
    for (const ct::terrain::FlatSplit& split : splits) {
      SCOPED_TRACE("threads " + std::to_string(split.threads) + ", blocks of " + std::to_string(split.block));
      std::vector<int16_t> p = d8;
      ASSERT_EQ(ct::terrain::resolveFlats(g, z, p, split), plainMask);
      ASSERT_EQ(p, plainP);
      std::vector<int16_t> drained = d8;
      ct::terrain::drainFlats(g, z, drained, split);
      ASSERT_EQ(drained, plainP);
    }
  }
}

}  // namespace
