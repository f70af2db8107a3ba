// The plug-in's block path against its row path: on random rasters of every
// cell type GDAL gives (tiled and striped, with and without nodata, nodata
// values that no cell or only NaN can equal), gridread through blocks gives
// the very cells it gives through rows, for every datatype; gridwrite
// through blocks stores the values that it stores through rows, in the
// narrowest type that holds them; and a copy keeps values and CRS.
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/platform/gridio/gdal_support.h"
#include "tests/support/grid_read.h"
#include "tests/support/rows_only.h"
#include "tests/support/support.h"

namespace {

using ct::test::Dataset;
using ct::test::plugin;

using ct::test::RowsOnly;

// Tests that two ways of moving cells through one plug-in agree. Each test holds the plug-in
// itself and a RowsOnly wrapper around it, gives both the same work and compares the results. For
// reading, makeRaster writes a random GeoTIFF with GDAL alone and the two reads must match bit for
// bit. For writing, one matrix goes to two files, and storedValues reads both back so that values
// are compared, not file bytes. Generators start from fixed seeds, so a failure repeats.
struct CellType {
  GDALDataType type;
  double lo, hi;  // the values drawn
  // Integral types have their draws rounded and get lo and hi forced into some cells; the others
  // get NaN instead.
  bool integral;
};

// Ranges reach past what the datatypes hold, so that clamping, truncation
// and the low 16 bits are all exercised.
const CellType kTypes[] = {
    {GDT_Byte, 0, 255, true},
    {GDT_UInt16, 0, 65535, true},
    {GDT_Int16, -32768, 32767, true},
    {GDT_UInt32, 0, 4294967295.0, true},
    {GDT_Int32, -2147483648.0, 2147483647.0, true},
    {GDT_Float32, -1e6, 1e6, false},
    {GDT_Float64, -1e10, 1e10, false},
};

// A random raster of cols x rows; a quarter of its cells nodata when it has
// one (a random value, or *nodataValue as GDAL stores it in the cells), a
// few NaN in float rasters.
void makeRaster(const std::string& path, const CellType& t, int cols, int rows, bool tiled, bool nodata,
                std::mt19937& rng, const double* nodataValue = nullptr) {
  char** options = nullptr;
  if (tiled) {
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "64");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "32");
  } else {
    options = CSLSetNameValue(options, "ROWSPERSTRIP", "3");
  }
  Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, rows, 1, t.type, options));
  CSLDestroy(options);
  ASSERT_TRUE(ds);
  double transform[6] = {1000, 5, 0, 2000, 0, -5};
  GDALSetGeoTransform(ds.get(), transform);
  std::uniform_real_distribution<double> value(t.lo, t.hi);
  std::uniform_int_distribution<int> kind(0, 15);
  const double drawn = t.integral ? std::round(value(rng)) : value(rng);
  const double missing = nodataValue ? *nodataValue : drawn;
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  if (nodata && nodataValue) GDALSetRasterNoDataValue(band, missing);
  else if (nodata) GDALSetRasterNoDataValue(band, t.type == GDT_Float32 ? double(float(missing)) : missing);
  std::vector<double> cells(static_cast<size_t>(cols) * rows);
  for (double& v : cells) {
    const int k = kind(rng);
    v = t.integral ? std::round(value(rng)) : value(rng);
    if (nodata && k < 4) v = missing;
    if (!t.integral && k == 15) v = std::numeric_limits<double>::quiet_NaN();
    if (t.integral && k == 14) v = t.lo;
    if (t.integral && k == 13) v = t.hi;
  }
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float64, 0, 0), CE_None);
}

size_t cellBytes(int datatype) { return datatype == GRID_SHORT ? 2 : 4; }

// gridread of path through blocks and through rows gives the same output,
// nodata and cells, for every datatype.
void expectReadsAlike(const std::string& path, int cols, int rows, const std::string& what) {
  RowsOnly byRowsOnly(plugin());
  for (int datatype : {GRID_SHORT, GRID_INT, GRID_FLOAT}) {
    const std::string which = what + " datatype " + std::to_string(datatype);
    ct::test::GridRead byBlocks, byRows;
    ct::test::readGridWith(plugin(), path, datatype, byBlocks);
    ct::test::readGridWith(byRowsOnly, path, datatype, byRows);
    ASSERT_EQ(byBlocks.status, 0) << which << byBlocks.output;
    ASSERT_EQ(byRows.status, 0) << which;
    EXPECT_EQ(byBlocks.output, byRows.output) << which;
    ASSERT_EQ(byBlocks.ncols, cols);
    ASSERT_EQ(byBlocks.nrows, rows);
    EXPECT_EQ(std::memcmp(&byBlocks.nodata, &byRows.nodata, sizeof(float)), 0) << which;
    const size_t bytes = static_cast<size_t>(cols) * rows * cellBytes(datatype);
    EXPECT_EQ(std::memcmp(byBlocks.matrix.get()[0], byRows.matrix.get()[0], bytes), 0) << which;
  }
}

