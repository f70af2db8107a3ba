// gridread and gridwrite on rasters, through a raster layer in memory: the
// conversions, the warnings, the backup, and every failing step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "tests/grid/fake_gridio.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

using ct::test::FakeGrid;
using ct::test::FakeGridIO;

// Drives the raster side of gridread and gridwrite with a fake layer that holds its grids by name,
// keeps a log of calls and fails on request. Read tests store a grid, fetch it through readWith
// and look at single cells with the cell helper; write tests build a matrix with matrixOf, send it
// through writeWith and then look at the grid the layer holds. The flags that make a step fail
// must be set before the call. Log order matters as much as the cells, because it shows that
// sessions are closed and backups made in time. Expected tables are row-major, while the matrices
// are arrays of column pointers.
constexpr int32_t kMissingInt = -2147483647;
constexpr float kMissingFloat = FakeGridIO::kMissingFloat;

// A 3 x 2 grid of 10-unit cells with its lower-left corner at (100, 200).
FakeGrid intGrid(std::vector<int32_t> rowMajor) {
  // Cell type 1 is the integer layer and 2 the float one. The box runs left, bottom, right, top:
  // 100 + 3 * 10 = 130 and 200 + 2 * 10 = 220.
  FakeGrid g = FakeGrid::sized(1, 3, 2, 10, {100, 200, 130, 220});
  // Cells are kept as 32 raw bits whatever their type. The cast preserves the pattern of a
  // negative number, so -7 is stored as 0xFFFFFFF9.
  for (int32_t v : rowMajor) g.cells.push_back(static_cast<uint32_t>(v));
  return g;
}

// Takes the geometry from intGrid with an empty cell list, then switches the type and appends its
// own cells, so both kinds of grid cover the same box.
FakeGrid floatGrid(std::vector<float> rowMajor) {
  FakeGrid g = intGrid({});
  g.cellType = 2;
  for (float v : rowMajor) {
    uint32_t b;
    // Copies the bits, not the value: 1.0f must be stored as 0x3F800000, where a cast would store
    // the integer 1.
    std::memcpy(&b, &v, 4);
    g.cells.push_back(b);
  }
  return g;
}

using Read = ct::test::GridRead;

void readWith(FakeGridIO& io, const std::string& name, int datatype, Read& r) {
  ct::test::readGridWith(io, name, datatype, r);
}

// Picks the column pointer first, then the row within it. T has to be the element type of the
// datatype that was read, since the void pointer carries none: int32_t on a matrix of shorts would
// join two neighbouring rows into one number.
template <class T>
T cell(const Read& r, int row, int col) {
  return static_cast<T*>(r.matrix.get()[col])[row];
}

TEST(RasterRead, FloatLayerReadAsIntegers) {
  FakeGridIO io;
  // Holds two kinds of cell without a usable number, the layer's missing value and a NaN, beside
  // fractions of both signs and one value too large for a short.
  io.grids["dem"] = floatGrid({-3.7f, kMissingFloat, 2.9f, 70000.5f, -0.5f, NAN});
  for (int datatype : {GRID_SHORT, GRID_INT}) {
    Read r;
    readWith(io, "dem", datatype, r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "dem File contains Float data but was read as Integer\n");
    ct::test::expectGeometry(r, {GRID_ARCVIEW, 3, 2, 10, {100, 200, 130, 220}});
    // Must be the same number that the missing cells were given, or a caller comparing cells with
    // it would take them for data.
    EXPECT_EQ(r.nodata, -9999.0f);
    // Truncated toward zero; 70000 keeps its low 16 bits as a short
    // (70000 - 65536); a cell without a number counts as missing.
    const int32_t want[2][3] = {{-3, -9999, 2}, {datatype == GRID_SHORT ? 4464 : 70000, 0, -9999}};
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < 3; ++c) {
        const int32_t got = datatype == GRID_SHORT ? cell<int16_t>(r, row, c) : cell<int32_t>(r, row, c);
        EXPECT_EQ(got, want[row][c]) << datatype << " " << row << " " << c;
      }
  }
  // A read that succeeds has to end the layer session too; FailingSteps below checks this for
  // reads that fail.
  EXPECT_EQ(io.log.back(), "GridIOExit");
}

