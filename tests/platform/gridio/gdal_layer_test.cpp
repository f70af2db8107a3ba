// The GDAL raster layer, loaded as the plug-in: rasters in through gridread,
// GeoTIFFs out through gridwrite, each checked with GDAL's own API.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/platform/gridio/gdal_support.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

// Float grids read through the layer carry this value for missing cells whatever marker the file
// uses, so a GeoTIFF nodata of -32768 turns into -FLT_MAX, and the tests compare it exactly.
constexpr float kMissingFloat = -FLT_MAX;

using ct::test::Dataset;
using ct::test::plugin;

using ct::test::sameCrs;
using ct::test::wktOf;

// A raster made with GDAL itself: row-major values, top row first.
void makeRaster(const std::string& path, const char* driverName, GDALDataType type, int cols, int rows,
                const double transform[6], int epsg, const double* nodata, const std::vector<double>& values,
                int bands = 1) {
  // The ASSERT macros here return from this helper only, not from the test that called it. The
  // dataset closes when ds leaves scope, which flushes the file, so a test may open path as soon
  // as the call returns.
  GDALDriverH driver = GDALGetDriverByName(driverName);
  Dataset ds(GDALCreate(driver, path.c_str(), cols, rows, bands, type, nullptr));
  ASSERT_TRUE(ds);
  GDALSetGeoTransform(ds.get(), const_cast<double*>(transform));
  // An epsg of 0 leaves the raster without a coordinate system, just as a null nodata below leaves
  // the band without a marker.
  if (epsg) GDALSetProjection(ds.get(), wktOf(epsg).c_str());
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  if (nodata) GDALSetRasterNoDataValue(band, *nodata);
  // GDALRasterIO takes a non-const buffer even when writing, hence the copy.
  std::vector<double> copy = values;
  // The buffer type is Float64 whatever the band type, and GDAL converts on the way, so one list
  // of doubles serves Byte, Float32 and complex rasters. values must hold cols * rows entries.
  // Only band 1 is filled, as further bands exist just to be counted.
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, cols, rows, copy.data(), cols, rows, GDT_Float64, 0, 0), CE_None);
}

using Read = ct::test::GridRead;

void readGrid(const std::string& path, int datatype, Read& r) { ct::test::readGridWith(plugin(), path, datatype, r); }

int writeGrid(const std::string& path, const Read& r, int datatype, int filetype, std::string* output = nullptr) {
  // gtest allows one stdout capture at a time, so this one has to end before the function returns,
  // and a caller must not have its own capture open around the call.
  testing::internal::CaptureStdout();
  double box[4] = {r.bndbox[0], r.bndbox[1], r.bndbox[2], r.bndbox[3]};
  const int status = ct::gridWriteWith(plugin(), path.c_str(), r.matrix.get(), datatype, r.ncols, r.nrows, r.dx, r.dy, box,
                                       r.cellsize, r.nodata, filetype);
  const std::string out = testing::internal::GetCapturedStdout();
  if (output) *output = out;
  return status;
}

// 3 x 2 cells of 30 m, west edge 500000, north edge 4100060.
const double kTransform[6] = {500000, 30, 0, 4100060, 0, -30};

// The same setup call gives -1 in the probe run without a plug-in beside it, so a result of 0 or
// more means that the plug-in was loaded.
TEST(GdalLayer, PluginLoads) { EXPECT_GE(plugin().GridIOSetup(), 0); }

