// The network traced from the channel cells alone, gathered tile by tile as
// the ranks of a message-passing run would gather them, against the network
// of the whole grids on seeded random DEMs: the same records and text, in
// cells and in true areas on a grid in latitude and longitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"

namespace {

using ct::GridGeometry;
using ct::terrain::ChannelCell;
using ct::terrain::ChannelRule;

// The channel cells of every tile and the outlet, merged and sorted by
// index as rank 0 would receive them.
std::vector<ChannelCell> gathered(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p,
                                  const std::vector<int32_t>& ad8, const ct::terrain::TrueArea* area,
                                  const ChannelRule& rule, size_t outlet, const ct::terrain::Tiling& tiles) {
  std::vector<ChannelCell> all;
  for (size_t t = 0; t < tiles.count(); ++t) {
    const ct::terrain::TileBox b = tiles.box(t);
    for (int32_t c = b.col0; c < b.col0 + b.ncols; ++c)
      for (int32_t r = b.row0; r < b.row0 + b.nrows; ++r) {
        const size_t i = g.index(c, r);
        const uint64_t units = area ? area->units[i] : 0;
        if (p[i] >= 0 && (i == outlet || ct::terrain::isChannelCell(ad8[i], units, rule)))
          all.push_back(ChannelCell{i, p[i], ad8[i], units, z[i]});
      }
  }
  std::sort(all.begin(), all.end(), [](const ChannelCell& a, const ChannelCell& b) { return a.index < b.index; });
  return all;
}

// The tile's codes with a halo of one cell, -1 beyond the grid.
std::vector<int16_t> haloOf(const GridGeometry& g, const std::vector<int16_t>& p, const ct::terrain::TileBox& b) {
  const ct::terrain::HaloIndex at{b};
  std::vector<int16_t> h(at.cells(), -1);
  for (int32_t c = -1; c <= b.ncols; ++c)
    for (int32_t r = -1; r <= b.nrows; ++r) {
      const int32_t gc = b.col0 + c, gr = b.row0 + r;
      if (gc >= 0 && gr >= 0 && gc < g.ncols && gr < g.nrows) h[at.at(c, r)] = p[g.index(gc, gr)];
    }
  return h;
}

void expectSameNetwork(const ct::terrain::Network& whole, const ct::terrain::Network& listed) {
  EXPECT_EQ(listed.outlet, whole.outlet);
  EXPECT_EQ(listed.basinCells, whole.basinCells);
  EXPECT_EQ(listed.sources, whole.sources);
  const ct::terrain::NetworkText a = ct::terrain::networkText(whole), b = ct::terrain::networkText(listed);
  EXPECT_EQ(b.tree, a.tree);
  EXPECT_EQ(b.coord, a.coord);
}

TEST(ChannelList, TracesTheWholeGridsNetwork) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(3, 50)(rng),
                                         std::uniform_int_distribution<int>(3, 50)(rng), 30);
    // One seed in three in latitude and longitude, where areas are true.
    const bool geographic = seed % 3 == 0;
    if (geographic) {
      g.cellsize = 0.001;
      g.bndbox[0] = 10;
      g.bndbox[1] = 60;
      g.bndbox[2] = 10 + g.ncols * g.cellsize;
      g.bndbox[3] = 60 + g.nrows * g.cellsize;
      g.crs = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
              "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    }
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(2, 40)(rng), 0.1);
    for (float& v : z)
      if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 3)(rng);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const ct::terrain::Cells<int32_t> cells = ct::terrain::contributingArea(g, p);
    const std::vector<int32_t> ad8(cells.begin(), cells.end());
    const double threshold = std::uniform_int_distribution<int>(1, 12)(rng);
    const ct::terrain::Tiling tiles(g.ncols, g.nrows, std::uniform_int_distribution<int>(1, 9)(rng),
                                    std::uniform_int_distribution<int>(1, 9)(rng));

    ct::terrain::Network whole;
    ChannelRule rule;
    rule.threshold = threshold;
    ct::terrain::TrueArea area;
    if (geographic) {
      area = ct::terrain::trueArea(g, p);
      rule.geographic = true;
      rule.unit = area.unit;
      // By area on odd seeds: a few cells' worth of square metres.
      rule.byArea = seed % 2 == 1;
      if (rule.byArea) rule.threshold = threshold * 111000.0 * 55000.0 * 1e-6;
      whole = ct::terrain::buildNetwork(g, z, p, ad8, area, rule.threshold, rule.byArea);
    } else {
      whole = ct::terrain::buildNetwork(g, z, p, ad8, threshold);
    }
    // The outlet, put forward tile by tile and combined in reverse order.
    ct::terrain::OutletCandidate outlet;
    for (size_t t = tiles.count(); t-- > 0;) {
      const ct::terrain::TileBox b = tiles.box(t);
      std::vector<uint64_t> keys;
      for (int32_t c = b.col0; c < b.col0 + b.ncols; ++c)
        for (int32_t r = b.row0; r < b.row0 + b.nrows; ++r)
          keys.push_back(geographic ? area.units[g.index(c, r)] : static_cast<uint64_t>(std::max(0, ad8[g.index(c, r)])));
      outlet = ct::terrain::better(outlet, ct::terrain::largestOutletCandidate(g, b, haloOf(g, p, b), keys));
    }
    EXPECT_EQ(outlet.index, whole.outlet);
    if (whole.outlet < 0) continue;
    const std::vector<ChannelCell> list =
        gathered(g, z, p, ad8, geographic ? &area : nullptr, rule, static_cast<size_t>(whole.outlet), tiles);
    expectSameNetwork(whole, ct::terrain::buildNetwork(g, list, rule, whole.outlet));
  }
}