TEST(RasterRead, IntegerLayerReadAsFloats) {
  FakeGridIO io;
  // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold; it comes back as
  // 16777216.
  io.grids["p"] = intGrid({1, kMissingInt, -7, 16777217, 0, 128});
  Read r;
  readWith(io, "p", GRID_FLOAT, r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "p File contains integer data but was read as float\n");
  EXPECT_EQ(r.nodata, kMissingFloat);
  // The missing integer has to be recognised before the conversion. Converted as a number it would
  // become -2147483648.0f and pass for data.
  const float want[2][3] = {{1, kMissingFloat, -7}, {16777216.0f, 0, 128}};
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cell<float>(r, row, c), want[row][c]);
}

TEST(RasterRead, IntegerLayerReadAsIntegersReportsNodataMinus9999) {
  FakeGridIO io;
  io.grids["p"] = intGrid({kMissingInt, 65537, -32769, 32767, -5, 2147483647});
  Read shorts, ints;
  readWith(io, "p", GRID_SHORT, shorts);
  readWith(io, "p", GRID_INT, ints);
  for (const Read* r : {&shorts, &ints}) {
    ASSERT_EQ(r->status, 0);
    EXPECT_EQ(r->output, "");
    EXPECT_EQ(r->nodata, -9999.0f);
  }
  // What the low 16 bits hold: 65537 - 65536 = 1, -32769 + 65536 = 32767, and 2147483647 ends in
  // 0xFFFF, which is -1. The missing integer ends in 0x0001 and would turn into 1, so it has to be
  // replaced before it is narrowed.
  const int32_t wantShort[2][3] = {{-9999, 1, 32767}, {32767, -5, -1}};
  const int32_t wantInt[2][3] = {{-9999, 65537, -32769}, {32767, -5, 2147483647}};
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(cell<int16_t>(shorts, row, c), wantShort[row][c]);
      EXPECT_EQ(cell<int32_t>(ints, row, c), wantInt[row][c]);
    }
}

// With the types equal there is no message, and the missing value stays as the layer stores it
// instead of becoming -9999 as in the integer reads.
TEST(RasterRead, FloatLayerReadAsFloatsKeepsItsMissingFloat) {
  FakeGridIO io;
  io.grids["slp"] = floatGrid({0.5f, kMissingFloat, -1, 2, 3, 4});
  Read r;
  readWith(io, "slp", GRID_FLOAT, r);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.nodata, kMissingFloat);
  EXPECT_EQ(cell<float>(r, 0, 1), kMissingFloat);
  EXPECT_EQ(cell<float>(r, 1, 2), 4.0f);
}

TEST(RasterRead, FailingSteps) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // function pointer.
    void (*arrange)(FakeGridIO&);
    // Differs by step: 2 for the window, 1 for the bounds and for a row.
    int status;
    const char* output;
  } cases[] = {
      {"bounds", [](FakeGridIO& io) { io.failBounds = true; }, 1,
       "dem File contains Float data but was read as Integer\ncould not read bounding box of input grid\n"},
      {"window", [](FakeGridIO& io) { io.failWindow = true; }, 2,
       "dem File contains Float data but was read as Integer\nCould not set Window\n"},
      {"row", [](FakeGridIO& io) { io.failGetRow = 1; }, 1,
       "dem File contains Float data but was read as Integer\nCould not read row 1 of input grid dem\n"},
  };
  for (const Case& c : cases) {
    FakeGridIO io;
    io.grids["dem"] = floatGrid({1, 2, 3, 4, 5, 6});
    c.arrange(io);
    Read r;
    readWith(io, "dem", GRID_INT, r);
    EXPECT_EQ(r.status, c.status) << c.what;
    // The float warning opens each expected text, so the type has to be looked at before the
    // bounds, the window and the rows.
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.filetype, GRID_ARCVIEW) << c.what;  // set before the failure
    // Guards the index below, since size() - 2 would wrap around on a log with fewer than two
    // entries.
    ASSERT_GE(io.log.size(), 2u);
    // Close comes before exit even after a failure; a new early return in the reader has to keep
    // both calls in this order.
    EXPECT_EQ(io.log[io.log.size() - 2], "CellLyrClose 0") << c.what;
    EXPECT_EQ(io.log.back(), "GridIOExit") << c.what;
  }
}

