// Cell lengths and areas: square cells on projected grids, geodesic lengths
// and quadrangle areas on grids in latitude and longitude, checked against
// the sphere's closed forms and the WGS 84 equator.
#include "grid/metric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;
const char* kSphere =
    R"(GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

ct::GridGeometry rowAt(double latitude, double size, const std::string& crs) {
  ct::GridGeometry g;
  g.ncols = 3;
  g.nrows = 3;
  g.cellsize = size;
  // Row 1's centre lies at the latitude.
  g.bndbox[0] = 10;
  g.bndbox[2] = 10 + 3 * size;
  g.bndbox[3] = latitude + 1.5 * size;
  g.bndbox[1] = g.bndbox[3] - 3 * size;
  g.crs = crs;
  return g;
}

TEST(GeographicFrame, ReadsTheKindOfSystemAndItsSpheroid) {
  struct Case {
    const char* wkt;
    bool geographic;
    double a, inverseFlattening, degreesPerUnit;
  } cases[] = {
      {R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]]],)"
       R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]])",
       true, 6378137, 298.257223563, 1},
      {R"(GEOGCS["GCS_North_American_1927",DATUM["D_North_American_1927",SPHEROID["Clarke_1866",6378206.4,)"
       R"(294.9786982]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])",
       true, 6378206.4, 294.9786982, 1},
      {R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563,)"
       R"(LENGTHUNIT["metre",1]]],PRIMEM["Greenwich",0,ANGLEUNIT["degree",0.0174532925199433]],CS[ellipsoidal,2],)"
       R"(AXIS["latitude",north],AXIS["longitude",east],ANGLEUNIT["degree",0.0174532925199433]])",
       true, 6378137, 298.257223563, 1},
      {R"(GEOGCS["grads",DATUM["x",SPHEROID["x",6378137,298.257223563]],PRIMEM["Paris",2.33722917],)"
       R"(UNIT["grad",0.015707963267949]])",
       true, 6378137, 298.257223563, 0.9},
      {R"(PROJCS["WGS 84 / UTM zone 16N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
       R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],UNIT["metre",1]])",
       false, 0, 0, 0},
      {R"(COMPD_CS["x",GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["G",0],UNIT["degree",0.0174532925199433]],)"
       R"(VERT_CS["h",VERT_DATUM["v",2005],UNIT["metre",1]]])",
       true, 6371000, 0, 1},
      {R"(GEODCRS["geocentric",DATUM["x",ELLIPSOID["WGS 84",6378137,298.257223563]],CS[Cartesian,3]])", false, 0, 0,
       0},
      {"LOCAL_CS[\"arbitrary\"]", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"GEOGCS[", true, 6378137, 298.257223563, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkt);
    const ct::GeographicFrame f = ct::geographicFrame(c.wkt);
    EXPECT_EQ(f.geographic, c.geographic);
    if (!c.geographic) continue;
    EXPECT_DOUBLE_EQ(f.a, c.a);
    EXPECT_DOUBLE_EQ(f.f, c.inverseFlattening == 0 ? 0.0 : 1 / c.inverseFlattening);
    EXPECT_NEAR(f.degreesPerUnit, c.degreesPerUnit, 1e-12);
  }
}

TEST(CellMetric, ProjectedCellsAreSquaresOfTheCellSize) {
  ct::GridGeometry g = rowAt(45, 30, "");
  const ct::CellMetric m(g);
  EXPECT_FALSE(m.geographic());
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(m.step(1, k), k % 2 == 0 ? 30 * std::sqrt(2.0) : 30.0);
  EXPECT_EQ(m.area(2), 900.0);
  EXPECT_EQ(m.width(0), 30.0);
}

// On a sphere of radius R the lengths are great-circle arcs and a cell's
// area is R^2 dlon (sin phi2 - sin phi1).
TEST(CellMetric, OnASphereLengthsAndAreasAreTheClosedForms) {
  const double R = 6371000, size = 0.01;
  for (double lat : {0.0, 45.0, 70.0, -70.0}) {
    SCOPED_TRACE(lat);
    const ct::CellMetric m(rowAt(lat, size, kSphere));
    ASSERT_TRUE(m.geographic());
    const double phi = lat * kDeg, d = size * kDeg;
    auto arc = [&](double p1, double p2, double dl) {
      const double c = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
      return R * std::acos(std::min(1.0, c));
    };
    // acos loses digits at small angles: compare within a millimetre.
    EXPECT_NEAR(m.step(1, 1), arc(phi, phi, d), 1e-3);
    EXPECT_NEAR(m.step(1, 5), arc(phi, phi, d), 1e-3);
    EXPECT_NEAR(m.step(1, 3), R * d, 1e-6);
    EXPECT_NEAR(m.step(1, 7), R * d, 1e-6);
    EXPECT_NEAR(m.step(1, 2), arc(phi, phi + d, d), 1e-3);
    EXPECT_NEAR(m.step(1, 8), arc(phi, phi - d, d), 1e-3);
    const double area = R * R * d * (std::sin(phi + d / 2) - std::sin(phi - d / 2));
    EXPECT_NEAR(m.area(1), area, area * 1e-9);
    EXPECT_NEAR(m.width(1), std::sqrt(area), 1e-6);
  }
  // Half the area at 60 degrees that the equator has, as cos 60 = 1/2.
  const ct::CellMetric equator(rowAt(0, size, kSphere)), sixty(rowAt(60, size, kSphere));
  EXPECT_NEAR(sixty.area(1) / equator.area(1), 0.5, 1e-5);
}

// On WGS 84 the equator is a geodesic: a cell's east-west length is a dlon,
// and its north-south length the meridian's radius of curvature there,
// a (1 - e^2), times dphi.
TEST(CellMetric, OnTheWgs84EquatorLengthsAreTheEllipsoidsRadii) {
  const char* wgs84 =
      R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
      R"(UNIT["degree",0.0174532925199433]])";
  const double size = 1.0 / 1200, a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
  const ct::CellMetric m(rowAt(0, size, wgs84));
  EXPECT_NEAR(m.step(1, 1), a * size * kDeg, 1e-6);
  EXPECT_NEAR(m.step(1, 3), a * (1 - e2) * size * kDeg, 1e-4);
  // The whole ellipsoid's area split into cells of one row sums back to it.
  ct::GridGeometry whole = rowAt(0, 1, wgs84);
  whole.nrows = 180;
  whole.bndbox[3] = 90;
  const ct::CellMetric globe(whole);
  double sum = 0;
  for (int32_t r = 0; r < 180; ++r) sum += globe.area(r) * 360;
  EXPECT_NEAR(sum, 510065621724088.0, 1e3);  // WGS 84's area in square metres
}

TEST(CellMetric, DegreesAreRecognisedOnlyInPlausibleHeaders) {
  ct::GridGeometry g = rowAt(36.5, 1.0 / 1200, "");
  EXPECT_TRUE(ct::looksLikeDegrees(g));
  g.cellsize = 0.5;
  EXPECT_FALSE(ct::looksLikeDegrees(g));
  ct::GridGeometry utm = rowAt(4000000, 75, "");
  EXPECT_FALSE(ct::looksLikeDegrees(utm));
}

}  // namespace
