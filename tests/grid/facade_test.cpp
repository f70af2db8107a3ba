// Grid<T> with its geometry, and readGrid / writeGrid: the same grids as
// gridread and gridwrite, a failure thrown as the one Fatal with the line
// and status those functions print and return.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "grid/grid.h"
#include "tests/grid/fake_gridio.h"
#include "tests/support/grid_read.h"
#include "tests/support/grids.h"
#include "tests/support/support.h"

namespace {

using ct::test::FakeGrid;
using ct::test::FakeGridIO;
using ct::test::TempDir;

// A 3 x 2 grid, lower-left corner (100, 200), cells of 10.
const char* const kGrid =
    "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -1\n1 2 3\n4 -1 6\n";

template <class F>
ct::Fatal stopOf(F f) {
  try {
    f();
  } catch (const ct::Fatal& stop) {
    return stop;
  }
  ADD_FAILURE() << "no Fatal";
  return ct::Fatal("", -1);
}

TEST(GridGeometry, ColumnMajorIndexRingAndD8Neighbours) {
  // 4 columns, 3 rows: cell (c, r) is element c * 3 + r.
  const ct::GridGeometry g = ct::test::geometryOf(4, 3, 0, 30, 10);
  EXPECT_EQ(g.cells(), 12u);
  EXPECT_EQ(g.index(2, 1), 7u);
  EXPECT_EQ(g.column(7), 2);
  EXPECT_EQ(g.row(7), 1);
  EXPECT_FALSE(g.onRing(g.index(1, 1)));
  EXPECT_FALSE(g.onRing(g.index(2, 1)));
  for (auto [c, r] : {std::pair{0, 1}, {3, 1}, {1, 0}, {2, 2}}) EXPECT_TRUE(g.onRing(g.index(c, r))) << c << r;
  // From (1, 1): east (2, 1), north-east (2, 0), north (1, 0), north-west
  // (0, 0), west (0, 1), south-west (0, 2), south (1, 2), south-east (2, 2).
  const int want[9][2] = {{0, 0}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(ct::d8Neighbour(g, 1, 1, k), static_cast<int64_t>(g.index(want[k][0], want[k][1]))) << k;
    EXPECT_EQ(ct::d8Neighbour(g, g.index(1, 1), k), ct::d8Neighbour(g, 1, 1, k)) << k;
    // The neighbour at k drains back into the centre with the code kD8Inflow[k].
    const int back = ct::kD8Inflow[k];
    EXPECT_EQ(ct::kD8ColumnOffset[back], -ct::kD8ColumnOffset[k]) << k;
    EXPECT_EQ(ct::kD8RowOffset[back], -ct::kD8RowOffset[k]) << k;
  }
  // Off the grid: north of row 0, east of the last column.
  EXPECT_EQ(ct::d8Neighbour(g, 1, 0, 3), -1);
  EXPECT_EQ(ct::d8Neighbour(g, 3, 1, 1), -1);
}

TEST(GridFacade, ReadsWhatGridreadReads) {
  TempDir dir;
  const std::string path = dir / "g.asc";
  ct::test::writeFile(path, kGrid);
  const ct::Grid<int32_t> g = ct::readGrid<int32_t>(path);
  EXPECT_EQ(g.ncols(), 3);
  EXPECT_EQ(g.nrows(), 2);
  EXPECT_EQ(g.geometry.dx, 10.0f);
  EXPECT_EQ(g.geometry.dy, 10.0f);
  EXPECT_EQ(g.geometry.cellsize, 10.0);
  EXPECT_EQ(g.geometry.nodata, -1.0f);
  EXPECT_EQ(g.geometry.filetype, GRID_ASCII);
  const double box[4] = {100, 200, 130, 220};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.geometry.bndbox[i], box[i]) << i;
  // Column-major: column 0 holds 1 (north) and 4.
  EXPECT_EQ(ct::test::cellsOf(g), (std::vector<int32_t>{1, 4, 2, -1, 3, 6}));
  EXPECT_EQ(g.at(2, 1), 6);

  const ct::test::GridRead legacy = ct::test::readGrid(path, GRID_INT);
  ASSERT_EQ(legacy.status, 0);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 2; ++r) EXPECT_EQ(static_cast<int32_t*>(legacy.matrix.get()[c])[r], g.at(c, r));
}

