// tamrick reads demnet's own area grid without the type warning, on the
// raster path (a GeoTIFF DEM) and the ASCII path.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

// Only the absence of this text is tested, so it must follow the program's own wording.
const char* const kWarning = "File contains integer data but was read as float";

TEST(OwnGrids, TamrickReadsDemnetsAreaGridWithoutTheTypeWarning) {
  if (!ct::test::fileExists(ct::test::binDir() + "/libct_gridio_gdal.so")) GTEST_SKIP() << "no raster plug-in built";
  TempDir dir;
  const std::string example = ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m";
  std::filesystem::copy_file(example + ".asc", dir / "dem.asc");
  GDALAllRegister();
  {
    // The block closes both datasets before the programs run, since GDAL may hold part of the
    // GeoTIFF back until it is closed.
    GDALDatasetUniquePtr ascii(GDALDataset::Open((dir / "dem.asc").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ascii);
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(gtiff, nullptr);
    GDALDatasetUniquePtr tif(gtiff->CreateCopy((dir / "dem.tif").c_str(), ascii.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(tif);
  }
  // Both passes share one directory and the stem dem; their area grids differ in extension,
  // demad8.tif and demad8.asc, so both are left to check below.
  for (const char* dem : {"dem.tif", "dem.asc"}) {
    ASSERT_EQ(runProgram("demnet", {dem, "-area", "1e6"}, dir.path()).status, 0) << dem;
    const ct::test::RunResult r = runProgram("tamrick", {dem, "-m", "2"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(kWarning), std::string::npos) << dem << ": " << r.output;
  }
  // The raster's counts are floats; the ASCII grid's stay integer text.
  GDALDatasetUniquePtr ad8(GDALDataset::Open((dir / "demad8.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(ad8);
  EXPECT_EQ(ad8->GetRasterBand(1)->GetRasterDataType(), GDT_Float32);
  const std::string ascii = readFile(dir / "demad8.asc");
  // The search for a decimal point starts at the nodata_value line, so fractions in the header
  // lines above it do not count.
  EXPECT_EQ(ascii.find('.', ascii.find("nodata_value")), std::string::npos);
}

}  // namespace
