// The D8 stencils tile by tile against the whole grid's steps: directions,
// slopes and the edge-of-data test on seeded random DEMs (holes without
// data, flats left as code 0, raw and filled surfaces, square cells and
// cells in latitude and longitude), tiles from one cell to the whole grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/fill.h"
#include "terrain/tiled_d8.h"

namespace {

using ct::GridGeometry;
using ct::terrain::HaloIndex;
using ct::terrain::Tiling;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const char* kSphere =
    R"(GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// Bit for bit, so that a slope off in its last bit is caught.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TiledD8, DirectionsSlopesAndEdgesMatchTheWholeGrid) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto size = [&] { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, 30)(rng); };
    GridGeometry g = ct::test::gridShape(size(), size(), seed % 3 == 0 ? 0.01 : 10);
    if (seed % 3 == 0) {
      g.crs = kSphere;
      g.bndbox[0] = 20;
      g.bndbox[2] = 20 + g.ncols * 0.01;
      g.bndbox[3] = 60;
      g.bndbox[1] = 60 - g.nrows * 0.01;
    }
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
    if (seed % 2 == 0) ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
    if (seed % 4 == 1)
      for (float& v : z)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
    const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
    const auto s = ct::terrain::slopes(g, z, p);
    const int32_t drawnCols = std::uniform_int_distribution<int32_t>(1, g.ncols)(rng);
    const int32_t drawnRows = std::uniform_int_distribution<int32_t>(1, g.nrows)(rng);
    const int32_t shapes[][2] = {{1, 1}, {7, 5}, {2, 3}, {drawnCols, drawnRows}, {g.ncols, g.nrows}};
    for (const auto& [cols, rows] : shapes) {
      SCOPED_TRACE(std::to_string(g.ncols) + " x " + std::to_string(g.nrows) + " on tiles of " +
                   std::to_string(cols) + " x " + std::to_string(rows));
      const Tiling tiling(g.ncols, g.nrows, cols, rows);
      for (size_t t = 0; t < tiling.count(); ++t) {
        const HaloIndex at{tiling.box(t)};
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
      }
    }
  }
}

}  // namespace
