// The level fill tile by tile, the tiles worked one after another in one
// process with their summaries passed as bytes, as the ranks pass them:
// a lake across four tiles worked out by hand, and seeded random DEMs
// against the water level by relaxation (tests/support/plain_routing) and
// the whole grid's fill, on tiles from one cell to larger than the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/bytes.h"
#include "tests/support/plain_routing.h"
#include "tests/terrain/grids.h"
#include "terrain/fill.h"
#include "terrain/tiled_fill.h"

namespace {

using ct::GridGeometry;
using ct::terrain::Tiling;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> fillOnTiles(const GridGeometry& g, const std::vector<float>& raw, int32_t cols, int32_t rows) {
  const Tiling tiling(g.ncols, g.nrows, cols, rows);
  std::vector<std::vector<float>> z(tiling.count());
  std::vector<ct::terrain::FloodedTile> kept(tiling.count());
  std::vector<std::byte> summaries;
  for (size_t t = 0; t < tiling.count(); ++t) {
    z[t] = ct::terrain::haloOf<float>(tiling, tiling.box(t), raw, kNaN);
    const auto spills = ct::terrain::floodFillTile(tiling, t, z[t], kept[t]);
    ct::appendBytes<ct::terrain::LabelSpill>(summaries, spills);
  }
  const auto levels = ct::terrain::solveFillLevels(ct::fromBytes<ct::terrain::LabelSpill>(summaries));
  std::vector<float> out(g.cells());
  for (size_t t = 0; t < tiling.count(); ++t) {
    const std::vector<float> border =
        ct::fromBytes<float>(ct::toBytes<float>(ct::terrain::tileFillLevels(levels, tiling, t)));
    ct::terrain::raiseFillTile(z[t], kept[t], border);
    ct::terrain::storeTile<float>(tiling, tiling.box(t), z[t], out);
  }
  return out;
}

// One lake over the corner where four tiles of 4 x 3 meet: it can leave
// only through the 6s to the edge cell of 5, so it fills to 6.
TEST(TiledFill, LakeOverFourTilesFillsToItsSpill) {
  const GridGeometry g = ct::test::gridShape(8, 6);
  const std::vector<float> lake = {9, 9, 9, 9, 9, 9, 9, 9,  //
                                   9, 8, 8, 8, 8, 8, 8, 9,  //
                                   9, 8, 2, 3, 1, 4, 8, 9,  //
                                   9, 8, 3, 1, 2, 3, 8, 9,  //
                                   9, 8, 8, 8, 8, 6, 6, 5,  //
                                   9, 9, 9, 9, 9, 9, 9, 9};
  const std::vector<float> filled = {9, 9, 9, 9, 9, 9, 9, 9,  //
                                     9, 8, 8, 8, 8, 8, 8, 9,  //
                                     9, 8, 6, 6, 6, 6, 8, 9,  //
                                     9, 8, 6, 6, 6, 6, 8, 9,  //
                                     9, 8, 8, 8, 8, 6, 6, 5,  //
                                     9, 9, 9, 9, 9, 9, 9, 9};
  const int32_t shapes[][2] = {{4, 3}, {1, 1}, {2, 2}, {3, 4}, {7, 5}, {8, 6}, {20, 20}};
  for (const auto& [cols, rows] : shapes) {
    SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows) + " tiles");
    EXPECT_EQ(ct::test::rowMajor(g, fillOnTiles(g, ct::test::columnMajor(g, lake), cols, rows)), filled);
  }
}

TEST(TiledFill, RandomDemsOnEveryTilingMatchTheWholeGrid) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto size = [&] { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, 40)(rng); };
    const GridGeometry g = ct::test::gridShape(size(), size());
    // Few levels make flats and lakes that cross tiles; a fraction of the
    // seeds draw elevations that are nearly all distinct.
    std::vector<float> raw = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
    if (seed % 4 == 0)
      for (float& v : raw)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
    const std::vector<float> expected = ct::test::plainLevelFill(g, raw);
    std::vector<float> whole = raw;
    ct::terrain::fillDepressions(g, whole, ct::terrain::Fill::Level);
    size_t at = 0;
    ASSERT_TRUE(ct::test::same(whole, expected, at)) << "whole grid, cell " << at;
    const int32_t drawnCols = std::uniform_int_distribution<int32_t>(1, g.ncols)(rng);
    const int32_t drawnRows = std::uniform_int_distribution<int32_t>(1, g.nrows)(rng);
    const int32_t shapes[][2] = {{1, 1}, {7, 5}, {2, 3}, {drawnCols, drawnRows}, {g.ncols + 3, g.nrows + 1}};
    for (const auto& [cols, rows] : shapes) {
      const std::vector<float> z = fillOnTiles(g, raw, cols, rows);
      ASSERT_TRUE(ct::test::same(z, whole, at))
          << g.ncols << " x " << g.nrows << ", tiles of " << cols << " x " << rows << ", cell " << at;
    }
  }
}

// Tiles large enough that a tile's spills are cut back while it floods.
TEST(TiledFill, LargeTilesMatchTheWholeGrid) {
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(300, 200);
    const std::vector<float> raw = ct::test::randomLevels(rng, g, 30, 0.02);
    std::vector<float> whole = raw;
    ct::terrain::fillDepressions(g, whole, ct::terrain::Fill::Level);
    for (const auto& [cols, rows] : {std::pair{150, 200}, std::pair{37, 23}}) {
      size_t at = 0;
      EXPECT_TRUE(ct::test::same(fillOnTiles(g, raw, cols, rows), whole, at))
          << "tiles of " << cols << " x " << rows << ", cell " << at;
    }
  }
}

}  // namespace
