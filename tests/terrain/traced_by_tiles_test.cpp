// The network traced with the D8 area worked tile by tile against
// traceNetwork's on the whole area, on seeded random DEMs: the same records
// and text, or the same message for a request the grid cannot meet;
// projected and in latitude and longitude, by cells and by area, with and
// without an outlet, on tiles down to one cell.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

#include "common/fatal.h"
#include "terrain/derive.h"
#include "tests/terrain/grids.h"

namespace {

using ct::GridGeometry;
using ct::terrain::Network;
using ct::terrain::NetworkRequest;

// The network, or the message it stopped with.
using Traced = std::variant<Network, std::string>;

template <class Trace>
Traced traced(Trace trace) {
  try {
    return trace();
  } catch (const ct::Fatal& e) {
    return std::string(e.what());
  }
}

void expectSame(const Traced& whole, const Traced& tiled) {
  ASSERT_EQ(whole.index(), tiled.index()) << (whole.index() == 1 ? std::get<1>(whole) : std::get<1>(tiled));
  if (whole.index() == 1) {
    EXPECT_EQ(std::get<1>(tiled), std::get<1>(whole));
    return;
  }
  const Network &a = std::get<0>(whole), &b = std::get<0>(tiled);
  EXPECT_EQ(b.outlet, a.outlet);
  EXPECT_EQ(b.basinCells, a.basinCells);
  EXPECT_EQ(b.sources, a.sources);
  ASSERT_EQ(b.links.size(), a.links.size());
  ASSERT_EQ(b.points.size(), a.points.size());
  const ct::terrain::NetworkText ta = ct::terrain::networkText(a), tb = ct::terrain::networkText(b);
  EXPECT_EQ(tb.tree, ta.tree);
  EXPECT_EQ(tb.coord, ta.coord);
}

std::string text(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", v);
  return t;
}

TEST(TracedByTiles, IsTraceNetworksNetworkAndMessages) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(1, 40)(rng),
                                         std::uniform_int_distribution<int>(1, 40)(rng), 30);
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
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(2, 40)(rng), 0.2);
    for (float& v : z)
      if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 3)(rng);
    ct::terrain::D8Routing d8;
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    d8.p.assign(p.begin(), p.end());
    d8.ad8 = ct::terrain::contributingArea(g, d8.p);

    // Thresholds of 1 cell (channel cells everywhere: the whole area after
    // all) to more than the largest basin (the message).
    NetworkRequest request;
    const double cells = std::uniform_int_distribution<int>(1, 60)(rng);
    request.byArea = seed % 4 < 2;
    request.given = !request.byArea ? cells : geographic ? cells * 111000.0 * 55000.0 * 1e-6 : cells * 900.0;
    request.givenText = text(request.given);
    // An outlet on half the seeds, anywhere near the grid, some outside it.
    if (seed % 2 == 0) {
      const double margin = 3 * g.cellsize;
      request.outletGiven = true;
      request.outletAt[0] = std::uniform_real_distribution<double>(g.bndbox[0] - margin, g.bndbox[2] + margin)(rng);
      request.outletAt[1] = std::uniform_real_distribution<double>(g.bndbox[1] - margin, g.bndbox[3] + margin)(rng);
      request.outletText[0] = text(request.outletAt[0]);
      request.outletText[1] = text(request.outletAt[1]);
      request.snap = std::uniform_int_distribution<int>(0, 4)(rng);
      request.snapText = text(request.snap);
    }
    const int32_t tile = std::uniform_int_distribution<int>(1, 12)(rng);
    const size_t threads = std::uniform_int_distribution<int>(1, 4)(rng);
    ct::Context ctx;
    ctx.threads = threads;
    const Traced whole = traced([&] { return ct::terrain::traceNetwork(g, z, d8, request, "dem.tif"); });
    const Traced tiled =
        traced([&] { return ct::terrain::traceNetworkByTiles(g, z, d8.p, request, "dem.tif", tile, ctx); });
    expectSame(whole, tiled);
  }
}

}  // namespace
