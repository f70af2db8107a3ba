// ASCII grids written band by band, as from tiles, are the bytes writeGrid
// writes of the whole grid; bands out of order are refused.
#include <gtest/gtest.h>

#include <random>

#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/support/grid_parts.h"
#include "tests/support/support.h"

namespace {

// Column and row counts come from the caller's generator, so a seed fixes the grid's shape, and
// whatever the caller draws afterwards continues the same sequence.
ct::GridGeometry shape(std::mt19937& rng) {
  ct::GridGeometry g;
  g.ncols = std::uniform_int_distribution<int>(1, 90)(rng);
  g.nrows = std::uniform_int_distribution<int>(1, 600)(rng);
  g.cellsize = 30;
  g.dx = g.dy = 30;
  // The box follows from the counts at 30 units a cell: 10 columns and 20 rows would put the far
  // corner at 500300, 4100600.
  g.bndbox[0] = 500000;
  g.bndbox[1] = 4100000;
  g.bndbox[2] = g.bndbox[0] + 30 * g.ncols;
  g.bndbox[3] = g.bndbox[1] + 30 * g.nrows;
  g.nodata = -1;
  g.filetype = GRID_ASCII;
  return g;
}

TEST(BandWriter, AsciiBandsAreTheWholeGridsBytes) {
  ct::test::TempDir dir;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ct::GridGeometry g = shape(rng);
    // Seeds 4, 8 and so on up to 28 carry a coordinate system; the .prj comparison below runs for
    // these.
    if (seed % 4 == 0) g.crs = "PROJCS[\"x\"]";
    ct::GridIO& io = ct::systemGridIO();
    // The three cell types share one geometry and the same two paths, but each draws its own cells
    // from the advancing generator.
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<int16_t>(rng, g), dir / "a.asc", dir / "b.asc");
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<int32_t>(rng, g), dir / "a.asc", dir / "b.asc");
    ct::test::expectBandsWriteTheWholeGrid(io, g, ct::test::randomCells<float>(rng, g), dir / "a.asc", dir / "b.asc");
    if (!g.crs.empty()) {
      EXPECT_EQ(ct::test::readFile(dir / "b.prj"), ct::test::readFile(dir / "a.prj"));
    }
  }
}

TEST(WindowRead, AsciiWindowsAreTheWholeGridsCells) {
  ct::test::TempDir dir;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ct::GridGeometry g = shape(rng);
    // Without a no-data value, cells beyond the edges hold NaN.
    if (seed % 2 == 0) g.nodata = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> cells = ct::test::randomCells<float>(rng, g);
    ct::writeGrid(dir / "w.asc", g, std::span<const float>(cells), ct::systemGridIO());
    // Windows are checked against the file just written, with the seed's generator passed on after
    // it has supplied the shape and cells.
    ct::test::expectWindowsOfTheWholeGrid(ct::systemGridIO(), dir / "w.asc", rng);
  }
}

TEST(BandWriter, RefusesBandsOutOfOrderAndAnUnfinishedGrid) {
  ct::test::TempDir dir;
  std::mt19937 rng(1);
  ct::GridGeometry g = shape(rng);
  // Set before the cells are allocated and the writer is opened, so both work from 600 rows.
  g.nrows = 600;
  const std::vector<float> cells(g.cells(), 1.0f);
  {
    // The inner scope destroys the writer before the file check, which therefore covers the
    // destructor as well as close().
    ct::BandWriter<float> out(dir / "x.asc", g, ct::systemGridIO());
    const int rows = out.bandRows();
    // This is the second band: if bandRows() were 64, it would start at row 64 with rows 0 to 63
    // never put.
    const std::vector<float> band = ct::test::bandOf(g, cells, rows, rows);
    EXPECT_THROW(out.put(rows, rows, std::span<const float>(band)), ct::Fatal);
    // The only put was refused, so the grid is still incomplete and close() has to throw too.
    EXPECT_THROW(out.close(), ct::Fatal);
  }
  // Nothing reaches the name unless the grid is whole.
  EXPECT_FALSE(ct::test::fileExists(dir / "x.asc"));
}

}  // namespace
