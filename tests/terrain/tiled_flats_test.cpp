// Directions across flats by tiles, the exchanges made in one process: a
// lake that spans three tiles worked out by hand, and seeded random DEMs
// with wide flats against the whole grid's resolveFlats, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/terrain/grids.h"
#include "terrain/tiled_flats.h"

namespace {

using ct::GridGeometry;
using ct::terrain::Tiling;
using ct::test::columnMajor;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

// Tiles numbered column-major: 3 columns of tiles (4, 4, 2 cells wide) by 3
// rows (3, 3, 1 cells high); tile 4 the middle one, tile 0 the north-west
// corner, tile 8 the south-east one.
TEST(TiledFlats, TilesAroundByCode) {
  const Tiling tiling(10, 7, 4, 3);
  using Around = std::array<int64_t, 9>;
  EXPECT_EQ(ct::terrain::tilesAround(tiling, 4), (Around{-1, 7, 6, 3, 0, 1, 2, 5, 8}));
  EXPECT_EQ(ct::terrain::tilesAround(tiling, 0), (Around{-1, 3, -1, -1, -1, -1, -1, 1, 4}));
  EXPECT_EQ(ct::terrain::tilesAround(tiling, 8), (Around{-1, -1, -1, 7, 4, 5, -1, -1, -1}));
  EXPECT_EQ(ct::terrain::tilesAround(Tiling(5, 1, 5, 1), 0), (Around{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
}

// A lake at 5 in a rim of 9, spilling east over the cell at 4 on the edge;
// column 10 drains to it (the low edges). Tiles of 4 columns: the lake's
// wide end (columns 1 .. 5, rows 1 .. 5) lies in tiles 0 and 1, its neck
// (rows 2 .. 4) runs on through tile 1 into tile 2 (columns 8, 9).
//   towards: 2 in column 9, one more each column west: 6 in column 5, 7 in
//            column 4 (all rows), 8 in column 3.
//   away:    1 beside the rim (rows 1 and 5, column 1, rows 2 and 4 of the
//            neck, (5, 2) and (5, 4) at the neck's mouth); 2 on row 3 of the
//            neck and on the ring round (3, 3), which is 3: the largest,
//            and only tile 0 sees it.
// Mask = 2 towards + (3 - away): (9, 3) 4 + 1 = 5, (9, 2) 4 + 2 = 6,
// (8, 3) 6 + 1 = 7, (8, 2) 6 + 2 = 8 (in tile 2, from tile 0's largest);
// (3, 3) 16 + 0 = 16, (4, 3) 14 + 1 = 15, (3, 1) 16 + 2 = 18, (5, 1) 12 + 2
// = 14; the low edge (10, 3) 2.
// Codes, the least neighbour of the same elevation, the lowest code among
// equals: (9, 3) east to the low edge; (8, 2) south-east to (9, 3) at 5;
// (3, 3) east to (4, 3) at 15 in tile 1 (south-east ties at 15); (3, 1)
// south-east to (4, 2) at 15, below (4, 1) east at 16; (5, 1) south-east to
// (6, 2) at 12. The low edge keeps its code.
TEST(TiledFlats, LakeOverThreeTilesTakesTheLargestAwayOfAllOfThem) {
  const GridGeometry g = ct::test::gridShape(12, 7);
  const std::vector<float> z = columnMajor(g, std::vector<float>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,  //
                                                                 9, 5, 5, 5, 5, 5, 9, 9, 9, 9, 9, 9,  //
                                                                 9, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 9,  //
                                                                 9, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4,  //
                                                                 9, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 9,  //
                                                                 9, 5, 5, 5, 5, 5, 9, 9, 9, 9, 9, 9,  //
                                                                 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  const ct::terrain::TiledFlats t = ct::terrain::resolveFlatsByTiles(g, z, p, Tiling(12, 7, 4, 7));
  struct Cell {
    int c, r;
    int32_t mask;
    int16_t code;
  };
  const Cell cells[] = {{9, 3, 5, 1}, {9, 2, 6, 1}, {8, 3, 7, 1}, {8, 2, 8, 8}, {3, 3, 16, 1}, {4, 3, 15, 1},
                        {3, 1, 18, 8}, {5, 1, 14, 8}, {10, 3, 2, 1}};
  for (const Cell& cell : cells) {
    const size_t i = g.index(cell.c, cell.r);
    EXPECT_EQ(t.mask[i], cell.mask) << cell.c << "," << cell.r;
    EXPECT_EQ(p[i], cell.code) << cell.c << "," << cell.r;
  }
  // The away distances are whole in each tile from the start; the towards
  // ones start in tile 2, reach tile 1 in the first round and tile 0 in the
  // second; the third changes nothing.
  EXPECT_EQ(t.rounds, 3u);
}

// The worst case for the rounds: a channel at 10 one cell wide zigzagging
// across the border of two tiles (rows 0, 1 and rows 2, 3), on row 1 at odd
// columns and row 2 at even ones, between walls at 20 and 21 that drain into
// it; (1, 1) drains west to the outlet at 5 (the low edge). Its cell in
// column c is c towards (column 2 is the rim) and 1 away (all beside a
// wall), so its mask is 2 c and it drains to the cell in column c - 1:
// north-west (4) from row 2, south-west (6) from row 1. Each crossing takes
// a round: column 2 is settled from the start, column c in round c - 2, the
// last (10) in round 8; round 9 changes nothing.
TEST(TiledFlats, ChannelWindingAcrossABorderTakesARoundForEachCrossing) {
  const GridGeometry g = ct::test::gridShape(12, 4);
  std::vector<float> z(g.cells());
  for (int c = 0; c < 12; ++c)
    for (int r = 0; r < 4; ++r) z[g.index(c, r)] = r == 0 || r == 3 ? 21 : 20;
  for (int c = 1; c <= 10; ++c) z[g.index(c, c % 2 == 1 ? 1 : 2)] = 10;
  z[g.index(0, 1)] = 5;
  std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  const ct::terrain::TiledFlats t = ct::terrain::resolveFlatsByTiles(g, z, p, Tiling(12, 4, 12, 2));
  for (int c = 2; c <= 10; ++c) {
    const size_t i = g.index(c, c % 2 == 1 ? 1 : 2);
    EXPECT_EQ(t.mask[i], 2 * c) << c;
    EXPECT_EQ(p[i], c % 2 == 1 ? 6 : 4) << c;
  }
  EXPECT_EQ(t.rounds, 9u);
}

// A DEM of few levels with plateaus laid over it (rectangles of one level,
// so that flats are wide and cross many tiles), no-data holes, then filled
// to its levels; every fourth left unfilled, with pits and flats that cannot
// drain.
std::vector<float> wideFlats(std::mt19937& rng, const GridGeometry& g, uint32_t seed) {
  const int levels = std::uniform_int_distribution<int>(1, 4)(rng);
  std::vector<float> z = ct::test::randomLevels(rng, g, levels, 0.12);
  const int plateaus = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int k = 0; k < plateaus; ++k) {
    const int c0 = std::uniform_int_distribution<int>(0, g.ncols - 1)(rng);
    const int r0 = std::uniform_int_distribution<int>(0, g.nrows - 1)(rng);
    const int w = std::uniform_int_distribution<int>(1, g.ncols)(rng);
    const int h = std::uniform_int_distribution<int>(1, g.nrows)(rng);
    const float level = static_cast<float>(std::uniform_int_distribution<int>(0, levels)(rng));
    for (int c = c0; c < std::min(g.ncols, c0 + w); ++c)
      for (int r = r0; r < std::min(g.nrows, r0 + h); ++r) z[g.index(c, r)] = level;
  }
  if (seed % 4 != 0) ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
  return z;
}

TEST(TiledFlats, AnyTilingGivesTheWholeGridsMaskAndCodes) {
  // What the seeds make: flat cells drained, flat cells that cannot drain,
  // and tilings whose flats needed more than one round.
  size_t drained = 0, undrained = 0, relayed = 0;
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    std::mt19937 rng(seed);
    const bool large = seed % 10 == 0;
    const int ncols = std::uniform_int_distribution<int>(1, large ? 60 : 24)(rng);
    const int nrows = std::uniform_int_distribution<int>(1, large ? 60 : 24)(rng);
    const GridGeometry g = ct::test::gridShape(ncols, nrows);
    const std::vector<float> z = wideFlats(rng, g, seed);
    const std::vector<int16_t> d8 = ct::terrain::flowDirections(g, z);
    std::vector<int16_t> whole = d8;
    const std::vector<int32_t> wholeMask = ct::terrain::resolveFlats(g, z, whole, {1, 64});
    for (size_t i = 0; i < g.cells(); ++i) {
      drained += d8[i] == 0 && whole[i] != 0;
      undrained += whole[i] == 0;
    }
    // Tiles of 7 x 5 and 5 x 7, strips of one column and one row, single
    // cells, tiles of a few cells, of a size drawn and the whole grid.
    const int tc = std::uniform_int_distribution<int>(1, ncols)(rng);
    const int tr = std::uniform_int_distribution<int>(1, nrows)(rng);
    const std::pair<int, int> tilings[] = {{7, 5}, {5, 7},   {1, nrows}, {ncols, 1},    {1, 1},
                                           {2, 3}, {3, 2}, {tc, tr},   {ncols, nrows}};
    for (const auto& [cols, rows] : tilings) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(ncols) + " x " + std::to_string(nrows) +
                   " in tiles of " + std::to_string(cols) + " x " + std::to_string(rows));
      std::vector<int16_t> p = d8;
      const ct::terrain::TiledFlats t = ct::terrain::resolveFlatsByTiles(g, z, p, Tiling(ncols, nrows, cols, rows));
      ASSERT_EQ(t.mask, wholeMask);
      ASSERT_EQ(p, whole);
      std::vector<int16_t> codes = d8;
      EXPECT_EQ(ct::terrain::drainFlatsByTiles(g, z, codes, Tiling(ncols, nrows, cols, rows)), t.rounds);
      ASSERT_EQ(codes, whole);
      relayed += t.rounds > 2;
    }
  }
  EXPECT_GT(drained, 10000u);
  EXPECT_GT(undrained, 100u);
  EXPECT_GT(relayed, 500u);
}

}  // namespace
