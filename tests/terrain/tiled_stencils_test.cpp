// The stencils tile by tile against the whole grid's steps: D8 directions,
// slopes and the edge-of-data test on seeded random DEMs (holes without
// data, flats left as code 0, raw and filled surfaces, square cells and
// cells in latitude and longitude), and the D-infinity flow of filled DEMs
// with their flats resolved, on tiles from one cell to the whole grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/fill.h"
#include "terrain/tiled_stencils.h"

namespace {

using ct::GridGeometry;
using ct::terrain::HaloIndex;
using ct::terrain::Tiling;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const char* kSphere =
    R"(GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// Bit for bit, so that a slope off in its last bit is caught.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A seed's DEM (square cells, or in latitude and longitude for a third of
// the seeds; whole levels, or nearly all distinct for a quarter), filled
// by level when asked, and the tile shapes to cut it into.
struct Drawn {
  GridGeometry g;
  std::vector<float> z;
  std::vector<std::pair<int32_t, int32_t>> shapes;
};

Drawn draw(uint32_t seed, bool fill) {
  std::mt19937 rng(seed);
  auto size = [&] { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, 30)(rng); };
  Drawn d;
  d.g = ct::test::gridShape(size(), size(), seed % 3 == 0 ? 0.01 : 10);
  if (seed % 3 == 0) {
    d.g.crs = kSphere;
    d.g.bndbox[0] = 20;
    d.g.bndbox[2] = 20 + d.g.ncols * 0.01;
    d.g.bndbox[3] = 60;
    d.g.bndbox[1] = 60 - d.g.nrows * 0.01;
  }
  d.z = ct::test::randomLevels(rng, d.g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
  if (fill) ct::terrain::fillDepressions(d.g, d.z, ct::terrain::Fill::Level);
  if (seed % 4 == 1)
    for (float& v : d.z)
      if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
  const int32_t cols = std::uniform_int_distribution<int32_t>(1, d.g.ncols)(rng);
  const int32_t rows = std::uniform_int_distribution<int32_t>(1, d.g.nrows)(rng);
  d.shapes = {{1, 1}, {7, 5}, {2, 3}, {cols, rows}, {d.g.ncols, d.g.nrows}};
  return d;
}

// f(tiling, halo) for every tile of every shape of d, up to the first
// failure.
template <class F>
void eachTile(const Drawn& d, F f) {
  for (const auto& [cols, rows] : d.shapes) {
    SCOPED_TRACE(std::to_string(d.g.ncols) + " x " + std::to_string(d.g.nrows) + " on tiles of " +
                 std::to_string(cols) + " x " + std::to_string(rows));
    const Tiling tiling(d.g.ncols, d.g.nrows, cols, rows);
    for (size_t t = 0; t < tiling.count() && !::testing::Test::HasFatalFailure(); ++t)
      f(tiling, HaloIndex{tiling.box(t)});
  }
}

TEST(TiledStencils, DirectionsSlopesAndEdgesMatchTheWholeGrid) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Drawn d = draw(seed, seed % 2 == 0);
    const GridGeometry& g = d.g;
    const std::vector<float>& z = d.z;
    const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
    const auto s = ct::terrain::slopes(g, z, p);
    eachTile(d, [&](const Tiling& tiling, const HaloIndex& at) {
      const std::vector<float> zt = ct::terrain::haloOf<float>(tiling, at.box, z, kNaN);
      std::vector<int16_t> pt(at.cells(), 99);
      ct::terrain::tileFlowDirections(g, at.box, zt, pt);
      // The slopes from the whole grid's codes in the halo, as the
      // neighbours would send them.
      std::vector<int16_t> ph = ct::terrain::haloOf<int16_t>(tiling, at.box, p, -1);
      std::vector<float> st(at.cells(), 99);
      ct::terrain::tileSlopes(g, at.box, zt, ph, st);
      for (int32_t c = 0; c < at.box.ncols; ++c)
        for (int32_t r = 0; r < at.box.nrows; ++r) {
          const size_t i = g.index(at.box.col0 + c, at.box.row0 + r), k = at.at(c, r);
          ASSERT_EQ(pt[k], p[i]) << "direction of cell " << i;
          ASSERT_TRUE(sameBits(st[k], s[i])) << "slope of cell " << i << ": " << st[k] << ", whole " << s[i];
          if (!std::isnan(z[i])) {
            ASSERT_EQ(ct::terrain::tileEdgeOfData(at.box, zt, c, r),
                      ct::terrain::isEdgeOfData(g, z, at.box.col0 + c, at.box.row0 + r, i))
                << "edge of data at cell " << i;
          }
        }
    });
  }
}

// Filled by the epsilon fill or by level with the flats resolved
// (routedBySeed), so that both kinds of surface and their codes reach it.
TEST(TiledStencils, DinfFlowMatchesTheWholeGrid) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Drawn d = draw(seed, false);
    const GridGeometry& g = d.g;
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, d.z);
    const ct::terrain::DinfFlow f = ct::terrain::dinfFlow(g, d.z, p);
    eachTile(d, [&](const Tiling& tiling, const HaloIndex& at) {
      ct::terrain::DinfFlow ft;
      ct::terrain::tileDinfFlow(g, at.box, ct::terrain::haloOf<float>(tiling, at.box, d.z, kNaN),
                                ct::terrain::haloOf<int16_t>(tiling, at.box, p, -1), ft);
      for (int32_t c = 0; c < at.box.ncols; ++c)
        for (int32_t r = 0; r < at.box.nrows; ++r) {
          const size_t i = g.index(at.box.col0 + c, at.box.row0 + r), k = at.at(c, r);
          ASSERT_EQ(ft.first[k], f.first[i]) << "first of cell " << i;
          ASSERT_EQ(ft.second[k], f.second[i]) << "second of cell " << i;
          ASSERT_TRUE(sameBits(ft.share[k], f.share[i])) << "share of cell " << i;
          ASSERT_TRUE(sameBits(ft.slope[k], f.slope[i])) << "slope of cell " << i;
        }
    });
  }
}

}  // namespace
