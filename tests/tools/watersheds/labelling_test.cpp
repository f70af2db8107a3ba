// watersheds' labelling against the outlet-by-outlet trace on random grids,
// and the nesting, snapping, edge and distance rules on grids made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/plain_watersheds.h"
#include "tools/watersheds/watersheds.h"

namespace {

using ct::Grid;
using ct::GridGeometry;
using ct::watersheds::BasinRow;
using ct::watersheds::Point;
using ct::watersheds::Result;

GridGeometry geometry(int32_t ncols, int32_t nrows, double cellsize = 10, double west = 0, double south = 0) {
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.cellsize = cellsize;
  g.dx = g.dy = static_cast<float>(cellsize);
  g.bndbox[0] = west;
  g.bndbox[1] = south;
  g.bndbox[2] = west + ncols * cellsize;
  g.bndbox[3] = south + nrows * cellsize;
  g.nodata = -1;
  return g;
}

// Rows as they read on a map, north first: rows[r][c].
Grid<int16_t> flowOf(const std::vector<std::vector<int16_t>>& rows, double cellsize = 10) {
  const GridGeometry g = geometry(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), cellsize);
  Grid<int16_t> flow(g);
  for (int32_t r = 0; r < g.nrows; ++r)
    for (int32_t c = 0; c < g.ncols; ++c) flow.at(c, r) = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
  return flow;
}

// The centre of cell (c, r).
Point centre(const GridGeometry& g, int32_t c, int32_t r, int64_t id) {
  return {g.bndbox[0] + (c + 0.5) * g.cellsize, g.bndbox[3] - (r + 0.5) * g.cellsize, id};
}

TEST(WatershedsLabelling, EqualsTheTraceOfEachOutletOnRandomGrids) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    const int32_t ncols = 1 + static_cast<int32_t>(rng() % 12), nrows = 1 + static_cast<int32_t>(rng() % 12);
    GridGeometry g = geometry(ncols, nrows);
    // A no-data value of its own on some grids, beside the negative codes.
    if (seed % 3 == 0) g.nodata = 9;
    Grid<int16_t> flow(g);
    std::vector<int16_t> p(g.cells());
    for (size_t i = 0; i < p.size(); ++i) {
      const uint32_t roll = rng() % 100;
      p[i] = roll < 8 ? -1 : roll < 12 ? 0 : roll < 15 ? 9 : static_cast<int16_t>(1 + rng() % 8);
      flow[i] = p[i];
    }
    std::vector<int64_t> outlets(rng() % 7);
    for (int64_t& o : outlets) o = rng() % 6 == 0 ? -1 : static_cast<int64_t>(rng() % g.cells());
    if (outlets.size() > 2 && rng() % 2) outlets.back() = outlets.front();
    ASSERT_EQ(ct::watersheds::labelBasins(flow, outlets), ct::test::plainWatersheds(g, p, outlets)) << "seed " << seed;
  }
}

// Everything drains east along its row into column 3, which drains south;
// the south-east cell drains off the grid. Outlet A there, outlet B in the
// middle of the north row, outlet C on column 3 two rows up from A.
//   1 1 1 7
//   1 1 1 7
//   1 1 1 7
//   1 1 1 1
TEST(WatershedsLabelling, EachCellTakesTheFirstOutletDownstream) {
  const Grid<int16_t> flow = flowOf({{1, 1, 1, 7}, {1, 1, 1, 7}, {1, 1, 1, 7}, {1, 1, 1, 1}});
  const GridGeometry& g = flow.geometry;
  const std::vector<Point> points = {centre(g, 3, 3, 10), centre(g, 1, 0, 20), centre(g, 3, 1, 30)};
  const Result r = ct::watersheds::delineate(flow, points, 0, {});
  // B: (0,0), (1,0). C: (2,0), (3,0), row 1 whole. A: the rest, 16 - 2 - 6 = 8.
  const std::vector<std::vector<int32_t>> expected = {
      {20, 20, 30, 30}, {30, 30, 30, 30}, {10, 10, 10, 10}, {10, 10, 10, 10}};
  const Grid<int32_t> ids = ct::watersheds::idGrid(r);
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(ids.at(c, row), expected[static_cast<size_t>(row)][static_cast<size_t>(c)]);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].id, 10);
  EXPECT_EQ(r.rows[0].cells, 8);
  EXPECT_FALSE(r.rows[0].downstreamId.has_value());
  EXPECT_EQ(r.rows[1].cells, 2);
  EXPECT_EQ(r.rows[1].downstreamId, 30);  // B drains into C's cell (2, 0)
  EXPECT_EQ(r.rows[2].cells, 6);
  EXPECT_EQ(r.rows[2].downstreamId, 10);
  EXPECT_DOUBLE_EQ(r.rows[0].areaKm2, 8 * 100 / 1e6);
  EXPECT_TRUE(r.warnings.empty());
}

