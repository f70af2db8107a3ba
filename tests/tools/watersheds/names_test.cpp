// watersheds' output names: the directions' name without its extension and
// the "p" demnet ends it with, then ws and the directions' own extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/watersheds/watersheds.h"

namespace {

TEST(WatershedsNames, FromTheDirectionsName) {
  struct Case {
    std::vector<std::string> args;
    const char *grid, *polygons, *table, *record;
  };
  const Case cases[] = {
      {{"demp.asc", "g.csv"}, "demws.asc", "demws.gpkg", "demws.csv", "demwatersheds.json"},
      {{"out/demp.tif", "g.gpkg"}, "out/demws.tif", "out/demws.gpkg", "out/demws.csv", "out/demwatersheds.json"},
      {{"flow.tif", "g.csv", "-o", "b.shp"}, "flowws.tif", "b.shp", "flowws.csv", "flowwatersheds.json"},
      {{"demp", "g.csv"}, "demws", "demws.gpkg", "demws.csv", "demwatersheds.json"},
      // A name of one letter keeps it.
      {{"d/p.asc", "g.csv"}, "d/pws.asc", "d/pws.gpkg", "d/pws.csv", "d/pwatersheds.json"},
  };
  for (const Case& c : cases) {
    const ct::watersheds::Settings s = ct::watersheds::parseArguments(c.args);
    EXPECT_EQ(s.gridFile, c.grid);
    EXPECT_EQ(s.polygonFile, c.polygons);
    EXPECT_EQ(s.tableFile, c.table);
    EXPECT_EQ(s.recordFile, c.record);
    EXPECT_EQ(s.snap, 0);
    EXPECT_EQ(s.areaFile, "");
  }
  const ct::watersheds::Settings s =
      ct::watersheds::parseArguments({"demp.asc", "g.csv", "-snap", "2.5", "-area", "demad8.asc"});
  EXPECT_EQ(s.snap, 2.5);
  EXPECT_EQ(s.areaFile, "demad8.asc");
  EXPECT_EQ(s.flowFile, "demp.asc");
  EXPECT_EQ(s.pointsFile, "g.csv");
}

}  // namespace
