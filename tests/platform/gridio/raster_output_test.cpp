// GeoTIFFs written through the plug-in appear whole or not at all: a write
// that is killed, starved of disk or stopped by a bad input leaves no file
// under the grid's name and the earlier grid under its backup name, and two
// writers of one name leave one whole result. Integer grids are stored in
// the narrowest type that holds them.
#include <gdal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/platform/gridio/gdal_support.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::temporariesIn;

using ct::test::Dataset;
using ct::test::plugin;

// Runs a shell line; the exit status, or 128 + the signal that ended it.
int shell(const std::string& line) {
  const int st = std::system(("sh -c '" + line + "'").c_str());
  if (st == -1 || !WIFEXITED(st)) return -1;
  // sh reports a child ended by a signal as 128 + the signal.
  return WEXITSTATUS(st);
}

std::string writer(const std::string& out, int cols, int rows, int seed) {
  return ct::test::binDir() + "/raster_write " + out + " " + std::to_string(cols) + " " + std::to_string(rows) + " " +
         std::to_string(seed);
}

// The cells of a raster as GDAL reads them, or none when it does not open.
std::vector<float> cellsOf(const std::string& path) {
  Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
  if (!ds) return {};
  const int cols = GDALGetRasterXSize(ds.get()), rows = GDALGetRasterYSize(ds.get());
  std::vector<float> cells(static_cast<size_t>(cols) * rows);
  if (GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Read, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float32,
                   0, 0) != CE_None)
    return {};
  return cells;
}

// A folder holding out.tif, written by a whole run; its bytes.
std::string earlierGrid(const TempDir& dir) {
  EXPECT_EQ(shell("cd " + dir.path() + " && " + writer("out.tif", 300, 200, 1) + " >/dev/null"), 0);
  return readFile(dir / "out.tif");
}

// What every stopped write must leave: the earlier grid, byte for byte, under
// the backup name and nothing under the name; at most temporaries (killed
// runs cannot remove theirs), named after the grid.
void expectStoppedWrite(const TempDir& dir, const std::string& earlier, bool temporariesAllowed, const char* what) {
  EXPECT_FALSE(fileExists(dir / "out.tif")) << what;
  EXPECT_EQ(readFile(dir / "out.tif_b"), earlier) << what;
  for (const std::string& name : temporariesIn(dir.path())) {
    EXPECT_TRUE(temporariesAllowed) << what << ": " << name;
    EXPECT_EQ(name.rfind(".out.tif.tmp-", 0), 0u) << name;
  }
}

TEST(RasterOutput, KilledWriteLeavesNothingUnderTheName) {
  // Past 256 KiB of file the system ends the process with SIGXFSZ, in the
  // middle of its blocks and without a chance to clean up.
  TempDir dir;
  const std::string earlier = earlierGrid(dir);
  EXPECT_EQ(shell("cd " + dir.path() + " && ulimit -f 512 && " + writer("out.tif", 2000, 2000, 2) + " >/dev/null"),
            128 + SIGXFSZ);
  expectStoppedWrite(dir, earlier, true, "file size limit");
  EXPECT_FALSE(temporariesIn(dir.path()).empty());
}

TEST(RasterOutput, SigkillInTheMiddleLeavesNothingUnderTheName) {
  TempDir dir;
  const std::string earlier = earlierGrid(dir);
  // Killed as soon as the temporary holds a few blocks of 36 MB of cells.
  const int status = shell("cd " + dir.path() + " && { " + writer("out.tif", 3000, 3000, 2) +
                           " >/dev/null & pid=$!; i=0; until [ -n \"$(find . -name \".out.tif.tmp-*\" -size +200k)\" ] || "
                           "[ $i -gt 1000 ]; do sleep 0.01; i=$((i + 1)); done; kill -9 $pid; wait $pid; }");
  ASSERT_EQ(status, 128 + SIGKILL);
  expectStoppedWrite(dir, earlier, true, "SIGKILL");
}

TEST(RasterOutput, FullDiskLeavesNoTemporary) {
  TempDir dir;
  const std::string earlier = earlierGrid(dir);
  // The writes beyond the limit fail (EFBIG) as on a full disk.
  const std::string out = dir / "messages";
  EXPECT_EQ(shell("cd " + dir.path() + " && trap \"\" XFSZ && ulimit -f 512 && " + writer("out.tif", 2000, 2000, 2) +
                  " >messages"),
            5);
  const std::string messages = readFile(out);
  EXPECT_EQ(messages.rfind("Output grid out.tif exists and will be overwritten.\n"
                           "The old grid is preserved as out.tif_b\nCould not write ",
                           0),
            0u)
      << messages;
  std::filesystem::remove(out);
  expectStoppedWrite(dir, earlier, false, "full disk");
}