// 5 x 5: the inner 3 x 3 drains into the centre, which drains south into
// (2, 3) and on off the grid; the ring drains outwards, away from the
// inside, except the cell (4, 2) in row 2 whose code 5 (west) feeds (3, 2).
TEST(WatershedsLabelling, CompleteWhenOnlyTheOutletTouchesTheEdge) {
  const std::vector<std::vector<int16_t>> rows = {{3, 3, 3, 3, 3},
                                                  {5, 8, 7, 6, 1},
                                                  {5, 1, 7, 5, 1},
                                                  {5, 2, 7, 4, 1},
                                                  {7, 7, 7, 7, 7}};
  const Grid<int16_t> flow = flowOf(rows);
  const GridGeometry& g = flow.geometry;
  {
    // The centre's basin: the inner 3 x 3 less (2, 3) below it; no cell on
    // the ring, and no ring cell drains into it.
    const Result r = ct::watersheds::delineate(flow, {centre(g, 2, 2, 1)}, 0, {});
    EXPECT_EQ(r.rows[0].cells, 8);
    EXPECT_EQ(r.rows[0].complete, true);
  }
  {
    // From (2, 4) on the ring: the outlet alone is on the ring.
    const Result r = ct::watersheds::delineate(flow, {centre(g, 2, 4, 1)}, 0, {});
    EXPECT_EQ(r.rows[0].cells, 10);
    EXPECT_EQ(r.rows[0].complete, true);
    // With (1, 4) draining east into it, a ring cell other than the outlet.
    std::vector<std::vector<int16_t>> along = rows;
    along[4][1] = 1;
    const Result s = ct::watersheds::delineate(flowOf(along), {centre(g, 2, 4, 1)}, 0, {});
    EXPECT_EQ(s.rows[0].cells, 11);
    EXPECT_EQ(s.rows[0].complete, false);
  }
  {
    // A ring cell draining inwards: (4, 2) with code 5 feeds (3, 2).
    std::vector<std::vector<int16_t>> fed = rows;
    fed[2][4] = 5;
    const Result r = ct::watersheds::delineate(flowOf(fed), {centre(g, 2, 2, 1)}, 0, {});
    EXPECT_EQ(r.rows[0].cells, 9);
    EXPECT_EQ(r.rows[0].complete, false);
  }
  {
    // A cell without data beside the basin.
    std::vector<std::vector<int16_t>> holed = rows;
    holed[1][1] = -1;
    const Result r = ct::watersheds::delineate(flowOf(holed), {centre(g, 2, 2, 1)}, 0, {});
    EXPECT_EQ(r.rows[0].cells, 7);
    EXPECT_EQ(r.rows[0].complete, false);
  }
}

