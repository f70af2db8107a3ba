// The D8 and D-infinity accumulation by tiles against the whole grid's, byte
// for byte: a spiral path through tiles and split water that rejoins on
// another tile, worked by hand, then seeded random DEMs (filled and routed)
// and random flow fields (holes, cells without a code, loops, paths that
// cross tiles back and forth), projected and in latitude and longitude, on
// tilings down to 1 x 1 cells. The tiles are worked one after another in
// one process; what passes between them goes through bytes, as a message
// would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/tiled_accumulation.h"

namespace {

using ct::GridGeometry;
using ct::terrain::DinfFlow;
using ct::terrain::Tiling;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

const char* kSphere =
    R"(GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// A vector of plain records through bytes and back.
template <class T>
std::vector<T> sent(const std::vector<T>& v) {
  std::vector<unsigned char> bytes(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// The cells of tile t with its halo. Halo cells off the grid, which the
// calls never read, get offGrid(code): code a D8 move back into the tile,
// so that a read would take them for upstream neighbours.
template <class Out, class V, class OffGrid>
Out haloOf(const GridGeometry& g, const Tiling& tiling, size_t t, const V& whole, OffGrid offGrid) {
  const ct::terrain::HaloIndex at{tiling.box(t)};
  Out out(at.cells());
  for (int32_t c = -1; c <= at.box.ncols; ++c)
    for (int32_t r = -1; r <= at.box.nrows; ++r) {
      const int32_t gc = at.box.col0 + c, gr = at.box.row0 + r;
      const int inward = gc < 0 ? 1 : gc >= g.ncols ? 5 : gr < 0 ? 7 : 3;
      const bool onGrid = gc >= 0 && gr >= 0 && gc < g.ncols && gr < g.nrows;
      out[at.at(c, r)] = onGrid ? whole[g.index(gc, gr)] : offGrid(inward);
    }
  return out;
}

// A tile's cells into the whole grid.
template <class V, class W>
void place(const GridGeometry& g, const ct::terrain::TileBox& b, const V& tile, W& whole) {
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r)
      whole[g.index(b.col0 + c, b.row0 + r)] =
          tile[static_cast<size_t>(c) * static_cast<size_t>(b.nrows) + static_cast<size_t>(r)];
}

struct D8ByTiles {
  std::vector<int32_t> cells;
  std::vector<uint64_t> units;
};

// Every tile summarized, the summaries solved as one process would after
// gathering them, and each tile finished with its in-flows.
D8ByTiles d8ByTiles(const GridGeometry& g, const std::vector<int16_t>& p, const Tiling& tiling,
                    const std::vector<uint64_t>& rowUnits) {
  using namespace ct::terrain;
  D8ByTiles out{std::vector<int32_t>(g.cells()), std::vector<uint64_t>(g.cells())};
  std::vector<std::vector<int16_t>> halos;
  std::vector<D8TileSummary> cells, units;
  for (size_t t = 0; t < tiling.count(); ++t) {
    halos.push_back(haloOf<std::vector<int16_t>>(g, tiling, t, p, [](int k) { return static_cast<int16_t>(k); }));
    D8TileSummary s = d8TileSummary(tiling, t, halos[t]);
    cells.push_back({sent(s.exits), sent(s.entries)});
    s = d8TileSummary(tiling, t, halos[t], rowUnits);
    units.push_back({sent(s.exits), sent(s.entries)});
  }
  const auto cellsIn = solveD8Tiles(tiling, cells), unitsIn = solveD8Tiles(tiling, units);
  for (size_t t = 0; t < tiling.count(); ++t) {
    place(g, tiling.box(t), d8TileArea(tiling, t, halos[t], sent(cellsIn[t])), out.cells);
    place(g, tiling.box(t), d8TileUnits(tiling, t, halos[t], rowUnits, sent(unitsIn[t])), out.units);
  }
  return out;
}

struct DinfByTiles {
  std::vector<double> cells;
  std::vector<float> sca;
  int rounds = 0;
};

// Rounds until no tile has a finished border area to send.
DinfByTiles dinfByTiles(const GridGeometry& g, const DinfFlow& f, const Tiling& tiling) {
  using namespace ct::terrain;
  const ct::CellMetric metric(g);
  std::vector<DinfTileAccumulation> tiles;
  std::vector<std::vector<DinfBorderArea>> inbox(tiling.count()), next(tiling.count());
  bool any = false;
  auto post = [&](const std::vector<DinfBorderArea>& out) {
    for (const DinfBorderArea& a : sent(out)) next[a.tile].push_back(a);
    any = any || !out.empty();
  };
  for (size_t t = 0; t < tiling.count(); ++t) {
    DinfFlow halo;
    halo.first = haloOf<Cells<int8_t>>(g, tiling, t, f.first, [](int k) { return static_cast<int8_t>(k); });
    halo.second = haloOf<Cells<int8_t>>(g, tiling, t, f.second, [](int k) { return static_cast<int8_t>(k % 8 + 1); });
    halo.share = haloOf<Cells<float>>(g, tiling, t, f.share, [](int) { return 0.5f; });
    tiles.emplace_back(g, metric, tiling, t, std::move(halo));
  }
  for (DinfTileAccumulation& tile : tiles) post(tile.start());
  DinfByTiles out;
  while (any) {
    ++out.rounds;
    any = false;
    std::swap(inbox, next);
    for (size_t t = 0; t < tiling.count(); ++t) {
      post(tiles[t].receive(inbox[t]));
      inbox[t].clear();
    }
  }
  out.cells.resize(g.cells());
  out.sca.resize(g.cells());
  for (size_t t = 0; t < tiling.count(); ++t) {
    place(g, tiling.box(t), tiles[t].cells(), out.cells);
    place(g, tiling.box(t), tiles[t].specificArea(), out.sca);
  }
  return out;
}

template <class A, class B>
bool sameBytes(const A& a, const B& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// The tiled results against the whole grid's, for each tiling.
void expectAsWhole(const GridGeometry& g, const std::vector<int16_t>& p, const DinfFlow& f,
                   const std::vector<Tiling>& tilings) {
  using namespace ct::terrain;
  const Cells<int32_t> ad8 = contributingArea(g, p);
  const TrueArea units = trueArea(g, p);
  const AreaUnits rowUnits = trueAreaUnits(g);
  ASSERT_EQ(units.unit, rowUnits.unit);
  const std::vector<double> dinf = dinfCells(g, f);
  const Cells<float> sca = dinfArea(g, f);
  for (const Tiling& tiling : tilings) {
    SCOPED_TRACE("tiles of " + std::to_string(tiling.tileCols) + " x " + std::to_string(tiling.tileRows));
    const D8ByTiles d8 = d8ByTiles(g, p, tiling, rowUnits.perRow);
    EXPECT_TRUE(sameBytes(d8.cells, ad8));
    EXPECT_TRUE(sameBytes(d8.units, units.units));
    const DinfByTiles d = dinfByTiles(g, f, tiling);
    EXPECT_TRUE(sameBytes(d.cells, dinf));
    EXPECT_TRUE(sameBytes(d.sca, sca));
  }
}

// Codes and D-infinity flow given cell by cell (no surface), the flow in one
// piece along each code.
DinfFlow whole(const std::vector<int16_t>& p) {
  DinfFlow f;
  for (int16_t code : p) {
    const int8_t k = static_cast<int8_t>(code < 0 ? -1 : code > 8 ? 0 : code);
    f.first.push_back(k);
    f.second.push_back(k);
    f.share.push_back(0);
    f.slope.push_back(0);
  }
  return f;
}

// One path through all 36 cells, from the north-west corner clockwise round
// the rings to (2, 3): each cell's area in cells is its place on the path.
// Tiles of 4 x 4, 2 x 3 and 1 x 1 cells cut it into 11 to 36 pieces, the
// path crossing tile edges back and forth.
TEST(TiledAccumulation, SpiralThroughTilesCountsEachCellsPlace) {
  const GridGeometry g = ct::test::gridShape(6, 6);
  const std::vector<int16_t> p = ct::test::columnMajor<int16_t>(g, {1, 1, 1, 1, 1, 7,  //
                                                                    1, 1, 1, 1, 7, 7,  //
                                                                    3, 1, 1, 7, 7, 7,  //
                                                                    3, 3, 0, 5, 7, 7,  //
                                                                    3, 3, 5, 5, 5, 7,  //
                                                                    3, 5, 5, 5, 5, 5});
  const std::vector<int32_t> expected = ct::test::columnMajor<int32_t>(g, {1,  2,  3,  4,  5,  6,   //
                                                                           20, 21, 22, 23, 24, 7,   //
                                                                           19, 32, 33, 34, 25, 8,   //
                                                                           18, 31, 36, 35, 26, 9,   //
                                                                           17, 30, 29, 28, 27, 10,  //
                                                                           16, 15, 14, 13, 12, 11});
  const std::vector<double> expectedDinf(expected.begin(), expected.end());
  const struct {
    int cols, rows;
  } cases[] = {{6, 6}, {4, 4}, {2, 3}, {3, 2}, {1, 6}, {6, 1}, {1, 1}, {5, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.cols) + " x " + std::to_string(k.rows));
    const Tiling tiling(6, 6, k.cols, k.rows);
    EXPECT_EQ(d8ByTiles(g, p, tiling, std::vector<uint64_t>(6, 1)).cells, expected);
    EXPECT_EQ(dinfByTiles(g, whole(p), tiling).cells, expectedDinf);
  }
}

// Water split on one tile rejoins on another: A (north-west) sends 1/4 east
// to B and 3/4 south-east to C, which also takes E's; B, C and F (north-
// east) all drain into D, which drains off the grid east. By hand: A = E =
// F = 1, B = 1 + 1/4, C = 1 + 3/4 + 1 = 2.75, D = 1 + 1 + 1.25 + 2.75 = 6.
TEST(TiledAccumulation, SplitWaterRejoinsOnAnotherTile) {
  const GridGeometry g = ct::test::gridShape(3, 2);
  DinfFlow f;
  const int8_t first[6] = {1, 1, 8, 1, 7, 1}, second[6] = {8, 1, 8, 1, 7, 1};  // A E B C F D
  const float share[6] = {0.75f, 0, 0, 0, 0, 0};
  f.first.assign(first, first + 6);
  f.second.assign(second, second + 6);
  f.share.assign(share, share + 6);
  f.slope.assign(6, 0);
  const std::vector<double> expected = {1, 1, 1.25, 2.75, 1, 6};
  const struct {
    int cols, rows;
  } cases[] = {{3, 2}, {1, 1}, {1, 2}, {3, 1}, {2, 2}, {2, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.cols) + " x " + std::to_string(k.rows));
    const DinfByTiles d = dinfByTiles(g, f, Tiling(3, 2, k.cols, k.rows));
    EXPECT_EQ(d.cells, expected);
    EXPECT_EQ(d.sca, std::vector<float>({1, 1, 1.25f, 2.75f, 1, 6}));
  }
}

// Tilings of g from whole down to single cells, columns and rows: 7 x 5,
// one drawn from rng, and the narrow ones on small grids (so many rounds).
std::vector<Tiling> tilingsOf(const GridGeometry& g, std::mt19937& rng) {
  std::vector<Tiling> t = {Tiling(g.ncols, g.nrows, g.ncols, g.nrows), Tiling(g.ncols, g.nrows, 7, 5),
                           Tiling(g.ncols, g.nrows, 1, g.nrows), Tiling(g.ncols, g.nrows, g.ncols, 1)};
  std::uniform_int_distribution<int32_t> cols(1, g.ncols), rows(1, g.nrows);
  t.emplace_back(g.ncols, g.nrows, cols(rng), rows(rng));
  if (g.cells() <= 150) t.emplace_back(g.ncols, g.nrows, 1, 1);
  return t;
}

GridGeometry randomShape(std::mt19937& rng, bool geographic) {
  std::uniform_int_distribution<int> size(1, 28);
  GridGeometry g = ct::test::gridShape(size(rng), size(rng), geographic ? 0.01 : 2.5);
  if (geographic) {
    // Rows near 60 degrees north, whose cells differ in area.
    g.bndbox[0] = 20;
    g.bndbox[2] = 20 + g.ncols * 0.01;
    g.bndbox[3] = 60;
    g.bndbox[1] = 60 - g.nrows * 0.01;
    g.crs = kSphere;
  }
  return g;
}

// Seeded DEMs with wide flats and holes of no data, filled and routed as
// demnet routes them; odd seeds in latitude and longitude.
TEST(TiledAccumulation, RoutedDemsAsTheWholeGrid) {
  for (unsigned seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = randomShape(rng, seed % 2 == 1);
    std::vector<float> z = ct::test::randomLevels(rng, g, 1 + static_cast<int>(seed % 7), 0.3);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed / 2, g, z);
    const DinfFlow f = ct::terrain::dinfFlow(g, z, p);
    expectAsWhole(g, p, f, tilingsOf(g, rng));
    // And the plain rules (in cells), on a tiling that cuts every path often.
    const Tiling cut(g.ncols, g.nrows, 3, 2);
    EXPECT_EQ(d8ByTiles(g, p, cut, ct::terrain::trueAreaUnits(g).perRow).cells, ct::test::plainD8Area(g, p));
    if (g.crs.empty()) {
      EXPECT_EQ(dinfByTiles(g, f, cut).cells, ct::test::plainDinfCells(g, f));
    }
    if (HasFailure()) return;
  }
}

