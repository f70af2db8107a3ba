// demnet on a raster DEM, through a raster layer in memory: the three grids
// come back as rasters (not ASCII files), integer codes and areas, float
// slopes, cells without data marked missing; the network files as text.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "common/fatal.h"
#include "tests/grid/fake_gridio.h"
#include "tests/support/support.h"
#include "tools/demnet/demnet.h"

namespace {

using ct::test::FakeGrid;
using ct::test::FakeGridIO;

// The V-shaped valley of the step tests, z = 10 |c - 3| + 5 - r, as a float
// raster of 1-unit cells with its lower-left corner at (0, 0); the cell of
// column 0, row 0 is missing when asked.
FakeGrid valley(bool missingCorner) {
  FakeGrid g = FakeGrid::sized(2, 7, 6, 1, {0, 0, 7, 6});
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) {
      const float v = (missingCorner && r == 0 && c == 0) ? FakeGridIO::kMissingFloat
                                                          : static_cast<float>(10 * std::abs(c - 3) + 5 - r);
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      g.cells.push_back(bits);
    }
  return g;
}

TEST(DemnetRaster, GridsComeBackInTheFormOfTheDem) {
  ct::test::TempDir dir;
  const std::string dem = dir / "v.tif";
  ct::test::writeFile(dem, "");  // the name must exist; the layer serves the cells
  FakeGridIO io;
  io.grids[dem] = valley(false);
  std::ostringstream console;
  ct::demnet::run(ct::demnet::Settings{dem, "10", ""}, console, io);

  ASSERT_TRUE(io.grids.count(dir / "vp.tif"));
  ASSERT_TRUE(io.grids.count(dir / "vad8.tif"));
  ASSERT_TRUE(io.grids.count(dir / "vsd8.tif"));
  EXPECT_FALSE(ct::test::fileExists(dir / "vp.tif"));  // not written as an ASCII grid
  const FakeGrid &p = io.grids[dir / "vp.tif"], &ad8 = io.grids[dir / "vad8.tif"], &sd8 = io.grids[dir / "vsd8.tif"];
  EXPECT_EQ(p.cellType, 1);
  EXPECT_EQ(ad8.cellType, 2);  // float, as tamrick reads it: every count below 2^24 is exact
  EXPECT_EQ(sd8.cellType, 2);
  for (const FakeGrid* g : {&p, &ad8, &sd8}) {
    EXPECT_EQ(g->cols, 7);
    EXPECT_EQ(g->rows, 6);
    EXPECT_EQ(g->box[0], 0);
    EXPECT_EQ(g->box[3], 6);
  }
  const int codes[7] = {1, 1, 1, 7, 5, 5, 5};
  const int sides[7] = {1, 2, 3, 0, 3, 2, 1};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) {
      EXPECT_EQ(p.intAt(r, c), codes[c]);
      EXPECT_EQ(ad8.floatAt(r, c), c == 3 ? 7 * (r + 1) : sides[c]);
      EXPECT_FLOAT_EQ(sd8.floatAt(r, c), c != 3 ? 10.0f : r < 5 ? 1.0f : 0.0f);
    }
  EXPECT_EQ(ct::test::readFile(dir / "vtree.dat"), "      0      0      3     -1     -1     -1      1\n");
}

TEST(DemnetRaster, CellsWithoutDataAreMissingInEveryGrid) {
  ct::test::TempDir dir;
  const std::string dem = dir / "v.tif";
  ct::test::writeFile(dem, "");
  FakeGridIO io;
  io.grids[dem] = valley(true);
  std::ostringstream console;
  ct::demnet::run(ct::demnet::Settings{dem, "10", ""}, console, io);
  EXPECT_EQ(io.grids[dir / "vp.tif"].intAt(0, 0), ct::kGridIOMissingInt);
  EXPECT_EQ(io.grids[dir / "vad8.tif"].floatAt(0, 0), FakeGridIO::kMissingFloat);
  EXPECT_EQ(io.grids[dir / "vsd8.tif"].floatAt(0, 0), FakeGridIO::kMissingFloat);
  // Its neighbour on the edge loses the one cell that drained into it.
  EXPECT_EQ(io.grids[dir / "vad8.tif"].floatAt(0, 1), 1);
}

// Float only where each count is exact in one and the grid is a raster: an
// ASCII grid's integer text is exact at every size.
TEST(DemnetRaster, AreaGridIsFloatWhereExact) {
  ct::GridGeometry raster;
  raster.filetype = GRID_ARCVIEW;
  ct::GridGeometry ascii;
  ascii.filetype = GRID_ASCII;
  const std::vector<int32_t> small{-1, 1, (1 << 24) - 1}, large{1, 1 << 24};
  EXPECT_TRUE(ct::demnet::areaAsFloat(raster, small));
  EXPECT_FALSE(ct::demnet::areaAsFloat(raster, large));
  EXPECT_FALSE(ct::demnet::areaAsFloat(ascii, small));
  EXPECT_EQ(static_cast<float>((1 << 24) + 1), static_cast<float>(1 << 24));  // where float stops being exact

  ct::test::TempDir dir;
  FakeGridIO io;
  raster.ncols = 2;
  raster.nrows = 1;
  raster.cellsize = 1;
  raster.dx = raster.dy = 1;
  raster.bndbox[2] = 2;
  raster.bndbox[3] = 1;
  raster.nodata = -1;
  ct::demnet::writeAreaGrid(dir / "a.tif", raster, std::vector<int32_t>{3, 1 << 24}, io);
  EXPECT_EQ(io.grids[dir / "a.tif"].cellType, 1);
  EXPECT_EQ(io.grids[dir / "a.tif"].intAt(0, 1), 1 << 24);
  ct::demnet::writeAreaGrid(dir / "b.tif", raster, std::vector<int32_t>{3, (1 << 24) - 1}, io);
  EXPECT_EQ(io.grids[dir / "b.tif"].cellType, 2);
  EXPECT_EQ(io.grids[dir / "b.tif"].floatAt(0, 1), (1 << 24) - 1);
}

}  // namespace

namespace {

// A name that is no file: the layer's reason when it refuses the name (a
// driver prefix, say), demnet's own line when it gives none.
TEST(DemnetRaster, ANameThatIsNoFileGetsTheLayersReason) {
  struct Case {
    std::string refusal, message;
  };
  const Case cases[] = {
      {"driver-prefixed and virtual-file names are not opened",
       "\nERROR: Input grid (MEM:::PIXELS=2) cannot be read: driver-prefixed and virtual-file names are not opened.\n"},
      {"", "demnet: cannot open the DEM 'MEM:::PIXELS=2': no such file"},
  };
  for (const Case& k : cases) {
    FakeGridIO io;
    io.refusal = k.refusal;
    std::ostringstream console;
    try {
      ct::demnet::run(ct::demnet::Settings{"MEM:::PIXELS=2", "10", ""}, console, io);
      ADD_FAILURE() << "no refusal";
    } catch (const ct::Fatal& e) {
      EXPECT_EQ(e.what(), k.message);
      EXPECT_EQ(e.status(), 1);
    }
  }
}

}  // namespace