TEST(RasterRead, AsciiGridsNeverReachTheLayer) {
  ct::test::TempDir dir;
  const std::string path = dir / "g.asc";
  for (const char* first : {"ncols 1\nnrows 1", "NODATA_value -1\nNROWS 1\nNCOLS 1"}) {
    ct::test::writeFile(path, std::string(first) + "\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
    FakeGridIO io;
    // The layer is given a grid of the same name, so the empty log shows that the file's own text
    // settled the type, not a refusal by the layer.
    io.grids[path] = FakeGrid{};
    Read r;
    readWith(io, path, GRID_INT, r);
    ASSERT_EQ(r.status, 0) << first << r.output;
    EXPECT_EQ(r.filetype, GRID_ASCII) << first;
    EXPECT_EQ(cell<int32_t>(r, 0, 0), 5) << first;
    EXPECT_EQ(io.log, std::vector<std::string>{}) << first;
  }
  // A keyword in another case mixture marks the file as an ASCII grid too,
  // whose reader then finds no ncols.
  ct::test::writeFile(path, "Ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
  FakeGridIO io;
  Read r;
  readWith(io, path, GRID_INT, r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "\nERROR: No ncols in the header of input file (" + path + ").\n\n");
  EXPECT_EQ(io.log, std::vector<std::string>{});
}

TEST(RasterRead, NamesTheLayerRefusesAreReadAsAsciiGrids) {
  ct::test::TempDir dir;
  const std::string path = dir / "g.txt";
  // The first word is no header keyword, so the file is not marked as an ASCII grid and its name
  // goes to the layer first.
  ct::test::writeFile(path, "grid 1\n5\n");
  for (bool setupFails : {true, false}) {
    FakeGridIO io;
    io.failSetup = setupFails;
    Read r;
    readWith(io, path, GRID_INT, r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.filetype, GRID_ASCII);
    EXPECT_EQ(r.output, "\nERROR: No ncols in the header of input file (" + path + ").\n\n");
    // GridIOExit belongs to a setup that succeeded. After a failed setup the log stops there;
    // after a refused open the session still has to be ended.
    const std::vector<std::string> calls =
        setupFails ? std::vector<std::string>{"GridIOSetup"}
                   : std::vector<std::string>{"GridIOSetup", "CellLayerOpen " + path + " 1 1", "GridIOExit"};
    EXPECT_EQ(io.log, calls);
  }
}

TEST(RasterRead, ARasterTheLayerRefusesIsReportedWithItsReason) {
  FakeGridIO io;
  // A stated reason stops the read. Without one, as in the test above, the ASCII reader would run
  // and its complaint about ncols would hide the real cause.
  io.refusal = "it has 3 bands, not one";
  Read r;
  readWith(io, "rgb.tif", GRID_FLOAT, r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "\nERROR: Input grid (rgb.tif) cannot be read: it has 3 bands, not one.\n\n");
  EXPECT_EQ(r.matrix.get(), nullptr);
}

// Writes a matrix that must have 3 columns and 2 rows, because size and box are fixed here.
// Callers must not capture stdout themselves around this call, as gtest allows one capture at a
// time.
int writeWith(FakeGridIO& io, const std::string& name, void** m, int datatype, float nodata, std::string& output) {
  double box[4] = {100, 200, 130, 220};
  testing::internal::CaptureStdout();
  const int status = ct::gridWriteWith(io, name.c_str(), m, datatype, 3, 2, 10, 10, box, 10, nodata, GRID_ARCVIEW);
  output = testing::internal::GetCapturedStdout();
  return status;
}

// Spreads row-major values over the column pointers from matalloc. T must fit datatype, and six
// values are needed, the last index being 1 * 3 + 2 = 5. The caller releases the result with
// ct::freeMatrix.
template <class T>
void** matrixOf(std::vector<T> rowMajor, int datatype) {
  void** m = matalloc(3, 2, datatype);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) static_cast<T*>(m[c])[r] = rowMajor[size_t(r) * 3 + c];
  return m;
}

TEST(RasterWrite, IntegerLayerMarksCellsEqualToTruncatedNodata) {
  for (int datatype : {GRID_SHORT, GRID_INT}) {
    FakeGridIO io;
    void** m = datatype == GRID_SHORT ? matrixOf<int16_t>({-1, 2, -2, 0, -1, -32768}, datatype)
                                      : matrixOf<int32_t>({-1, 2, -2, 0, -1, -32768}, datatype);
    std::string out;
    ASSERT_EQ(writeWith(io, "w", m, datatype, -1.5f, out), 0);
    EXPECT_EQ(out, "");
    const FakeGrid& g = io.grids.at("w");
    EXPECT_EQ(g.cellType, 1);
    // The no-data value -1.5 is cut to -1 before the comparison, so both -1 cells become missing
    // and -2 stays. Rounding down would have marked -2 instead.
    const int32_t want[6] = {kMissingInt, 2, -2, 0, kMissingInt, -32768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.intAt(i / 3, i % 3), want[i]) << datatype << " " << i;
    // The window is cleared before the layer is created and set after it. Writing the rows leaves
    // no entry in the log.
    const std::vector<std::string> calls = {"GridIOSetup", "AccessWindowClear", "CellLyrExists w",
                                            "CellLayerCreate w 3 1 1", "AccessWindowSet", "CellLyrClose 0",
                                            "GridIOExit"};
    EXPECT_EQ(io.log, calls);
    ct::freeMatrix(m);
  }
}

TEST(RasterWrite, FloatLayerMarksCellsEqualToNodata) {
  FakeGridIO io;
  void** m = matrixOf<float>({-9999, 1.25f, -9999.5f, 0, -9999, 3}, GRID_FLOAT);
  std::string out;
  ASSERT_EQ(writeWith(io, "w", m, GRID_FLOAT, -9999, out), 0);
  const FakeGrid& g = io.grids.at("w");
  EXPECT_EQ(g.cellType, 2);
  // Floats are compared without truncation: -9999.5 stays a value here, though the integer rule
  // would have cut it to -9999 and marked it.
  const float want[6] = {kMissingFloat, 1.25f, -9999.5f, 0, kMissingFloat, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.floatAt(i / 3, i % 3), want[i]) << i;
  ct::freeMatrix(m);
}

TEST(RasterWrite, ExistingGridIsKeptAsBackup) {
  for (bool olderBackup : {false, true}) {
    FakeGridIO io;
    io.grids["w"] = intGrid({1, 1, 1, 1, 1, 1});
    // The older backup holds 2 and the current grid 1, so the check on w_b further down tells
    // which of them survived.
    if (olderBackup) io.grids["w_b"] = intGrid({2, 2, 2, 2, 2, 2});
    void** m = matrixOf<int32_t>({7, 7, 7, 7, 7, 7}, GRID_INT);
    std::string out;
    ASSERT_EQ(writeWith(io, "w", m, GRID_INT, -1, out), 0);
    EXPECT_EQ(out, "Output grid w exists and will be overwritten.\nThe old grid is preserved as w_b\n");
    EXPECT_EQ(io.grids.at("w_b").intAt(0, 0), 1);
    EXPECT_EQ(io.grids.at("w").intAt(1, 2), 7);
    std::vector<std::string> calls = {"GridIOSetup", "AccessWindowClear", "CellLyrExists w", "CellLyrExists w_b"};
    // An older backup has to go before the rename, which needs the name w_b to be free.
    if (olderBackup) calls.push_back("GridDelete w_b");
    // The rename must precede the deletion of w; the other way round there would be no old grid
    // left to keep.
    for (const char* c : {"GridRename w w_b", "GridDelete w", "CellLayerCreate w 3 1 1", "AccessWindowSet",
                          "CellLyrClose 0", "GridIOExit"})
      calls.push_back(c);
    EXPECT_EQ(io.log, calls);
    ct::freeMatrix(m);
  }
}

TEST(RasterWrite, FailingSteps) {
  struct Case {
    const char* what;
    void (*arrange)(FakeGridIO&);
    const char* output;
    bool deleted;  // the new layer removed again
  } cases[] = {
      {"create", [](FakeGridIO& io) { io.failCreate = true; }, "Could not cread output grid w\n", false},
      {"window", [](FakeGridIO& io) { io.failWindow = true; }, "Could not set Window\n", true},
      {"row", [](FakeGridIO& io) { io.failPutRow = 1; }, "Could not write row 1 of output grid w\n", true},
      {"close", [](FakeGridIO& io) { io.failClose = true; }, "Could not write output grid w\n", true},
  };
  for (const Case& c : cases) {
    FakeGridIO io;
    c.arrange(io);
    void** m = matrixOf<float>({1, 2, 3, 4, 5, 6}, GRID_FLOAT);
    std::string out;
    EXPECT_EQ(writeWith(io, "w", m, GRID_FLOAT, -9999, out), 5) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
    // No partly written grid may stay under the output name, whichever step failed.
    EXPECT_EQ(io.grids.count("w"), 0u) << c.what;
    // A failed create leaves nothing to remove, so a delete is expected just for the steps that
    // come after it.
    const bool sawDelete = std::find(io.log.begin(), io.log.end(), "CellLyrDelete w") != io.log.end();
    EXPECT_EQ(sawDelete, c.deleted) << c.what;
    EXPECT_EQ(io.log.back(), "GridIOExit") << c.what;
    ct::freeMatrix(m);
  }
}

TEST(RasterWrite, WindowOfAnotherSizeThanTheMatrixIsRefused) {
  // The box holds 3 x 2 cells of 10; a matrix of 2 x 2 would be read past
  // its rows.
  FakeGridIO io;
  void** m = matalloc(2, 2, GRID_FLOAT);
  double box[4] = {100, 200, 130, 220};
  testing::internal::CaptureStdout();
  const int status = ct::gridWriteWith(io, "w", m, GRID_FLOAT, 2, 2, 10, 10, box, 10, -9999, GRID_ARCVIEW);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not set Window\n");
  EXPECT_EQ(status, 5);
  EXPECT_EQ(io.grids.count("w"), 0u);
  ct::freeMatrix(m);
}

TEST(RasterWrite, FailedCreateLeavesTheOldGridAsBackup) {
  FakeGridIO io;
  io.grids["w"] = intGrid({1, 1, 1, 1, 1, 1});
  io.failCreate = true;
  void** m = matrixOf<int32_t>({7, 7, 7, 7, 7, 7}, GRID_INT);
  std::string out;
  EXPECT_EQ(writeWith(io, "w", m, GRID_INT, -1, out), 5);
  EXPECT_EQ(out,
            "Output grid w exists and will be overwritten.\nThe old grid is preserved as w_b\n"
            "Could not cread output grid w\n");
  // The rename is already done when the create fails and is not undone: nothing is left under w,
  // and the old cells are found under w_b.
  EXPECT_EQ(io.grids.count("w"), 0u);
  EXPECT_EQ(io.grids.at("w_b").intAt(0, 0), 1);
  ct::freeMatrix(m);
}

TEST(RasterWrite, FailedRenameKeepsTheOldGrid) {
  FakeGridIO io;
  io.grids["w"] = intGrid({1, 1, 1, 1, 1, 1});
  io.failRename = true;
  void** m = matrixOf<int32_t>({7, 7, 7, 7, 7, 7}, GRID_INT);
  std::string out;
  EXPECT_EQ(writeWith(io, "w", m, GRID_INT, -1, out), 5);
  // The two lines about overwriting are absent, so they may be printed only once the rename has
  // worked.
  EXPECT_EQ(out, "Could not preserve the existing output grid w as w_b\n");
  EXPECT_EQ(io.grids.at("w").intAt(0, 0), 1);
  ct::freeMatrix(m);
}

TEST(RasterWrite, ReadWriteRoundTrip) {
  FakeGridIO io;
  io.grids["dem"] = floatGrid({1.5f, kMissingFloat, -2.25f, 100, 0, 7});
  Read r;
  readWith(io, "dem", GRID_FLOAT, r);
  ASSERT_EQ(r.status, 0);
  testing::internal::CaptureStdout();
  // Hands the reader's geometry, no-data value and file type straight on, so the type set by the
  // read is what directs this write to the layer.
  ASSERT_EQ(ct::gridWriteWith(io, "out", r.matrix.get(), GRID_FLOAT, r.ncols, r.nrows, r.dx, r.dy, r.bndbox, r.cellsize,
                              r.nodata, r.filetype),
            0);
  testing::internal::GetCapturedStdout();
  // Compares raw bits, so the missing cell must come out with the very pattern it went in with.
  EXPECT_EQ(io.grids.at("out").cells, io.grids.at("dem").cells);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(io.grids.at("out").box[i], io.grids.at("dem").box[i]);
}

}  // namespace
