// watersheds' points through OGR: a GeoJSON in longitude and latitude
// reprojected onto the example's UTM grid gives the table of the same points
// as a CSV in UTM; ids from a GeoPackage's field; bad layers and files
// refused with one line.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

// Runs the built watersheds program in temporary folders and checks what it prints and the files
// it leaves. Each test copies the example grid with copyExample, writes its own points files, and
// calls runProgram with the folder as the working directory, so the names are bare. The first test
// compares two runs through tableWithoutMoved, the second looks for ids in the raw table, and the
// third compares error output to the letter. Runs in one folder share the output name
// jacksborows.csv, so a table must be read before the next run replaces it.
const std::string kExample = CT_EXAMPLE_DIR;

void copyExample(const ct::test::TempDir& dir) {
  // An .asc grid carries no coordinate system of its own, so the .prj files go with it; without
  // them there would be nothing to reproject degrees onto.
  for (const char* f : {"jacksborop.asc", "jacksborop.prj", "jacksboroad8.asc", "jacksboroad8.prj"})
    ct::test::writeFile(dir / f, ct::test::readFile(kExample + "/" + f));
}

// The table without moved_m, which the round trip through degrees moves by
// a fraction of a millimetre.
std::string tableWithoutMoved(const std::string& path) {
  std::stringstream in(ct::test::readFile(path));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    // Field 3, the fourth column, is dropped and a comma follows each field kept: "1,2,3,4,5"
    // becomes "1,2,3,5,". Both tables are treated alike, so the extra comma does not affect the
    // comparison.
    for (size_t n = 0; n < f.size(); ++n)
      if (n != 3) out += f[n] + ",";
    out += "\n";
  }
  return out;
}

struct Utm {
  double x, y;
};
// Cell centres of the example, 10 m off each: the cells are not in doubt
// after a round trip through degrees.
const Utm kPoints[] = {{734287.5 + 10, 4055662.5 - 10}, {738337.5 - 10, 4046287.5 + 10}, {745012.5, 4054837.5 + 10}};