TEST(RasterOutput, InputErrorFoundAfterCreateLeavesNoTemporary) {
  TempDir dir;
  const std::string earlier = earlierGrid(dir);
  // A 2 x 2 matrix for a box of 3 x 2 cells is found out once the layer exists.
  void** m = matalloc(2, 2, GRID_FLOAT);
  double box[4] = {100, 200, 130, 220};
  testing::internal::CaptureStdout();
  const int status =
      ct::gridWriteWith(plugin(), (dir / "out.tif").c_str(), m, GRID_FLOAT, 2, 2, 10, 10, box, 10, -9999, GRID_ARCVIEW);
  const std::string messages = testing::internal::GetCapturedStdout();
  ct::freeMatrix(m);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(messages, "Output grid " + (dir / "out.tif") + " exists and will be overwritten.\nThe old grid is preserved as " +
                          (dir / "out.tif") + "_b\nCould not set Window\n");
  expectStoppedWrite(dir, earlier, false, "bad window");
}

TEST(RasterOutput, TwoWritersOfOneNameLeaveOneWholeResult) {
  TempDir dir;
  ASSERT_EQ(shell("cd " + dir.path() + " && " + writer("a.tif", 1200, 1200, 3) + " && " +
                  writer("b.tif", 1200, 1200, 4)),
            0);
  const std::vector<float> a = cellsOf(dir / "a.tif"), b = cellsOf(dir / "b.tif");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  for (int round = 0; round < 4; ++round) {
    shell("cd " + dir.path() + " && { " + writer("out.tif", 1200, 1200, 3) + " >/dev/null & " +
          writer("out.tif", 1200, 1200, 4) + " >/dev/null & wait; }");
    const std::vector<float> out = cellsOf(dir / "out.tif");
    EXPECT_TRUE(out == a || out == b) << round;
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << round;
  }
}

TEST(RasterOutput, TemporaryIsNamedAfterTheGrid) {
  // Seen while the layer is open: a hidden name beside the grid, with the
  // extension kept; nothing under the name itself.
  TempDir dir;
  ct::GridIO& io = plugin();
  ASSERT_GE(io.GridIOSetup(), 0);
  const double box[4] = {0, 0, 30, 20};
  const int layer = io.CellLayerCreate((dir / "w.tif").c_str(), 3, 1, 2, 10, box);
  ASSERT_GE(layer, 0);
  const std::vector<std::string> temps = temporariesIn(dir.path());
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].rfind(".w.tif.tmp-", 0), 0u) << temps[0];
  EXPECT_EQ(temps[0].size(), std::string(".w.tif.tmp-XXXXXX.tif").size()) << temps[0];
  EXPECT_FALSE(fileExists(dir / "w.tif"));
  // Closed before every row was stored, the layer is no grid.
  EXPECT_LT(io.CellLyrClose(layer), 0);
  EXPECT_EQ(io.CellLyrDelete((dir / "w.tif").c_str()), 0);
  EXPECT_FALSE(fileExists(dir / "w.tif"));
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
  io.GridIOExit();
}

