// demnet on grids in latitude and longitude: directions, slopes, D-infinity
// and the network in metres on the ellipsoid, against lengths and areas
// worked out on a sphere by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/terrain/grids.h"
#include "terrain/terrain.h"
#include "terrain/routing.h"

namespace {

using ct::GridGeometry;
using ct::test::columnMajor;

constexpr double kR = 6371000, kSize = 0.01, kD = kSize * std::numbers::pi / 180;
const char* kSphere =
    R"(GEOGCS["sphere",DATUM["s",SPHEROID["s",6371000,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

// ncols x nrows cells of kSize degrees whose top edge lies at latitude top.
GridGeometry sphereGrid(int ncols, int nrows, double top) {
  GridGeometry g = ct::test::gridShape(ncols, nrows, kSize);
  g.bndbox[0] = 20;
  g.bndbox[2] = 20 + ncols * kSize;
  g.bndbox[3] = top;
  g.bndbox[1] = top - nrows * kSize;
  g.crs = kSphere;
  return g;
}

double latitudeOf(const GridGeometry& g, int r) { return (g.bndbox[3] - (r + 0.5) * kSize) * std::numbers::pi / 180; }
double eastLength(double phi) {
  return kR * std::acos(std::sin(phi) * std::sin(phi) + std::cos(phi) * std::cos(phi) * std::cos(kD));
}
double cellArea(double phi) { return kR * kR * kD * (std::sin(phi + kD / 2) - std::sin(phi - kD / 2)); }

// At 70 degrees a cell is about a third as wide as it is long: a drop of 1
// to the east is steeper than one of 2 to the south, which square cells
// would take.
TEST(Geographic, DirectionsAndSlopesUseEachRowsLengths) {
  const std::vector<float> rows = {20, 20, 20,  //
                                   20, 10, 9,   //
                                   20, 8, 20};
  GridGeometry g = sphereGrid(3, 3, 70 + 1.5 * kSize);
  GridGeometry square = g;
  square.crs.clear();
  const std::vector<float> z = columnMajor(g, rows);
  EXPECT_EQ(ct::terrain::flowDirections(square, z)[square.index(1, 1)], 7);
  const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  ASSERT_EQ(p[g.index(1, 1)], 1);
  const ct::terrain::Cells<float> s = ct::terrain::slopes(g, z, p);
  EXPECT_NEAR(s[g.index(1, 1)], 1 / eastLength(latitudeOf(g, 1)), 1e-9);

  // The steepest facet is the east-south-east one (east cell, then south):
  // the flow goes all to the east along the edge, its slope the east one.
  const ct::terrain::DinfFlow f = ct::terrain::dinfFlow(g, z, p);
  EXPECT_EQ(f.first[g.index(1, 1)], 1);
  EXPECT_FLOAT_EQ(f.slope[g.index(1, 1)], static_cast<float>(1 / eastLength(latitudeOf(g, 1))));
}

// A valley down column 2 draining south at 45 degrees between columns
// without data: the channel cell of row r drains the cells of rows 0 to r.
TEST(Geographic, NetworkDistancesAndAreasAreInMetres) {
  GridGeometry g = sphereGrid(5, 6, 45);
  std::vector<float> rows(g.cells());
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 5; ++c) rows[static_cast<size_t>(r * 5 + c)] =
          std::abs(c - 2) == 1 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(100 - 10 * r + c);
  const std::vector<float> z = columnMajor(g, rows);
  const std::vector<int16_t> pv = ct::terrain::flowDirections(g, z);
  const ct::terrain::Cells<int16_t> p(pv.begin(), pv.end());
  for (int r = 0; r < 5; ++r) ASSERT_EQ(p[g.index(2, r)], 7);
  const ct::terrain::Cells<int32_t> ad8 = ct::terrain::contributingArea(g, p);
  const ct::terrain::TrueArea area = ct::terrain::trueArea(g, p);
  double drained[6];
  for (int r = 0; r < 6; ++r) drained[r] = (r > 0 ? drained[r - 1] : 0) + cellArea(latitudeOf(g, r));
  for (int r = 0; r < 6; ++r) EXPECT_NEAR(area.at(g.index(2, r)), drained[r], drained[r] * 1e-8);

  // A threshold of one cell: rows 1 to 4 (the ring stays out), the outlet at
  // row 4, one meridian arc R d between points.
  const ct::terrain::Network all = ct::terrain::buildNetwork(g, z, p, ad8, area, 1, false);
  ASSERT_EQ(all.links.size(), 1u);
  ASSERT_EQ(all.points.size(), 4u);
  for (int q = 0; q < 4; ++q) {
    const ct::PointRecord& pt = all.points[static_cast<size_t>(q)];
    const int r = 1 + q;
    EXPECT_FLOAT_EQ(pt.distance, static_cast<float>((4 - r) * kR * kD));
    EXPECT_FLOAT_EQ(pt.area, static_cast<float>(drained[r]));
    EXPECT_FLOAT_EQ(pt.x, static_cast<float>(20 + 2.5 * kSize));
  }
  // As an area in square metres: only the rows that drain at least it.
  const ct::terrain::Network some = ct::terrain::buildNetwork(g, z, p, ad8, area, (drained[2] + drained[3]) / 2, true);
  ASSERT_EQ(some.points.size(), 2u);
  EXPECT_FLOAT_EQ(some.points[0].area, static_cast<float>(drained[3]));

  // D-infinity: no facet of the valley has both cells, so each passes its
  // water south whole, and the specific area is the drained area over the
  // cell's width.
  const ct::terrain::DinfFlow f = ct::terrain::dinfFlow(g, z, p);
  const ct::terrain::Cells<float> sca = ct::terrain::dinfArea(g, f);
  for (int r = 0; r < 6; ++r)
    EXPECT_NEAR(sca[g.index(2, r)], drained[r] / std::sqrt(cellArea(latitudeOf(g, r))), 1e-2);
}

}  // namespace