TEST(WatershedsPoints, GeoJsonInDegreesReprojectedOntoTheUtmGrid) {
  ct::test::TempDir dir;
  copyExample(dir);
  // Neither file gives ids, so both runs have to number the points the same way for the tables to
  // agree.
  std::string csv = "x,y\n";
  for (const Utm& p : kPoints) csv += std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
  ct::test::writeFile(dir / "utm.csv", csv);

  // The same points in EPSG:4326, longitude first, by PROJ through OGR.
  OGRSpatialReference utm, wgs84;
  utm.importFromEPSG(32616);
  wgs84.importFromEPSG(4326);
  // Without this GDAL 3 follows the authority's axis order, which for EPSG:4326 is latitude first;
  // GeoJSON and the asserts below need longitude first.
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformation* toDegrees = OGRCreateCoordinateTransformation(&utm, &wgs84);
  ASSERT_NE(toDegrees, nullptr);
  std::string json = "{\"type\":\"FeatureCollection\",\"features\":[";
  for (size_t k = 0; k < std::size(kPoints); ++k) {
    double x = kPoints[k].x, y = kPoints[k].y;
    ASSERT_TRUE(toDegrees->Transform(1, &x, &y));
    ASSERT_GT(y, 36);  // latitude second: the example lies at about 36.3 N, 84.4 W
    ASSERT_LT(x, -84);
    char point[200];
    // Twelve decimals of a degree are about a ten-thousandth of a millimetre on the ground, so the
    // text adds no error that could move a point to another cell.
    std::snprintf(point, sizeof point,
                  "%s{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":[%.12f,"
                  "%.12f]}}",
                  k ? "," : "", x, y);
    json += point;
  }
  json += "]}";
  OGRCoordinateTransformation::DestroyCT(toDegrees);
  ct::test::writeFile(dir / "gauges.geojson", json);

  const auto a = ct::test::runProgram("watersheds", {"jacksborop.asc", "utm.csv", "-snap", "1"}, dir.path());
  ASSERT_EQ(a.status, 0) << a.output;
  // Read now, because the GeoJSON run writes its table under the same name: jacksborop.asc loses
  // its "p" and gives jacksborows.csv for both.
  const std::string fromUtm = tableWithoutMoved(dir / "jacksborows.csv");
  const auto b = ct::test::runProgram("watersheds", {"jacksborop.asc", "gauges.geojson", "-snap", "1"}, dir.path());
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_NE(b.output.find("Points reprojected from WGS 84 onto the grid"), std::string::npos) << b.output;
  EXPECT_EQ(tableWithoutMoved(dir / "jacksborows.csv"), fromUtm);
  // The header and one row for each of the three points. Two tables that were equal but empty
  // would pass the comparison above and fail here.
  EXPECT_EQ(std::count(fromUtm.begin(), fromUtm.end(), '\n'), 4);
}

TEST(WatershedsPoints, IdsFromTheLayersField) {
  ct::test::TempDir dir;
  copyExample(dir);
  // The layer names EPSG:32616, the grid's own system, so the coordinates are taken as they are
  // and the output must not speak of reprojecting. The ids stand in descending order, 20 before 7,
  // to show that the rows are sorted.
  ct::test::writeFile(dir / "ids.geojson",
                      "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
                      "\"urn:ogc:def:crs:EPSG::32616\"}},\"features\":["
                      "{\"type\":\"Feature\",\"properties\":{\"id\":20},\"geometry\":{\"type\":\"Point\","
                      "\"coordinates\":[734297.5,4055652.5]}},"
                      "{\"type\":\"Feature\",\"properties\":{\"id\":7},\"geometry\":{\"type\":\"Point\","
                      "\"coordinates\":[738327.5,4046297.5]}}]}");
  const auto run = ct::test::runProgram("watersheds", {"jacksborop.asc", "ids.geojson", "-o", "b.geojson"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("reprojected"), std::string::npos) << run.output;
  const std::string table = ct::test::readFile(dir / "jacksborows.csv");
  // In the ids' order; 7 lies upstream of 20 on the trunk.
  EXPECT_EQ(table.substr(table.find('\n') + 1, 2), "7,");
  // A 20 between commas is the downstream id in the row of 7; a 20 at the start of a line is that
  // point's own row.
  EXPECT_NE(table.find(",20,"), std::string::npos) << table;
  EXPECT_NE(table.find("\n20,"), std::string::npos) << table;
  EXPECT_TRUE(ct::test::fileExists(dir / "b.geojson"));
}

TEST(WatershedsPoints, BadPointsRefusedWithOneLine) {
  ct::test::TempDir dir;
  copyExample(dir);
  const std::string line =
      "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[-84.4,"
      "36.3],[-84.39,36.31]]}}";
  const std::string point =
      "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\",\"coordinates\":[-84.4,36.3]}}";
  ct::test::writeFile(dir / "lines.geojson", "{\"type\":\"FeatureCollection\",\"features\":[" + line + "]}");
  // The good point comes first, so the message has to name feature 2: features are checked one by
  // one, not judged by the first.
  ct::test::writeFile(dir / "mixed.geojson",
                      "{\"type\":\"FeatureCollection\",\"features\":[" + point + "," + line + "]}");
  ct::test::writeFile(dir / "badid.geojson",
                      "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"id\":"
                      "\"A1\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[-84.4,36.3]}}]}");
  ct::test::writeFile(dir / "lonlat.csv", "lon,lat\n-88,36.5\n");
  ct::test::writeFile(dir / "nan.csv", "x,y\n734000,nan\n");
  ct::test::writeFile(dir / "nothing.geojson", "this is not a vector file");
  struct Case {
    const char* points;
    const char* message;
  };
  const Case cases[] = {
      {"lines.geojson", "watersheds: the layer 'lines' of 'lines.geojson' holds Line String features, not points\n"},
      {"mixed.geojson", "watersheds: feature 2 of 'mixed.geojson' is a LINESTRING, not a point\n"},
      {"badid.geojson", "watersheds: feature 1 of 'badid.geojson': its id 'A1' is not a whole number\n"},
      {"lonlat.csv", "watersheds: the points 'lonlat.csv' have no x and y columns (line 1: 'lon,lat')\n"},
      {"nan.csv", "watersheds: line 2 of 'nan.csv': the y 'nan' is not a finite number\n"},
  };
  for (const Case& c : cases) {
    const auto run = ct::test::runProgram("watersheds", {"jacksborop.asc", c.points}, dir.path());
    EXPECT_NE(run.status, 0) << c.points;
    // The whole output is compared, so a usage text or a second line after the message would fail
    // the case.
    EXPECT_EQ(run.output, c.message) << c.points;
    // The cases share one folder, so this also shows that no earlier refusal left a table behind.
    EXPECT_FALSE(ct::test::fileExists(dir / "jacksborows.csv")) << c.points;
  }
  // Kept out of the table of cases because only the beginning of this message is compared; the
  // rest of the line is left open, and the count of newlines holds it to one line.
  const auto run = ct::test::runProgram("watersheds", {"jacksborop.asc", "nothing.geojson"}, dir.path());
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output.rfind("watersheds: cannot read the points 'nothing.geojson' as a vector layer", 0), 0u)
      << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
}

}  // namespace