TEST(RasterOutput, ValueRangeSetsTheCellsTheRowsComeIn) {
  // A 3 x 2 integer layer told its range takes rows of that many bytes a
  // cell, missing cells as the stored nodata, and stores them as they are:
  // row 0 holds lo, hi and a missing cell, row 1 lo three times.
  const struct {
    int32_t lo, hi;
    int width;
    int32_t missing;
  } cases[] = {
      {1, 8, 1, 255},
      {-300, 300, 2, -32768},
      {0, 65534, 2, 65535},
      {0, 70000, 4, -2147483647},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ct::GridIO& io = plugin();
    ASSERT_GE(io.GridIOSetup(), 0);
    const double box[4] = {0, 0, 30, 20};
    const int layer = io.CellLayerCreate((dir / "w.tif").c_str(), 3, 1, 1, 10, box);
    ASSERT_GE(layer, 0);
    double adjusted[4];
    ASSERT_EQ(io.AccessWindowSet(box, 10, adjusted), 0);
    int32_t missing = 0;
    ASSERT_EQ(io.CellLyrValueRange(layer, c.lo, c.hi, &missing), c.width) << c.lo << " " << c.hi;
    EXPECT_EQ(missing, c.missing) << c.lo << " " << c.hi;
    const int32_t cells[6] = {c.lo, c.hi, c.missing, c.lo, c.lo, c.lo};
    // Each cell the low bits of its value.
    std::vector<unsigned char> rows(6 * static_cast<size_t>(c.width));
    for (int i = 0; i < 6; ++i) {
      const uint8_t byte = static_cast<uint8_t>(cells[i]);
      const uint16_t half = static_cast<uint16_t>(cells[i]);
      const void* cell = c.width == 1 ? static_cast<const void*>(&byte)
                         : c.width == 2 ? static_cast<const void*>(&half) : static_cast<const void*>(&cells[i]);
      std::memcpy(rows.data() + i * c.width, cell, static_cast<size_t>(c.width));
    }
    ASSERT_EQ(io.PutWindowRows(layer, 0, 2, rows.data()), 0);
    // Once a row is stored the type stays.
    EXPECT_EQ(io.CellLyrValueRange(layer, c.lo, c.hi, &missing), -1);
    ASSERT_EQ(io.CellLyrClose(layer), 0);
    io.GridIOExit();
    const std::vector<float> got = cellsOf(dir / "w.tif");
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], static_cast<float>(cells[i])) << c.lo << " " << i;
  }
  // A float layer keeps its 4-byte floats.
  TempDir dir;
  ct::GridIO& io = plugin();
  ASSERT_GE(io.GridIOSetup(), 0);
  const double box[4] = {0, 0, 30, 20};
  const int layer = io.CellLayerCreate((dir / "f.tif").c_str(), 3, 1, 2, 10, box);
  ASSERT_GE(layer, 0);
  int32_t missing = 0;
  EXPECT_EQ(io.CellLyrValueRange(layer, 1, 8, &missing), -1);
  io.CellLyrClose(layer);
  io.CellLyrDelete((dir / "f.tif").c_str());
  io.GridIOExit();
}

TEST(RasterOutput, IntegerGridsTakeTheNarrowestTypeThatHoldsThem) {
  // Two cells of the grid hold lo and hi, one is nodata (-1), the rest 0 or lo.
  const struct {
    int32_t lo, hi;
    GDALDataType type;
    double nodata;
  } cases[] = {
      {1, 8, GDT_Byte, 255},           {0, 254, GDT_Byte, 255},        {0, 255, GDT_Int16, -32768},
      {-2, 8, GDT_Int16, -32768},      {-32767, 32767, GDT_Int16, -32768}, {0, 65534, GDT_UInt16, 65535},
      {0, 65535, GDT_Int32, -2147483647}, {-32768, 0, GDT_Int32, -2147483647},
      {-1, -1, GDT_Byte, 255},  // nodata only
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "w.tif";
    void** m = matalloc(3, 2, GRID_INT);
    const int32_t cells[6] = {c.lo, c.hi, -1, c.lo, c.lo == -1 ? -1 : c.lo, c.hi};
    for (int i = 0; i < 6; ++i) static_cast<int32_t*>(m[i % 3])[i / 3] = cells[i];
    double box[4] = {0, 0, 30, 20};
    testing::internal::CaptureStdout();
    ASSERT_EQ(ct::gridWriteWith(plugin(), path.c_str(), m, GRID_INT, 3, 2, 10, 10, box, 10, -1, GRID_ARCVIEW), 0);
    testing::internal::GetCapturedStdout();
    {
      Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
      ASSERT_TRUE(ds);
      GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
      EXPECT_EQ(GDALGetRasterDataType(band), c.type) << c.lo << " " << c.hi;
      EXPECT_EQ(GDALGetRasterNoDataValue(band, nullptr), c.nodata) << c.lo << " " << c.hi;
    }
    ct::test::GridRead r;
    ct::test::readGridWith(plugin(), path, GRID_INT, r);
    ASSERT_EQ(r.status, 0);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(static_cast<int32_t*>(r.matrix.get()[i % 3])[i / 3], cells[i] == -1 ? -9999 : cells[i])
          << c.lo << " " << c.hi << " " << i;
    ct::freeMatrix(m);
  }
}

}  // namespace