TEST(BlockPath, ReadGivesTheCellsOfTheRowPath) {
  ct::test::TempDir dir;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    for (const CellType& t : kTypes)
      for (bool tiled : {true, false})
        for (bool nodata : {true, false}) {
          const std::string path = dir / "r.tif";
          const int cols = 150 + static_cast<int>(seed) * 7, rows_ = 290 + static_cast<int>(seed) * 5;
          makeRaster(path, t, cols, rows_, tiled, nodata, rng);
          expectReadsAlike(path, cols, rows_,
                           "seed " + std::to_string(seed) + " type " + GDALGetDataTypeName(t.type) +
                               (tiled ? " tiled" : " striped") + (nodata ? " nodata" : ""));
        }
  }
}

TEST(BlockPath, ReadMarksTheNodataCellsOfTheRowPath) {
  // Nodata values that the cells can equal only as NaN, only as infinity,
  // or not at all (not a value of the type, or not one of its numbers).
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    CellType type;
    double nodata;
  } cases[] = {
      {kTypes[5], nan},  {kTypes[6], nan},       {kTypes[5], inf},  {kTypes[5], -inf}, {kTypes[5], 1e300},
      {kTypes[5], 0.1},  {kTypes[2], 0.5},       {kTypes[2], 7e4},  {kTypes[0], -1},   {kTypes[4], -2147483648.0},
      {kTypes[1], 65535}, {kTypes[3], 4294967295.0},
  };
  ct::test::TempDir dir;
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    const std::string path = dir / "n.tif";
    // Taller than one call of the block path, which the last call ends short of.
    const int cols = 37, rows = 1100;
    makeRaster(path, c.type, cols, rows, true, true, rng, &c.nodata);
    expectReadsAlike(path, cols, rows, std::string(GDALGetDataTypeName(c.type.type)) + " nodata " + std::to_string(c.nodata));
  }
}

// The values GDAL reads back from a written raster, nodata as NaN.
std::vector<double> storedValues(const std::string& path) {
  Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
  // Failures give an empty vector, which the size checks in the write test turn into a test
  // failure.
  if (!ds) return {};
  const int cols = GDALGetRasterXSize(ds.get()), rows = GDALGetRasterYSize(ds.get());
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  std::vector<double> v(static_cast<size_t>(cols) * rows);
  if (GDALRasterIO(band, GF_Read, 0, 0, cols, rows, v.data(), cols, rows, GDT_Float64, 0, 0) != CE_None) return {};
  int has = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &has);
  // Missing cells become NaN so that two files match even if they mark nodata with different
  // values.
  for (double& x : v)
    if (has && x == nodata) x = std::numeric_limits<double>::quiet_NaN();
  return v;
}

TEST(BlockPath, WriteStoresTheValuesOfTheRowPath) {
  ct::test::TempDir dir;
  RowsOnly rows(plugin());
  const struct {
    int datatype;
    double lo, hi;  // the values drawn; the first two cells hold lo and hi
    GDALDataType stored;  // by the block path: the narrowest type that holds lo to hi and a nodata
    double storedNodata;
  } cases[] = {
      {GRID_SHORT, 1, 8, GDT_Byte, 255},
      {GRID_SHORT, 0, 254, GDT_Byte, 255},
      {GRID_SHORT, -300, 300, GDT_Int16, -32768},
      {GRID_SHORT, -32768, 32767, GDT_Int32, -2147483647},
      {GRID_INT, 0, 200, GDT_Byte, 255},
      {GRID_INT, 0, 255, GDT_Int16, -32768},
      {GRID_INT, 0, 65534, GDT_UInt16, 65535},
      {GRID_INT, -40000, 70000, GDT_Int32, -2147483647},
      // lo is the missing integer of the rows, so only hi decides.
      {GRID_INT, -2147483647.0, 2147483647.0, GDT_Int32, -2147483647},
      {GRID_FLOAT, -1e6, 1e6, GDT_Float32, -FLT_MAX},
  };
  for (unsigned seed = 1; seed <= 3; ++seed)
    for (const auto& c : cases) {
      std::mt19937 rng(seed);
      // Not a whole number of 256-row blocks, and more than one block.
      const int cols = 300 + static_cast<int>(seed), nrows = 520 + static_cast<int>(seed) * 3;
      void** m = matalloc(cols, nrows, c.datatype);
      std::uniform_real_distribution<double> value(c.lo, c.hi);
      std::uniform_int_distribution<int> kind(0, 9);
      const float nodata = c.datatype == GRID_FLOAT ? -9999.0f : -7.5f;  // integer cells at -7 are missing
      for (size_t i = 0; i < static_cast<size_t>(cols) * nrows; ++i) {
        const double v = i == 0 ? c.lo : i == 1 ? c.hi : value(rng);
        const bool missing = kind(rng) < 2 && i > 1;
        if (c.datatype == GRID_SHORT) static_cast<int16_t*>(m[0])[i] = missing ? -7 : static_cast<int16_t>(v);
        else if (c.datatype == GRID_INT) static_cast<int32_t*>(m[0])[i] = missing ? -7 : static_cast<int32_t>(v);
        else static_cast<float*>(m[0])[i] = missing ? nodata : static_cast<float>(v);
      }
      double box[4] = {0, 0, cols * 2.0, nrows * 2.0};
      const std::string a = dir / "blocks.tif", b = dir / "rows.tif";
      testing::internal::CaptureStdout();
      const int sa = ct::gridWriteWith(plugin(), a.c_str(), m, c.datatype, cols, nrows, 2, 2, box, 2, nodata, GRID_ARCVIEW);
      const int sb = ct::gridWriteWith(rows, b.c_str(), m, c.datatype, cols, nrows, 2, 2, box, 2, nodata, GRID_ARCVIEW);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(sa, 0);
      ASSERT_EQ(sb, 0);
      {
        Dataset ds(GDALOpen(a.c_str(), GA_ReadOnly));
        ASSERT_TRUE(ds);
        GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
        EXPECT_EQ(GDALGetRasterDataType(band), c.stored) << c.datatype << " " << c.lo << " " << c.hi;
        int has = 0;
        EXPECT_EQ(GDALGetRasterNoDataValue(band, &has), c.storedNodata) << c.datatype << " " << c.lo << " " << c.hi;
        EXPECT_TRUE(has);
      }
      const std::vector<double> va = storedValues(a), vb = storedValues(b);
      ASSERT_EQ(va.size(), static_cast<size_t>(cols) * nrows);
      ASSERT_EQ(vb.size(), va.size());
      for (size_t i = 0; i < va.size(); ++i)
        ASSERT_TRUE(va[i] == vb[i] || (std::isnan(va[i]) && std::isnan(vb[i])))
            << "seed " << seed << " datatype " << c.datatype << " cell " << i << ": " << va[i] << " " << vb[i];
      ct::freeMatrix(m);
    }
}

