// The basin of an outlet by tiles against basinOf and edgeCells of the whole
// grid: a path that leaves a tile and comes back, worked by hand, then
// seeded random DEMs (routed) and random code fields (cells without a code,
// loops through tiles, codes into cells without data), outlets anywhere,
// tilings down to 1 x 1 cells. The entries go through bytes, as a message
// would.
#include <gtest/gtest.h>

#include <random>

#include "common/bytes.h"
#include "tests/terrain/grids.h"
#include "terrain/tiled_basin.h"

namespace {

using ct::GridGeometry;
using ct::terrain::Tiling;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

struct ByTiles {
  std::vector<bool> basin;
  int64_t edge = 0;
};

ByTiles byTiles(const GridGeometry& g, const std::vector<int16_t>& p, const Tiling& tiling, int64_t outlet) {
  using namespace ct::terrain;
  std::vector<std::vector<int16_t>> halos;
  std::vector<BasinTile> tiles;
  std::vector<std::byte> sent;
  for (size_t t = 0; t < tiling.count(); ++t) {
    halos.push_back(haloOf<int16_t>(tiling, tiling.box(t), p, -1));
    tiles.push_back(basinTile(g, tiling.box(t), halos[t], outlet));
    ct::appendBytes<BasinEntry>(sent, basinEntries(g, tiles[t], halos[t]));
  }
  const std::vector<uint64_t> reaching = solveBasinEntries(ct::fromBytes<BasinEntry>(sent));
  ByTiles out{std::vector<bool>(g.cells(), false), 0};
  for (size_t t = 0; t < tiling.count(); ++t) {
    const std::vector<uint8_t> mask = basinMask(tiles[t], reaching);
    out.edge += basinEdgeCells(g, tiles[t], halos[t], mask, outlet);
    const TileBox b = tiling.box(t);
    for (int32_t c = 0; c < b.ncols; ++c)
      for (int32_t r = 0; r < b.nrows; ++r)
        out.basin[g.index(b.col0 + c, b.row0 + r)] = mask[static_cast<size_t>(c) * b.nrows + r] != 0;
  }
  return out;
}

void expectAsWhole(const GridGeometry& g, const std::vector<int16_t>& p, int64_t outlet,
                   const std::vector<Tiling>& tilings) {
  const std::vector<bool> basin = ct::terrain::basinOf(g, p, static_cast<size_t>(outlet));
  const int64_t edge = ct::terrain::edgeCells(g, p, basin, static_cast<size_t>(outlet));
  for (const Tiling& tiling : tilings) {
    SCOPED_TRACE("tiles of " + std::to_string(tiling.tileCols) + " x " + std::to_string(tiling.tileRows) +
                 ", outlet " + std::to_string(outlet));
    const ByTiles got = byTiles(g, p, tiling, outlet);
    EXPECT_EQ(got.basin, basin);
    EXPECT_EQ(got.edge, edge);
  }
}

// 6 x 3 (north row first), on tiles of 3 x 3: the path from the east end of
// the middle row leaves tile 1 for tile 0 at (2, 1), comes back at (3, 2)
// and ends at the outlet (4, 2). The basin is every cell but the three in
// the south-west, which drain off the west edge: 15 cells, 10 of them on the
// ring (the outlet is not counted).
TEST(TiledBasin, PathOutOfATileAndBack) {
  const GridGeometry g = ct::test::gridShape(6, 3);
  // 1 east, 5 west, 7 south, 8 south-east; 0 no code.
  const std::vector<int16_t> p = ct::test::columnMajor<int16_t>(g, {7, 7, 7, 7, 7, 7,  //
                                                                    1, 1, 8, 5, 5, 5,  //
                                                                    5, 5, 5, 1, 0, 5});
  const int64_t outlet = static_cast<int64_t>(g.index(4, 2));
  const ByTiles got = byTiles(g, p, Tiling(6, 3, 3, 3), outlet);
  int cells = 0;
  for (const bool in : got.basin) cells += in ? 1 : 0;
  EXPECT_EQ(cells, 15);
  EXPECT_EQ(got.edge, 10);
  expectAsWhole(g, p, outlet, {Tiling(6, 3, 3, 3), Tiling(6, 3, 2, 1), Tiling(6, 3, 1, 1)});
}

TEST(TiledBasin, RandomGridsAsTheWholeGrid) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(1, 30)(rng),
                                               std::uniform_int_distribution<int>(1, 30)(rng));
    std::vector<int16_t> p;
    if (seed % 3 == 0) {
      // Any code anywhere: loops, codes off the grid and into cells without data.
      p.resize(g.cells());
      for (int16_t& v : p) v = static_cast<int16_t>(std::uniform_int_distribution<int>(-1, 8)(rng));
    } else {
      std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
      p = ct::test::routedBySeed(seed, g, z);
    }
    std::vector<int64_t> withData;
    for (size_t i = 0; i < p.size(); ++i)
      if (p[i] >= 0) withData.push_back(static_cast<int64_t>(i));
    if (withData.empty()) continue;
    const int64_t outlet = withData[std::uniform_int_distribution<size_t>(0, withData.size() - 1)(rng)];
    const auto side = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(1, n)(rng); };
    expectAsWhole(g, p, outlet,
                  {Tiling(g.ncols, g.nrows, 1, 1), Tiling(g.ncols, g.nrows, 7, 5),
                   Tiling(g.ncols, g.nrows, side(g.ncols), side(g.nrows))});
  }
}

}  // namespace