TEST(GridFacade, NoNodataInTheHeaderLeavesNone) {
  TempDir dir;
  ct::test::writeFile(dir / "g.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n0\n");
  EXPECT_TRUE(std::isnan(ct::readGrid<float>(dir / "g.asc").geometry.nodata));
}

TEST(GridFacade, FailedReadsStopWithTheReadersLineAndStatus) {
  TempDir dir;
  // Blanks after the one value pass the size check, so the reader finds the end.
  ct::test::writeFile(dir / "short.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n7    \n");
  const std::string none = dir / "none.asc";
  const std::string cut = dir / "short.asc";
  const struct {
    std::string path;
    int status;
    std::string message;
  } files[] = {
      {none, 1, "\nERROR: Cannot open input file (" + none + ").\n"},
      {cut, 1, "\nERROR: Input file (" + cut + ") ends after 1 of 2 values.\n"},
  };
  for (const auto& f : files) {
    const ct::Fatal stop = stopOf([&] { ct::readGrid<int16_t>(f.path); });
    EXPECT_EQ(stop.status(), f.status) << f.path;
    EXPECT_EQ(std::string(stop.what()), f.message);
  }

  // A raster: the status of the step that failed.
  FakeGrid raster = FakeGrid::sized(1, 3, 2, 10, {100, 200, 130, 220});
  raster.cells.assign(6, 1);
  const struct {
    bool FakeGridIO::*fail;
    int status;
    const char* message;
  } steps[] = {
      {&FakeGridIO::failBounds, 1, "could not read bounding box of input grid"},
      {&FakeGridIO::failWindow, 2, "Could not set Window"},
  };
  for (const auto& s : steps) {
    FakeGridIO io;
    io.grids["dem"] = raster;
    io.*(s.fail) = true;
    const ct::Fatal stop = stopOf([&] { ct::readGrid<float>("dem", io); });
    EXPECT_EQ(stop.status(), s.status) << s.message;
    EXPECT_EQ(std::string(stop.what()), s.message);
  }
}

TEST(GridFacade, WritesWhatGridwriteWritesAndStopsOnFailure) {
  TempDir dir;
  ct::GridGeometry g = ct::test::geometryOf(3, 2, 100, 220, 10);
  g.nodata = -1;
  const ct::Grid<int32_t> grid = ct::test::gridOf(g, std::vector<int32_t>{1, 4, 2, 5, 3, 6});
  ct::writeGrid(dir / "g.asc", grid);
  EXPECT_EQ(ct::test::readFile(dir / "g.asc"),
            "ncols\t3\nnrows\t2\nxllcenter\t105.000000\nyllcenter\t205.000000\ncellsize\t10.000000\n"
            "nodata_value\t-1\n1 2 3 \n4 5 6 \n");
  // Cells held elsewhere give the same file.
  const std::vector<int32_t> cells{1, 4, 2, 5, 3, 6};
  ct::writeGrid(dir / "h.asc", g, std::span<const int32_t>(cells), ct::systemGridIO());
  EXPECT_EQ(ct::test::readFile(dir / "h.asc"), ct::test::readFile(dir / "g.asc"));

  const std::string bad = dir / "missing/g.asc";
  const ct::Fatal ascii = stopOf([&] { ct::writeGrid(bad, grid); });
  EXPECT_EQ(ascii.status(), 4);
  EXPECT_EQ(std::string(ascii.what()), "\nERROR: Cannot open output file (" + bad + ").\n");

  FakeGridIO io;
  io.failCreate = true;
  ct::GridGeometry raster = g;
  raster.filetype = GRID_ARCVIEW;
  const ct::Fatal layer = stopOf([&] { ct::writeGrid("out", ct::test::gridOf(raster, cells), io); });
  EXPECT_EQ(layer.status(), 5);
  EXPECT_EQ(std::string(layer.what()), "Could not cread output grid out");
}

TEST(GridFacade, GridreadHandsOverTheGridsOwnBlock) {
  // A grid read through the facade and released is the matalloc matrix the
  // exported functions take: one pointer per column into one block.
  TempDir dir;
  ct::test::writeFile(dir / "g.asc", kGrid);
  ct::Grid<int32_t> g = ct::readGrid<int32_t>(dir / "g.asc");
  const int32_t* block = g.data();
  ct::MatrixPtr matrix(g.release());
  EXPECT_EQ(g.data(), nullptr);
  EXPECT_EQ(matrix.get()[0], block);
  EXPECT_EQ(matrix.get()[2], block + 4);
}

}  // namespace