// A GeoTIFF read and written again through the block path keeps its
// geotransform, CRS and values, its nodata cells stay nodata, and D8 codes
// (-1 for none) come out as bytes; in more rows than one call reads or
// writes, and in blocks that do not fit the raster evenly.
TEST(BlockPath, CopyKeepsValuesAndCrs) {
  const struct {
    GDALDataType in;
    double lo, hi, nodata;
    GDALDataType out;
  } cases[] = {
      {GDT_Int16, 0, 8, -1, GDT_Byte},
      {GDT_Float32, -500, 3000, -3.5, GDT_Float32},
  };
  ct::test::TempDir dir;
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    const std::string in = dir / "in.tif", out = dir / "out.tif";
    const int cols = 700, rows = 1300;
    const double transform[6] = {500000, 30, 0, 4100000, 0, -30};
    std::vector<double> cells(static_cast<size_t>(cols) * rows);
    std::uniform_real_distribution<double> value(c.lo, c.hi);
    std::uniform_int_distribution<int> kind(0, 9);
    for (double& v : cells) {
      v = kind(rng) == 0 ? c.nodata : value(rng);
      if (c.in == GDT_Int16) v = std::round(v);
      if (c.in == GDT_Float32) v = static_cast<float>(v);
    }
    {
      char** options = CSLSetNameValue(nullptr, "TILED", "YES");
      Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), in.c_str(), cols, rows, 1, c.in, options));
      CSLDestroy(options);
      ASSERT_TRUE(ds);
      GDALSetGeoTransform(ds.get(), const_cast<double*>(transform));
      GDALSetProjection(ds.get(), ct::test::wktOf(32616).c_str());
      GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
      GDALSetRasterNoDataValue(band, c.nodata);
      ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float64, 0, 0), CE_None);
    }
    testing::internal::CaptureStdout();
    if (c.in == GDT_Int16)
      ct::writeGrid(out, ct::readGrid<int16_t>(in, plugin()), plugin());
    else
      ct::writeGrid(out, ct::readGrid<float>(in, plugin()), plugin());
    testing::internal::GetCapturedStdout();
    Dataset ds(GDALOpen(out.c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds);
    double written[6];
    ASSERT_EQ(GDALGetGeoTransform(ds.get(), written), CE_None);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(written[i], transform[i]) << i;
    EXPECT_TRUE(ct::test::sameCrs(GDALGetProjectionRef(ds.get()), ct::test::wktOf(32616)));
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(ds.get(), 1)), c.out);
    const std::vector<double> got = storedValues(out);
    ASSERT_EQ(got.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i] == c.nodata)
        ASSERT_TRUE(std::isnan(got[i])) << GDALGetDataTypeName(c.in) << " cell " << i << ": " << got[i];
      else
        ASSERT_EQ(got[i], cells[i]) << GDALGetDataTypeName(c.in) << " cell " << i;
    }
  }
}

}  // namespace