TEST(GdalLayer, FloatGeoTiffInAndOut) {
  ct::test::TempDir dir;
  const double nodata = -32768;
  makeRaster(dir / "dem.tif", "GTiff", GDT_Float32, 3, 2, kTransform, 32616, &nodata,
             {1.5, -32768, 2.25, 100, -3.7, 0});
  Read r;
  readGrid(dir / "dem.tif", GRID_FLOAT, r);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // The box runs west, south, east, north and follows from the transform: east is 500000 + 3 * 30
  // = 500090 and south is 4100060 - 2 * 30 = 4100000.
  ct::test::expectGeometry(r, {GRID_ARCVIEW, 3, 2, 30, {500000, 4100000, 500090, 4100060}});
  EXPECT_EQ(r.nodata, kMissingFloat);
  const float want[2][3] = {{1.5f, kMissingFloat, 2.25f}, {100, -3.7f, 0}};
  // The matrix is an array of columns while the file is row by row: file value row * 3 + c sits at
  // matrix[c][row], so -3.7, the fifth value, is column 1 of row 1.
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<float*>(r.matrix.get()[c])[row], want[row][c]);

  std::string out;
  ASSERT_EQ(writeGrid(dir / "demw.tif", r, GRID_FLOAT, GRID_ARCVIEW, &out), 0);
  EXPECT_EQ(out, "");
  Dataset ds(GDALOpen((dir / "demw.tif").c_str(), GA_ReadOnly));
  ASSERT_TRUE(ds);
  EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(ds.get())), "GTiff");
  // writeGrid passes no coordinate system, so the one expected here has to come from the raster
  // read before, not from the arguments. The read must therefore precede the write.
  EXPECT_TRUE(sameCrs(GDALGetProjectionRef(ds.get()), wktOf(32616)));
  double t[6];
  GDALGetGeoTransform(ds.get(), t);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], kTransform[i]) << i;
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  EXPECT_EQ(GDALGetRasterDataType(band), GDT_Float32);
  // GDAL returns a number even for a band with no nodata set, and only this flag tells the two
  // cases apart.
  int has = 0;
  EXPECT_EQ(GDALGetRasterNoDataValue(band, &has), double{kMissingFloat});
  EXPECT_TRUE(has);
  int bx, by;
  // An untiled GeoTIFF would report blocks as wide as the raster, here 3. A tiled one reports the
  // full tile size even when the raster is smaller than one tile.
  GDALGetBlockSize(band, &bx, &by);
  EXPECT_EQ(bx, 256);  // tiled
  EXPECT_EQ(by, 256);
  const char* compression = GDALGetMetadataItem(ds.get(), "COMPRESSION", "IMAGE_STRUCTURE");
  ASSERT_NE(compression, nullptr);
  EXPECT_STREQ(compression, "DEFLATE");
  float cells[6];
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 3, 2, cells, 3, 2, GDT_Float32, 0, 0), CE_None);
  const float stored[6] = {1.5f, kMissingFloat, 2.25f, 100, -3.7f, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells[i], stored[i]) << i;
}

TEST(GdalLayer, IntegerRasterBecomesAnIntegerLayer) {
  ct::test::TempDir dir;
  const double nodata = 255;
  makeRaster(dir / "p.tif", "GTiff", GDT_Byte, 3, 2, kTransform, 4326, &nodata, {1, 2, 255, 128, 64, 0});
  Read ints;
  readGrid(dir / "p.tif", GRID_INT, ints);
  ASSERT_EQ(ints.status, 0);
  EXPECT_EQ(ints.output, "");
  EXPECT_EQ(ints.nodata, -9999.0f);
  // Only the file's marker 255 changes, to the integer layer's -9999. The 128 must stay positive,
  // which shows that the bytes are taken as unsigned.
  const int32_t want[2][3] = {{1, 2, -9999}, {128, 64, 0}};
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<int32_t*>(ints.matrix.get()[c])[row], want[row][c]);

  Read floats;
  readGrid(dir / "p.tif", GRID_FLOAT, floats);
  ASSERT_EQ(floats.status, 0);
  // Reading integers as floats succeeds with status 0, but leaves this notice on the console.
  EXPECT_EQ(floats.output, dir / "p.tif" + " File contains integer data but was read as float\n");
  EXPECT_EQ(floats.nodata, kMissingFloat);
  EXPECT_EQ(static_cast<float*>(floats.matrix.get()[2])[0], kMissingFloat);

  // Written back in the narrowest type that holds 0 to 128 and a nodata.
  ASSERT_EQ(writeGrid(dir / "w.tif", ints, GRID_INT, GRID_ARCVIEW), 0);
  Dataset ds(GDALOpen((dir / "w.tif").c_str(), GA_ReadOnly));
  ASSERT_TRUE(ds);
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  EXPECT_EQ(GDALGetRasterDataType(band), GDT_Byte);
  int has = 0;
  // The grid's own marker -9999 does not fit in a byte, so the written file marks missing cells
  // with 255, a value clear of the data, which ends at 128. The stored cells thus equal those of
  // the source raster.
  EXPECT_EQ(GDALGetRasterNoDataValue(band, &has), 255.0);
  EXPECT_TRUE(sameCrs(GDALGetProjectionRef(ds.get()), wktOf(4326)));
  int32_t cells[6];
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 3, 2, cells, 3, 2, GDT_Int32, 0, 0), CE_None);
  const int32_t stored[6] = {1, 2, 255, 128, 64, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cells[i], stored[i]) << i;
}

