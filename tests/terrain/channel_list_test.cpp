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
    if (whole.outlet < 0) continue;
    const std::vector<ChannelCell> list =
        gathered(g, z, p, ad8, geographic ? &area : nullptr, rule, static_cast<size_t>(whole.outlet), tiles);
    expectSameNetwork(whole, ct::terrain::buildNetwork(g, list, rule, whole.outlet));
  }
}

TEST(ChannelList, RefusesAnOutletNotListed) {
  const GridGeometry g = ct::test::gridShape(4, 4, 1);
  const std::vector<ChannelCell> none;
  EXPECT_THROW(ct::terrain::buildNetwork(g, none, ChannelRule{1, false, false, 0}, 5), std::invalid_argument);
}

}  // namespace
