// Coordinate systems through readGrid and writeGrid: the ".prj" beside an
// ASCII grid, copied as it stands, and the raster layer's system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "grid/grid.h"
#include "tests/grid/fake_gridio.h"
#include "tests/support/grids.h"
#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

const char* const kGrid = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n3 4\n";
// ESRI's dialect with a Windows line end: nothing is parsed or re-spelled.
const char* const kEsri =
    "PROJCS[\"WGS_1984_UTM_Zone_16N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
    "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"Central_Meridian\",-87.0],UNIT[\"Meter\",1.0]]\r\n";

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CrsFile, NamedAsGisLookForIt) {
  const struct {
    const char* grid;
    const char* prj;
  } cases[] = {
      {"dem.asc", "dem.prj"},           {"demw", "demw.prj"},
      {"a.b.asc", "a.b.prj"},           {"dir/x.asc", "dir/x.prj"},
      {"dir.v1/demp", "dir.v1/demp.prj"}, {"./jacksborop.asc", "./jacksborop.prj"},
      // A grid named like its side file has none.
      {"xw.prj", ""},                   {"xw.PRJ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ct::crsFileOf(c.grid), c.prj) << c.grid;
}

TEST(CrsFile, ReadGridTakesTheSideFileAsItStands) {
  const struct {
    std::vector<std::pair<const char*, std::string>> sideFiles;
    std::string crs;
  } cases[] = {
      {{}, ""},
      {{{"g.prj", kEsri}}, kEsri},
      {{{"g.PRJ", kEsri}}, kEsri},
      {{{"g.prj", "GEOGCS[\"a\"]"}, {"g.PRJ", kEsri}}, "GEOGCS[\"a\"]"},
      {{{"g.prj", " \n\t\r\n"}}, ""},  // white space records nothing
      {{{"g.asc.prj", kEsri}}, ""},    // not a name GIS look for
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "g.asc", kGrid);
    for (const auto& [name, text] : c.sideFiles) writeFile(dir / name, text);
    EXPECT_EQ(ct::readGrid<float>(dir / "g.asc").geometry.crs, c.crs) << c.sideFiles.size();
  }
}

TEST(CrsFile, UnreadableSideFileStopsTheRead) {
  TempDir dir;
  writeFile(dir / "g.asc", kGrid);
  std::filesystem::create_directory(dir / "g.prj");
  try {
    ct::readGrid<float>(dir / "g.asc");
    ADD_FAILURE() << "no Fatal";
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(std::string(stop.what()), "Cannot read coordinate system file '" + (dir / "g.prj") + "'");
  }
}

TEST(CrsFile, AsciiGridGetsItsSideFileOnlyWithASystem) {
  ct::GridGeometry g = ct::test::geometryOf(2, 1, 0, 1, 1);
  g.nodata = -1;
  const std::vector<int16_t> cells{3, 4};
  TempDir without, with;
  ct::writeGrid(without / "gw", ct::test::gridOf(g, cells));
  EXPECT_EQ(namesIn(without.path()), std::vector<std::string>{"gw"});

  g.crs = kEsri;
  ct::writeGrid(with / "gw", ct::test::gridOf(g, cells));
  EXPECT_EQ(namesIn(with.path()), (std::vector<std::string>{"gw", "gw.prj"}));
  EXPECT_EQ(readFile(with / "gw.prj"), kEsri);
  // The grid file itself is the same as without one.
  EXPECT_EQ(readFile(with / "gw"), readFile(without / "gw"));
  // Read back, the grid brings its system again.
  EXPECT_EQ(ct::readGrid<int16_t>(with / "gw").geometry.crs, kEsri);

  // A grid named like its side file is neither read nor replaced as one.
  ct::writeGrid(with / "xw.prj", ct::test::gridOf(g, cells));
  EXPECT_EQ(readFile(with / "xw.prj"), readFile(with / "gw"));
  EXPECT_EQ(ct::readGrid<int16_t>(with / "xw.prj").geometry.crs, "");
}

TEST(CrsFile, RasterLayerCarriesTheSystemBothWays) {
  ct::test::FakeGridIO io;
  const double box[4] = {0, 0, 2, 1};
  io.grids["in"] = ct::test::FakeGrid::sized(1, 2, 1, 1, box);
  io.grids["in"].cells = {3, 4};
  io.grids["in"].crs = kEsri;
  ct::Grid<int16_t> grid = ct::readGrid<int16_t>("in", io);
  EXPECT_EQ(grid.geometry.crs, kEsri);
  ct::writeGrid("out", grid, io);
  EXPECT_EQ(io.grids.at("out").crs, kEsri);
  // A grid of no system makes a layer of none, whatever was read before.
  ASSERT_EQ(ct::readGrid<int16_t>("in", io).geometry.crs, kEsri);
  grid.geometry.crs.clear();
  ct::writeGrid("bare", grid, io);
  EXPECT_EQ(io.grids.at("bare").crs, "");
}

}  // namespace