TEST(GdalLayer, OverwrittenGeoTiffIsKeptAsBackup) {
  ct::test::TempDir dir;
  makeRaster(dir / "dem.tif", "GTiff", GDT_Float32, 3, 2, kTransform, 0, nullptr, {1, 2, 3, 4, 5, 6});
  Read r;
  readGrid(dir / "dem.tif", GRID_FLOAT, r);
  ASSERT_EQ(r.status, 0);
  const std::string out = dir / "out";
  ASSERT_EQ(writeGrid(out, r, GRID_FLOAT, GRID_ARCVIEW), 0);
  // The first write stored 1 in this cell. Changing it to 9 lets the file contents show which
  // write they come from.
  static_cast<float*>(r.matrix.get()[0])[0] = 9;
  // Round 0 moves the grid holding 1 to the _b name and writes 9. Round 1 finds a backup already
  // there and must replace it with the grid holding 9. Were the old backup kept, the check below
  // would read 1 from it.
  for (int round = 0; round < 2; ++round) {
    std::string messages;
    ASSERT_EQ(writeGrid(out, r, GRID_FLOAT, GRID_ARCVIEW, &messages), 0);
    EXPECT_EQ(messages, "Output grid " + out + " exists and will be overwritten.\nThe old grid is preserved as " +
                            out + "_b\n");
  }
  for (const std::string& name : {out, out + "_b"}) {
    Dataset ds(GDALOpen(name.c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds) << name;
    float first;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Read, 0, 0, 1, 1, &first, 1, 1, GDT_Float32, 0, 0), CE_None);
    EXPECT_EQ(first, 9.0f) << name;
  }
}