// snapOutlet's cell, put forward tile by tile, for points anywhere on and
// off the grid, radii of 0 to 6 cells, with and without the ring.
TEST(ChannelList, SnappedOutletOverTilesIsTheWholeGrids) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(1, 30)(rng),
                                               std::uniform_int_distribution<int>(1, 30)(rng), 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, 5, 0.3);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const ct::terrain::Cells<int32_t> ad8 = ct::terrain::contributingArea(g, p);
    const ct::terrain::Tiling tiles(g.ncols, g.nrows, std::uniform_int_distribution<int>(1, 7)(rng),
                                    std::uniform_int_distribution<int>(1, 5)(rng));
    std::uniform_real_distribution<double> xs(g.bndbox[0] - 20, g.bndbox[2] + 20), ys(g.bndbox[1] - 20, g.bndbox[3] + 20);
    for (int k = 0; k < 5; ++k) {
      const double x = xs(rng), y = ys(rng), radius = std::uniform_real_distribution<double>(0, 6)(rng);
      const bool ring = k % 2 == 1;
      ct::terrain::OutletCandidate best;
      for (size_t t = 0; t < tiles.count(); ++t) {
        const ct::terrain::TileBox b = tiles.box(t);
        std::vector<int32_t> box;
        for (int32_t c = b.col0; c < b.col0 + b.ncols; ++c)
          for (int32_t r = b.row0; r < b.row0 + b.nrows; ++r) box.push_back(ad8[g.index(c, r)]);
        best = ct::terrain::better(ct::terrain::snapCandidate(g, b, box, x, y, radius, ring), best);
      }
      EXPECT_EQ(best.index, ct::terrain::snapOutlet(g, ad8, x, y, radius, ring)) << x << " " << y << " " << radius;
    }
  }
}

TEST(ChannelList, RefusesAnOutletNotListed) {
  const GridGeometry g = ct::test::gridShape(4, 4, 1);
  const std::vector<ChannelCell> none;
  EXPECT_THROW(ct::terrain::buildNetwork(g, none, ChannelRule{1, false, false, 0}, 5), std::invalid_argument);
}

}  // namespace
