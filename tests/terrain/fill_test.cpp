// The level fill on tiles: two lakes worked out by hand, and seeded random
// DEMs against the water level by relaxation (tests/support/plain_routing)
// with tiles from one column wide to the whole grid on several threads, so
// that tiles meet across flats, holes without data and one-row grids.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/support/plain_routing.h"
#include "tests/terrain/grids.h"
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


// Two lakes split by a ridge of 7. The east lake spills over the edge cell
// of 6, so it fills to 6; the west lake can leave only over the ridge, so
// it fills to 7. A hole without data in the west lake drains it instead:
// its cells reach the hole's rim without climbing, and stay.
TEST(DemnetFill, LakesOnEveryTilingFillToTheirSpills) {
  const GridGeometry g = ct::test::gridShape(7, 5);
  const std::vector<float> lakes = {9, 9, 9, 9, 9, 9, 9,  //
                                    9, 2, 3, 7, 4, 2, 9,  //
                                    9, 3, 1, 7, 1, 3, 6,  //
                                    9, 2, 2, 7, 2, 1, 9,  //
                                    9, 9, 9, 9, 9, 9, 9};
  const std::vector<float> filled = {9, 9, 9, 9, 9, 9, 9,  //
                                     9, 7, 7, 7, 6, 6, 9,  //
                                     9, 7, 7, 7, 6, 6, 6,  //
                                     9, 7, 7, 7, 6, 6, 9,  //
                                     9, 9, 9, 9, 9, 9, 9};
  std::vector<float> holed = lakes, holedFilled = filled;
  holed[8] = holedFilled[8] = kNaN;
  for (size_t k : {9, 15, 16, 22, 23}) holedFilled[k] = lakes[k];
  for (int32_t columns = 1; columns <= 8; ++columns)
    for (size_t threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(columns) + " columns a tile, " + std::to_string(threads) + " threads");
      std::vector<float> z = columnMajor(g, lakes);
      ct::terrain::fillLevelTiled(g, z, columns, threads);
      EXPECT_EQ(rowMajor(g, z), filled);
      z = columnMajor(g, holed);
      ct::terrain::fillLevelTiled(g, z, columns, threads);
      size_t at = 0;
      EXPECT_TRUE(same(rowMajor(g, z), holedFilled, at)) << "cell " << at;
    }
}

TEST(DemnetFill, RandomDemsOnEveryTilingMatchTheWaterLevel) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto size = [&] { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, 40)(rng); };
    const GridGeometry g = ct::test::gridShape(size(), size());
    // Few levels make flats that cross tiles; a fraction of the seeds draw
    // elevations that are nearly all distinct.
    std::vector<float> raw = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
    if (seed % 4 == 0)
      for (float& v : raw)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
    const std::vector<float> expected = ct::test::plainLevelFill(g, raw);
    const int32_t drawn = std::uniform_int_distribution<int32_t>(1, g.ncols)(rng);
    for (const int32_t columns : {1, 2, 3, drawn, g.ncols})
      for (const size_t threads : {1, 2, 3, 8}) {
        std::vector<float> z = raw;
        ct::terrain::fillLevelTiled(g, z, columns, threads);
        size_t at = 0;
        ASSERT_TRUE(same(z, expected, at)) << g.ncols << " x " << g.nrows << ", " << columns << " columns a tile, "
                                           << threads << " threads, cell " << at;
      }
    std::vector<float> z = raw;
    ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
    size_t at = 0;
    ASSERT_TRUE(same(z, expected, at)) << "fillDepressions, cell " << at;
  }
}

// A grid large enough for fillDepressions to split it, against one tile.
TEST(DemnetFill, LargeGridSplitLikeOneTile) {
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(700, 400);
    const std::vector<float> raw = ct::test::randomLevels(rng, g, 30, 0.02);
    std::vector<float> whole = raw, split = raw;
    ct::terrain::fillLevelTiled(g, whole, g.ncols, 1);
    ct::terrain::fillDepressions(g, split, ct::terrain::Fill::Level);
    size_t at = 0;
    EXPECT_TRUE(same(split, whole, at)) << "cell " << at;
  }
}

}  // namespace