TEST(GdalLayer, RefusedRastersAreNotLayers) {
  ct::test::TempDir dir;
  // The third term makes x shift by 1 with each row, so the grid is not aligned with the axes.
  const double rotated[6] = {0, 30, 1, 60, 0, -30};
  const double oblong[6] = {0, 30, 0, 60, 0, -20};
  // A positive last term puts row 0 at y = 0 and the following rows further north, up to 60.
  const double southUp[6] = {0, 30, 0, 0, 0, 30};
  makeRaster(dir / "two.tif", "GTiff", GDT_Float32, 3, 2, kTransform, 0, nullptr, {1, 2, 3, 4, 5, 6}, 2);
  makeRaster(dir / "rot.tif", "GTiff", GDT_Float32, 3, 2, rotated, 0, nullptr, {1, 2, 3, 4, 5, 6});
  makeRaster(dir / "oblong.tif", "GTiff", GDT_Float32, 3, 2, oblong, 0, nullptr, {1, 2, 3, 4, 5, 6});
  makeRaster(dir / "south.tif", "GTiff", GDT_Float32, 3, 2, southUp, 0, nullptr, {1, 2, 3, 4, 5, 6});
  makeRaster(dir / "cpx.tif", "GTiff", GDT_CFloat32, 3, 2, kTransform, 0, nullptr, {1, 2, 3, 4, 5, 6});
  // This is a valid ASCII grid that GDAL has a driver for as well. The layer must still turn it
  // down, so that the grid module's own reader gets it.
  ct::test::writeFile(dir / "g.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
  ct::GridIO& io = plugin();
  // The loop below calls the layer directly rather than through readGrid, so setup and exit are
  // done by hand around it.
  ASSERT_GE(io.GridIOSetup(), 0);
  for (const char* name : {"two.tif", "rot.tif", "oblong.tif", "south.tif", "cpx.tif", "g.asc", "none.tif"}) {
    int cellType = 0;
    double cellSize = 0;
    EXPECT_LT(io.CellLayerOpen((dir / name).c_str(), 1, 1, &cellType, &cellSize), 0) << name;
  }
  io.GridIOExit();
  // The ASCII grid then comes in through the ASCII path.
  Read r;
  readGrid(dir / "g.asc", GRID_INT, r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.filetype, GRID_ASCII);
  EXPECT_EQ(static_cast<int32_t*>(r.matrix.get()[0])[0], 5);
}

TEST(GdalLayer, RefusedRastersAreReportedWithTheLayersReason) {
  ct::test::TempDir dir;
  const double oblong[6] = {0, 30, 0, 60, 0, -20};
  const double southUp[6] = {0, 30, 0, 0, 0, 30};
  makeRaster(dir / "rgb.tif", "GTiff", GDT_Byte, 3, 2, kTransform, 0, nullptr, {1, 2, 3, 4, 5, 6}, 3);
  makeRaster(dir / "oblong.tif", "GTiff", GDT_Float32, 3, 2, oblong, 0, nullptr, {1, 2, 3, 4, 5, 6});
  makeRaster(dir / "south.tif", "GTiff", GDT_Float32, 3, 2, southUp, 0, nullptr, {1, 2, 3, 4, 5, 6});
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"rgb.tif", "it has 3 bands, not one"},
      {"oblong.tif", "its cells are not square"},
      {"south.tif", "its rows do not run from north to south"},
  };
  for (const auto& c : cases) {
    // A fresh Read for each case keeps one refusal's output and matrix from showing up in the
    // next. The null matrix then proves that a refused raster leaves no cells behind.
    Read r;
    readGrid(dir / c.name, GRID_FLOAT, r);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, "\nERROR: Input grid (" + (dir / c.name) + ") cannot be read: " + c.reason + ".\n\n");
    EXPECT_EQ(r.matrix.get(), nullptr) << c.name;
  }
}