// Flow fields drawn cell by cell: holes, cells without a code, loops of
// codes (within a tile and through tiles), and, in half of them, a snake
// down one column and up the next that crosses every tile row edge, with
// some cells redrawn. The D-infinity flow splits between neighbouring codes
// in any share, whole ones included.
TEST(TiledAccumulation, RandomFlowFieldsAsTheWholeGrid) {
  for (unsigned seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = randomShape(rng, seed % 3 == 0);
    std::uniform_real_distribution<double> u(0, 1);
    const double holes = u(rng) * 0.2, none = u(rng) * 0.1, redrawn = seed % 2 == 0 ? 1.0 : u(rng) * 0.3;
    std::vector<int16_t> p(g.cells());
    DinfFlow f;
    for (int32_t c = 0; c < g.ncols; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const bool down = c % 2 == 0;
        const int16_t snake = down ? (r + 1 < g.nrows ? 7 : 1) : (r > 0 ? 3 : 1);
        const double x = u(rng);
        int16_t code = snake;
        if (u(rng) < redrawn) code = x < holes ? -1 : x < holes + none ? 0 : static_cast<int16_t>(1 + rng() % 8);
        p[g.index(c, r)] = code;
        const int8_t first = static_cast<int8_t>(code);
        const int8_t second = code <= 0 ? first : static_cast<int8_t>(rng() % 2 == 0 ? code % 8 + 1 : (code + 6) % 8 + 1);
        const double pick = u(rng);
        f.first.push_back(first);
        f.second.push_back(second);
        f.share.push_back(code <= 0 ? 0.0f : pick < 0.2 ? 0.0f : pick < 0.3 ? 1.0f : static_cast<float>(u(rng)));
        f.slope.push_back(0);
      }
    expectAsWhole(g, p, f, tilingsOf(g, rng));
    if (HasFailure()) return;
  }
}

}  // namespace
