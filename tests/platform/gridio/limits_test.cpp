// The programs on GeoTIFFs under an address-space limit (setrlimit in the
// child), each run with a time limit: GDAL's decoding and compression threads
// that cannot all start must not leave a run waiting for them, and a raster
// whose header alone is too large for the memory is refused before its cells
// are allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <cpl_string.h>

#include "tests/platform/gridio/gdal_support.h"

namespace {

using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

// A tiled, compressed GeoTIFF of n x n cells of value v (cells of size 1,
// west edge 0, north edge n), sparse when asked: no block is written.
void writeRaster(const std::string& path, int n, GDALDataType type, int v, bool sparse) {
  char** options = nullptr;
  options = CSLSetNameValue(options, "TILED", "YES");
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  if (sparse) options = CSLSetNameValue(options, "SPARSE_OK", "YES");
  const ct::test::Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, type, options));
  CSLDestroy(options);
  ASSERT_TRUE(ds);
  double transform[6] = {0, 1, 0, static_cast<double>(n), 0, -1};
  ASSERT_EQ(GDALSetGeoTransform(ds.get(), transform), CE_None);
  if (sparse) return;
  std::vector<int32_t> row(static_cast<size_t>(n), v);
  for (int r = 0; r < n; ++r)
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Int32, 0, 0),
              CE_None);
}

void copyTinyNetwork(const TempDir& dir, const std::string& stem) {
  for (const char* file : {"tree.dat", "coord.dat"})
    writeFile(dir / (stem + file), readFile(ct::test::sourceDir() + "/examples/tiny/tiny" + file));
}

// wenlode on a 1024 x 1024 GeoTIFF of 16 blocks, read and written on GDAL's
// threads, under limits from below what GDAL itself takes to well above:
// each run ends within the time limit with the unlimited run's grid and
// console, or with one line and a non-zero status.
TEST(RasterLimits, ThreadsThatCannotStartLeaveNoRunWaiting) {
  if (ct::test::sanitizedBuild()) GTEST_SKIP() << "the sanitizer runtime does not run under an address space limit";
  TempDir dir;
  writeRaster(dir / "jp.tif", 1024, GDT_Int16, 7, false);
  copyTinyNetwork(dir, "j");
  const ct::test::LimitedRun unlimited = ct::test::runLimited("wenlode", {"j.tif", "1"}, dir.path(), 0);
  ASSERT_EQ(unlimited.status, 0) << unlimited.output;
  const std::string want = readFile(dir / "jw.tif");
  int completed = 0;
  for (uint64_t mb = 150; mb <= 1200; mb += 50) {
    std::remove((dir / "jw.tif").c_str());
    const ct::test::LimitedRun run = ct::test::runLimited("wenlode", {"j.tif", "1"}, dir.path(), mb << 20);
    SCOPED_TRACE("limit " + std::to_string(mb) + " MB, console:\n" + run.output);
    ASSERT_FALSE(run.timedOut);
    ASSERT_LT(run.status, 128) << "ended by a signal";
    EXPECT_EQ(run.output.find("CPLCreateJoinableThread"), std::string::npos);
    if (run.status == 0) {
      ++completed;
      EXPECT_EQ(run.output, unlimited.output);
      EXPECT_EQ(readFile(dir / "jw.tif"), want);
    } else {
      EXPECT_NE(ct::test::lastLineOf(run.output), "");
    }
  }
  EXPECT_GT(completed, 0) << "no run completed under a limit";
}

// A sparse GeoTIFF of 100000 x 100000 cells takes a few kilobytes on disk;
// its cells would take 10 to 40 GB. Under a 2 GB limit each program refuses
// it at its header, with its memory line.
TEST(RasterLimits, AHugeSparseRasterIsRefusedAtItsHeader) {
  if (ct::test::sanitizedBuild()) GTEST_SKIP() << "the sanitizer runtime does not run under an address space limit";
  TempDir dir;
  for (const char* name : {"hp.tif", "hsca.tif", "hslp.tif"}) writeRaster(dir / name, 100000, GDT_Byte, 0, true);
  copyTinyNetwork(dir, "h");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {"wenlode", {"h.tif", "1"}, "wenlode: the flow-direction grid 'hp\\.tif' needs about 45\\.0 GB \\(4\\.5 bytes"},
      {"netexport", {"h.tif", "-basins", "1", "-o", "h.gpkg"},
       "netexport: the flow-direction grid 'hp\\.tif' needs about 60\\.0 GB \\(6\\.0 bytes"},
      {"tamrick", {"h.tif"}, "tamrick: the run on 'hslp\\.tif' and 'hsca\\.tif' needs about 160\\.0 GB \\(16\\.0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const ct::test::LimitedRun run = ct::test::runLimited(c.program, c.args, dir.path(), uint64_t{2} << 30);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(std::regex_search(ct::test::lastLineOf(run.output), std::regex(std::string("^") + c.line))) << run.output;
  }
}

}  // namespace