TEST(GdalLayer, AsciiDriverReadsOurAsciiGrids) {
  // Our ASCII files, read by GDAL's own ASCII grid driver, give the same
  // geometry, nodata and cells.
  const std::string dem = ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m.asc";
  if (!ct::test::fileExists(dem)) GTEST_SKIP() << "no " << dem;
  for (int datatype : {GRID_SHORT, GRID_INT, GRID_FLOAT}) {
    // The source is read as float for each datatype, and the integer grids are derived from it, so
    // all three runs start from the same elevations.
    Read r = ct::test::readGrid(dem, GRID_FLOAT);
    ASSERT_EQ(r.status, 0);
    // Integer copies of the elevations for the integer datatypes.
    void** m = r.matrix.get();
    if (datatype != GRID_FLOAT) {
      m = matalloc(r.ncols, r.nrows, datatype);
      for (int c = 0; c < r.ncols; ++c)
        for (int row = 0; row < r.nrows; ++row) {
          // The cast cuts toward zero, so 254.9 becomes 254. The check further down compares with
          // these cut values, not with the elevations.
          const int v = static_cast<int>(static_cast<float*>(r.matrix.get()[c])[row]);
          if (datatype == GRID_SHORT) static_cast<int16_t*>(m[c])[row] = static_cast<int16_t>(v);
          else static_cast<int32_t*>(m[c])[row] = v;
        }
    }
    ct::test::TempDir dir;
    const std::string path = dir / "out.asc";
    testing::internal::CaptureStdout();
    ASSERT_EQ(gridwrite(path.c_str(), m, datatype, r.ncols, r.nrows, r.dx, r.dy, r.bndbox, r.cellsize, r.nodata,
                        GRID_ASCII),
              0);
    testing::internal::GetCapturedStdout();
    Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds);
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(ds.get())), "AAIGrid");
    EXPECT_EQ(GDALGetRasterXSize(ds.get()), r.ncols);
    EXPECT_EQ(GDALGetRasterYSize(ds.get()), r.nrows);
    double t[6];
    GDALGetGeoTransform(ds.get(), t);
    // The edges get a tolerance because they pass through text, and the north edge is worked out
    // by GDAL from the lower-left corner plus the rows times the cell size.
    EXPECT_NEAR(t[0], r.bndbox[0], 1e-6);
    EXPECT_NEAR(t[3], r.bndbox[3], 1e-6);
    EXPECT_EQ(t[1], r.cellsize);
    EXPECT_EQ(t[5], -r.cellsize);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    int has = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(band, &has), -9999.0);
    // The cast comes before the product, so the cell count is computed in size_t and cannot
    // overflow int.
    std::vector<double> cells(static_cast<size_t>(r.ncols) * r.nrows);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, r.ncols, r.nrows, cells.data(), r.ncols, r.nrows, GDT_Float64, 0, 0),
              CE_None);
    for (int row = 0; row < r.nrows; ++row)
      for (int c = 0; c < r.ncols; ++c) {
        // One branch is float, so the whole conditional is float and integers pass through it too.
        // That is exact for whole numbers up to 16777216.
        const double want = datatype == GRID_SHORT ? static_cast<int16_t*>(m[c])[row]
                            : datatype == GRID_INT ? static_cast<int32_t*>(m[c])[row]
                                                   : static_cast<float*>(m[c])[row];
        // The file holds six significant digits of each float.
        char text[32];
        // Printing and parsing again applies the file's rounding to the expected value: 123.4567
        // becomes 123.457. Comparing with the unrounded float would fail on such cells.
        std::snprintf(text, sizeof text, "%g", want);
        const double written = datatype == GRID_FLOAT ? std::strtof(text, nullptr) : want;
        ASSERT_EQ(static_cast<float>(cells[size_t(row) * r.ncols + c]), static_cast<float>(written))
            << datatype << " " << row << " " << c;
      }
    // m is either r's own matrix, which r releases, or the integer copy allocated above, which is
    // freed here. Without the test a float run would free r's matrix twice.
    if (m != r.matrix.get()) ct::freeMatrix(m);
  }
}

TEST(GdalLayer, PluginIsFoundBesideTheProgramOnly) {
  const std::string probe = ct::test::binDir() + "/gridio_probe";
  ct::test::TempDir cwd;
  // The working directory is an empty folder, so the 0 can only come from a search relative to the
  // program's own location.
  const ct::test::RunResult beside = ct::test::runProgram("gridio_probe", {}, cwd.path());
  EXPECT_EQ(beside.output, "0\n");
  // A copy in a folder without the plug-in falls back to the ASCII path.
  ct::test::TempDir alone;
  std::filesystem::copy_file(probe, alone / "gridio_probe");
  std::filesystem::permissions(alone / "gridio_probe", std::filesystem::perms::owner_all);
  const std::string command = alone / "gridio_probe";
  std::FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[16] = {0};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  pclose(p);
  // fgets keeps the line end, so it is part of the expected text.
  EXPECT_STREQ(line, "-1\n");
}

TEST(GdalLayer, ProgramsDoNotLinkGdal) {
  int checked = 0;
  for (const char* name : {"pellor", "quonder", "kelvane", "dorvish", "tamrick", "wenlode", "gridio_probe"}) {
    const std::string program = ct::test::binDir() + "/" + name;
    // Programs that were not built are skipped, and the count checked at the end keeps the test
    // from passing with nothing examined.
    if (!ct::test::fileExists(program)) continue;
    ++checked;
    // ldd also lists the libraries that other libraries pull in, so an indirect link to GDAL fails
    // the test as well.
    std::FILE* p = popen(("ldd " + program).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string libs;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) libs += buf;
    pclose(p);
    EXPECT_EQ(libs.find("libgdal"), std::string::npos) << name << ":\n" << libs;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