// The snapping rule: the cell of largest D8 area whose centre is within the
// radius of the point's cell's centre, ring cells included; the point's own
// cell at radius 0. The areas are set by hand (the directions play no part).
TEST(WatershedsLabelling, SnapsToTheLargestAreaWithinTheRadius) {
  const Grid<int16_t> flow = flowOf(std::vector<std::vector<int16_t>>(7, std::vector<int16_t>(7, 0)));
  const GridGeometry& g = flow.geometry;
  std::vector<int32_t> ad8(g.cells(), 1);
  ad8[g.index(4, 3)] = 9;   // 1 column east of (3, 3)... at distance 1
  ad8[g.index(5, 5)] = 12;  // distance sqrt(8) = 2.83
  ad8[g.index(6, 3)] = 15;  // on the ring, distance 3
  ad8[g.index(5, 6)] = 40;  // distance sqrt(13) = 3.61
  const Point at{33, 37, 1};  // in cell (3, 3), 3 m west and 2 m north of its centre (35, 35)
  struct Case {
    double radius;
    int32_t c, r;
  };
  for (const Case& k : {Case{0, 3, 3}, Case{1, 4, 3}, Case{2.9, 5, 5}, Case{3, 6, 3}, Case{3.7, 5, 6}}) {
    const Result res = ct::watersheds::delineate(flow, {at}, k.radius, ad8);
    ASSERT_EQ(res.rows[0].cell, static_cast<int64_t>(g.index(k.c, k.r))) << "radius " << k.radius;
    const double x = (k.c + 0.5) * 10, y = 70 - (k.r + 0.5) * 10;
    EXPECT_DOUBLE_EQ(res.rows[0].outletX, x);
    EXPECT_DOUBLE_EQ(res.rows[0].outletY, y);
    EXPECT_DOUBLE_EQ(res.rows[0].movedM, std::hypot(x - 33, y - 37));
  }
  // Ties go to the first cell in column-major order: (4, 3) before (4, 4).
  ad8[g.index(4, 4)] = 9;
  EXPECT_EQ(ct::watersheds::delineate(flow, {at}, 1.5, ad8).rows[0].cell, static_cast<int64_t>(g.index(4, 3)));
}

TEST(WatershedsLabelling, PointsWithoutABasinKeepTheirRows) {
  const Grid<int16_t> flow = flowOf({{1, 1, 0}, {1, -1, 0}, {1, 1, 0}});
  const GridGeometry& g = flow.geometry;
  // Ids given out of order: the rows follow the ids.
  const std::vector<Point> points = {centre(g, 2, 0, 4), {-5, 15, 2}, centre(g, 1, 1, 3), centre(g, 2, 0, 1)};
  const Result r = ct::watersheds::delineate(flow, points, 0, {});
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].id, 1);
  EXPECT_EQ(r.rows[0].cells, 3);
  EXPECT_EQ(r.rows[1].id, 2);
  EXPECT_EQ(r.rows[1].cell, -1);
  EXPECT_EQ(r.rows[2].id, 3);
  EXPECT_EQ(r.rows[2].cell, -1);
  EXPECT_EQ(r.rows[3].id, 4);
  EXPECT_EQ(r.rows[3].sharedWith, 1);
  EXPECT_EQ(r.rows[3].cells, 0);
  const std::vector<std::string> expected = {"point 2 (-5, 15) lies outside the grid: no basin",
                                             "point 3 (15, 15) lies on a cell without data: no basin",
                                             "point 4 (25, 25) has the outlet cell of point 1: its basin is that one"};
  EXPECT_EQ(r.warnings, expected);
  // With a radius the cell without data is passed over for one with data:
  // of (0, 1), (2, 1) and (1, 2), all of area 2, the first column.
  const std::vector<int32_t> ad8 = {1, 2, 3, 1, -1, 2, 1, 2, 3};  // column-major
  const Result s = ct::watersheds::delineate(flow, {centre(g, 1, 1, 1)}, 1, ad8);
  EXPECT_EQ(s.rows[0].cell, static_cast<int64_t>(g.index(0, 1)));
}

// On a grid in latitude and longitude the distance moved is the geodesic's:
// a step of 0.001 degree north at the equator is 110.574 m (the meridian's
// degree there being 110574.3 m on WGS 84), and the areas are the cells'.
TEST(WatershedsLabelling, DistancesInMetresOnGeographicGrids) {
  Grid<int16_t> flow = flowOf({{7, 7}, {7, 7}}, 0.002);
  flow.geometry.crs =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
      "UNIT[\"degree\",0.0174532925199433]]";
  // The point sits 0.0009 degree south of the centre of cell (0, 0), near
  // the equator (the grid spans latitudes 0 to 0.004).
  const Result s = ct::watersheds::delineate(flow, {{0.001, 0.0021, 1}}, 0, {});
  ASSERT_EQ(s.rows[0].cell, 0);
  EXPECT_NEAR(s.rows[0].movedM, 0.0009 * 110574.3, 0.05);
  // The cell alone drains into it (all drain south): 0.002 degree of the
  // meridian by 0.002 degree of the equator (111319.5 m a degree).
  EXPECT_EQ(s.rows[0].cells, 1);
  EXPECT_NEAR(s.rows[0].areaKm2, 0.002 * 110574.3 * 0.002 * 111319.5 / 1e6, 1e-5);
}

}  // namespace
