// channeltools run on a GeoTIFF DEM makes the files of the chain by hand.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.h"
#include "tests/tools/channeltools/job.h"

namespace {

namespace fs = std::filesystem;

// Converts the example's ASCII grid to a GeoTIFF with GDAL, runs channeltools on it, then repeats
// the chain by hand from the same DEM and compares the two folders byte for byte. The job has to
// go first, because the chain by hand takes its GeoPackage date from the record the job leaves in
// out.
TEST(ChanneltoolsRunGeoTiff, MakesTheChainsFiles) {
  GDALAllRegister();
  ct::test::TempDir dir;
  const std::string from = ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m";
  for (const char* ext : {".asc", ".prj"}) fs::copy_file(from + ext, dir / (std::string("src") + ext));
  {
    // The inner scope destroys both datasets before the DEM is used. GDAL may hold written blocks
    // until a dataset is closed, so jb.tif could otherwise be read incomplete.
    GDALDatasetUniquePtr src(GDALDataset::Open((dir / "src.asc").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(src);
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(gtiff, nullptr);
    GDALDatasetUniquePtr tif(gtiff->CreateCopy((dir / "jb.tif").c_str(), src.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(tif);
  }
  const std::string dem = fs::canonical(dir / "jb.tif").string();
  const ct::test::RunResult r =
      ct::test::runProgram("channeltools", {"run", dem, "-area", "1e6", "-basins", "3", "-o", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(ct::test::fileExists(dir / "out/jbp.tif"));
  EXPECT_TRUE(ct::test::fileExists(dir / "out/basin/jbad8.tif"));
  ct::test::job::runChainByHand(dem, dir / "hand", true, ct::test::job::geopackageDate(dir / "out"));
  ct::test::job::expectSameFiles(dir / "hand", dir / "out");
  const std::string readme = ct::test::readFile(dir / "out/README.txt");
  EXPECT_EQ(readme.find("a file written by one of the steps"), std::string::npos) << readme;
}

}  // namespace
