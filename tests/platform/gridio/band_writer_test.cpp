// GeoTIFFs written band by band through the plug-in, as from tiles, are the
// bytes writeGrid writes of the whole grid, integer cells in the same
// narrow type.
#include <gtest/gtest.h>

#include <random>

#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/platform/gridio/gdal_support.h"
#include "tests/support/grid_parts.h"
#include "tests/support/support.h"

namespace {

// Random grids, reproducible from their seed, go through the plug-in in parts and as a whole, and
// the two must agree. One test writes bands for three cell types; the other writes a float grid
// once and reads windows of it. Each seed draws the grid's size first, then its cells, from one
// generator, so changing the order of draws changes the data.
TEST(BandWriter, RasterBandsAreTheWholeGridsBytes) {
  ct::test::TempDir dir;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ct::GridGeometry g;
    g.ncols = std::uniform_int_distribution<int>(1, 300)(rng);
    g.nrows = std::uniform_int_distribution<int>(1, 700)(rng);
    g.cellsize = g.dx = g.dy = 30;
    g.bndbox[0] = 500000;
    g.bndbox[1] = 4100000;
    // The box must match size times cell: 300 columns end at 509000, and 700 rows reach 4121000.
    g.bndbox[2] = g.bndbox[0] + 30 * g.ncols;
    g.bndbox[3] = g.bndbox[1] + 30 * g.nrows;
    g.nodata = -1;
    g.filetype = GRID_ARCVIEW;
    g.crs = ct::test::wktOf(32616);
    ct::GridIO& io = ct::test::plugin();
    // The three calls reuse both paths, so each one replaces the files of the call before.
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<int16_t>(rng, g), dir / "a.tif", dir / "b.tif");
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<int32_t>(rng, g), dir / "a.tif", dir / "b.tif");
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<float>(rng, g), dir / "a.tif", dir / "b.tif");
  }
}

TEST(WindowRead, RasterWindowsAreTheWholeGridsCells) {
  ct::test::TempDir dir;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ct::GridGeometry g;
    g.ncols = std::uniform_int_distribution<int>(1, 200)(rng);
    g.nrows = std::uniform_int_distribution<int>(1, 300)(rng);
    g.cellsize = g.dx = g.dy = 0.000833333333333;
    g.bndbox[0] = -84.41375;
    g.bndbox[1] = 36.44625;
    // Derived from the rounded cell size, so that box and cell size describe the same extent.
    g.bndbox[2] = g.bndbox[0] + g.cellsize * g.ncols;
    g.bndbox[3] = g.bndbox[1] + g.cellsize * g.nrows;
    g.nodata = -9999;
    g.filetype = GRID_ARCVIEW;
    g.crs = ct::test::wktOf(4326);
    const std::vector<float> cells = ct::test::randomCells<float>(rng, g);
    ct::writeGrid(dir / "w.tif", g, std::span<const float>(cells), ct::test::plugin());
    // The helper gets the path and not the cells, so the file just written is its reference; the
    // generator carries on from the cell draws.
    ct::test::expectWindowsOfTheWholeGrid(ct::test::plugin(), dir / "w.tif", rng);
  }
}

}  // namespace
