// Which recorded coordinate system import71 takes for a coverage, and how it
// becomes the GeoPackage layer's.
#include "tools/import71/crs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/crs_chain.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;
using ct::test::writeFile;

// A case creates just its listed files, and a file holds its own name as the text, so the result
// shows both which path won and that this file's content was read. Dropping the leading candidate
// from case to case pins the order: the cover's .prj, the export's, then the network stem's.
TEST(Import71Crs, FirstRecordedFileInOrder) {
  // Export data/demli.e00 (or demst.e00) of the network data/dem, cover c.
  const struct {
    std::vector<std::string> present;
    const char* exportFile;
    // Empty when no file is to be found.
    const char* found;
  } cases[] = {
      {{"c.prj", "data/demli.prj", "data/dem.prj"}, "data/demli.e00", "c.prj"},
      {{"data/demli.prj", "data/dem.prj"}, "data/demli.e00", "data/demli.prj"},
      {{"data/dem.prj"}, "data/demli.e00", "data/dem.prj"},
      {{"data/dem.prj"}, "data/demst.e00", "data/dem.prj"},
      // Only kelvane's and dorvish's endings lead to the network's stem.
      {{"data/dem.prj"}, "data/demxx.e00", ""},
      {{}, "data/demli.e00", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
    for (const std::string& name : c.present) writeFile(dir / name, "GEOGCS[\"" + name + "\"]");
    // The export and the cover themselves do not exist here, so the search has to work from their
    // paths alone.
    const ct::import71::RecordedCrs r =
        ct::import71::recordedCrs(dir / c.exportFile, dir / "c");
    // The folder goes in front of a real name only; an expected "nothing found" must stay an empty
    // string.
    const std::string found = *c.found ? dir / c.found : "";
    EXPECT_EQ(r.file, found) << c.exportFile << " " << c.present.size();
    EXPECT_EQ(r.wkt, *c.found ? "GEOGCS[\"" + std::string(c.found) + "\"]" : "") << c.exportFile;
  }
}

TEST(Import71Crs, WhiteSpaceRecordsNothing) {
  TempDir dir;
  // The cover's file comes first in the search order, but a blank one must not end the search.
  writeFile(dir / "c.prj", "\n \n");
  writeFile(dir / "dem.prj", "GEOGCS[\"x\"]");
  EXPECT_EQ(ct::import71::recordedCrs(dir / "demli.e00", dir / "c").file, dir / "dem.prj");
}

TEST(Import71Crs, LayerSystemNamesItsEpsgCode) {
  OGRSpatialReference ogc;
  ogc.importFromEPSG(32616);
  char* ogcWkt = nullptr;
  ogc.exportToWkt(&ogcWkt);
  // exportToWkt allocates the text, so it is copied before CPLFree releases it.
  const std::string ogcText = ogcWkt;
  CPLFree(ogcWkt);
  // ESRI's words name no code; the old ESRI form neither.
  for (const std::string& text : {std::string(ct::test::crs::kUtm16n), ogcText,
                                  std::string("Projection UTM\nZone 16\nDatum WGS84\nUnits METERS\nSpheroid WGS84\n"
                                              "Parameters\n")}) {
    OGRSpatialReference srs;
    std::string error;
    ASSERT_TRUE(ct::import71::layerCrs({"f.prj", text}, srs, error)) << error;
    EXPECT_STREQ(srs.GetAuthorityName(nullptr), "EPSG") << text;
    EXPECT_STREQ(srs.GetAuthorityCode(nullptr), "32616") << text;
  }
}

TEST(Import71Crs, WithoutARecordUndefinedAndUnreadableRefused) {
  OGRSpatialReference none;
  std::string error;
  // No record is a success, not an error: the layer gets a local system.
  ASSERT_TRUE(ct::import71::layerCrs({}, none, error));
  EXPECT_TRUE(none.IsLocal());

  OGRSpatialReference bad;
  EXPECT_FALSE(ct::import71::layerCrs({"x/v.prj", "no system here\n"}, bad, error));
  EXPECT_EQ(error, "coordinate system file 'x/v.prj' holds no coordinate system GDAL reads");
}

}  // namespace
