// demnet's terrain steps on tiny DEMs whose directions and areas were worked
// out by hand (grids below are written row by row, north row first).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/terrain.h"

namespace {

using ct::GridGeometry;

using ct::test::columnMajor;
using ct::test::rowMajor;

GridGeometry shape(int ncols, int nrows, double cellsize = 1) { return ct::test::gridShape(ncols, nrows, cellsize); }

struct Case {
  const char* name;
  int ncols, nrows;
  std::vector<float> dem;
  std::vector<int16_t> p;
  std::vector<int32_t> ad8;
};

const float kUp = std::nextafter(10.0f, 20.0f);  // 10 plus one step of the fill's gradient

std::vector<Case> cases() {
  return {
      // Dips one unit per column to the east: every cell flows east, edge
      // cells off the grid; area counts the cells to the west in the row.
      {"tilted plane", 5, 4,
       {10, 9, 8, 7, 6,  //
        10, 9, 8, 7, 6,  //
        10, 9, 8, 7, 6,  //
        10, 9, 8, 7, 6},
       {1, 1, 1, 1, 1,  //
        1, 1, 1, 1, 1,  //
        1, 1, 1, 1, 1,  //
        1, 1, 1, 1, 1},
       {1, 2, 3, 4, 5,  //
        1, 2, 3, 4, 5,  //
        1, 2, 3, 4, 5,  //
        1, 2, 3, 4, 5}},
      // z = 10 |c - 3| + 5 - r: sides drop 10 across to the valley column,
      // which drops 1 per row to the south; the valley cell of row r gathers
      // 7 (r + 1) cells.
      {"V-shaped valley", 7, 6,
       {35, 25, 15, 5, 15, 25, 35,  //
        34, 24, 14, 4, 14, 24, 34,  //
        33, 23, 13, 3, 13, 23, 33,  //
        32, 22, 12, 2, 12, 22, 32,  //
        31, 21, 11, 1, 11, 21, 31,  //
        30, 20, 10, 0, 10, 20, 30},
       {1, 1, 1, 7, 5, 5, 5,  //
        1, 1, 1, 7, 5, 5, 5,  //
        1, 1, 1, 7, 5, 5, 5,  //
        1, 1, 1, 7, 5, 5, 5,  //
        1, 1, 1, 7, 5, 5, 5,  //
        1, 1, 1, 7, 5, 5, 5},
       {1, 2, 3, 7, 3, 2, 1,   //
        1, 2, 3, 14, 3, 2, 1,  //
        1, 2, 3, 21, 3, 2, 1,  //
        1, 2, 3, 28, 3, 2, 1,  //
        1, 2, 3, 35, 3, 2, 1,  //
        1, 2, 3, 42, 3, 2, 1}},
      // The east-dipping plane with a pit of 0 in the middle: the pit is
      // raised just above 7 and drains east; its west neighbours, 2 above
      // it, turn into it (the diagonals since 2 / sqrt 2 > 1).
      {"pit", 5, 5,
       {10, 9, 8, 7, 6,  //
        10, 9, 8, 7, 6,  //
        10, 9, 0, 7, 6,  //
        10, 9, 8, 7, 6,  //
        10, 9, 8, 7, 6},
       {1, 1, 1, 1, 1,  //
        1, 8, 1, 1, 1,  //
        1, 1, 1, 1, 1,  //
        1, 2, 1, 1, 1,  //
        1, 1, 1, 1, 1},
       {1, 2, 3, 4, 5,  //
        1, 2, 1, 2, 3,  //
        1, 2, 7, 8, 9,  //
        1, 2, 1, 2, 3,  //
        1, 2, 3, 4, 5}},
      // All cells 10: the edge drains straight out (cardinal first, then the
      // lowest code), the ring inside it is raised one step and drains to
      // the nearest edge cell, the middle two steps and drains east.
      {"flat", 5, 5,
       {10, 10, 10, 10, 10,  //
        10, 10, 10, 10, 10,  //
        10, 10, 10, 10, 10,  //
        10, 10, 10, 10, 10,  //
        10, 10, 10, 10, 10},
       {3, 3, 3, 3, 1,  //
        5, 3, 3, 1, 1,  //
        5, 5, 1, 1, 1,  //
        5, 5, 7, 1, 1,  //
        5, 7, 7, 7, 1},
       {1, 2, 2, 1, 1,  //
        1, 1, 1, 1, 2,  //
        2, 1, 1, 2, 3,  //
        2, 1, 1, 1, 2,  //
        1, 1, 2, 1, 1}},
  };
}

TEST(DemnetSteps, DirectionsAndAreasOfHandMadeDems) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    const GridGeometry g = shape(k.ncols, k.nrows);
    std::vector<float> z = columnMajor(g, k.dem);
    ct::terrain::fillDepressions(g, z);
    const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
    EXPECT_EQ(rowMajor(g, p), k.p);
    EXPECT_EQ(rowMajor(g, ct::terrain::contributingArea(g, p)), k.ad8);
  }
}

TEST(DemnetSteps, FillRaisesOnlyPitsAndFlats) {
  const std::vector<Case> all = cases();
  for (int which : {0, 1}) {  // the plane and the valley drain as they are
    const GridGeometry g = shape(all[which].ncols, all[which].nrows);
    std::vector<float> z = columnMajor(g, all[which].dem);
    ct::terrain::fillDepressions(g, z);
    EXPECT_EQ(rowMajor(g, z), all[which].dem) << all[which].name;
  }
  {
    const GridGeometry g = shape(5, 5);
    std::vector<float> z = columnMajor(g, all[2].dem);
    ct::terrain::fillDepressions(g, z);
    std::vector<float> expected = all[2].dem;
    expected[12] = std::nextafter(7.0f, 8.0f);
    EXPECT_EQ(rowMajor(g, z), expected);
  }
  {
    const GridGeometry g = shape(5, 5);
    std::vector<float> z = columnMajor(g, all[3].dem);
    ct::terrain::fillDepressions(g, z);
    const float mid = std::nextafter(kUp, 20.0f);
    const std::vector<float> expected = {10, 10,  10,  10,  10,   //
                                         10, kUp, kUp, kUp, 10,   //
                                         10, kUp, mid, kUp, 10,   //
                                         10, kUp, kUp, kUp, 10,   //
                                         10, 10,  10,  10,  10};
    EXPECT_EQ(rowMajor(g, z), expected);
  }
}

TEST(DemnetSteps, SlopeIsDropOverTheStepLength) {
  const GridGeometry g = shape(5, 5, 10);
  std::vector<float> z = columnMajor(g, cases()[2].dem);
  ct::terrain::fillDepressions(g, z);
  const std::vector<float> s = rowMajor(g, ct::terrain::slopes(g, z, ct::terrain::flowDirections(g, z)));
  const float pit = std::nextafter(7.0f, 8.0f);
  EXPECT_FLOAT_EQ(s[0], 0.1f);                                                     // plane: 1 over 10
  EXPECT_FLOAT_EQ(s[4], 0.0f);                                                     // drains off the grid
  EXPECT_FLOAT_EQ(s[6], static_cast<float>((9.0 - pit) / (10 * std::sqrt(2.0))));  // diagonal into the pit
  EXPECT_FLOAT_EQ(s[11], static_cast<float>((9.0 - pit) / 10));
  EXPECT_GT(s[12], 0.0f);  // the filled pit keeps a gradient
  EXPECT_LT(s[12], 1e-6f);
}

TEST(DemnetSteps, CellsWithoutDataDrainNothingAndBorderAnOutlet) {
  // A 4 x 3 grid dipping east whose east column has no data: the cells next
  // to it drain into it, and it gets the negative code and no area.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const GridGeometry g = shape(4, 3);
  std::vector<float> z = columnMajor(g, std::vector<float>{9, 8, 7, nan,  //
                                                           9, 8, 7, nan,  //
                                                           9, 8, 7, nan});
  ct::terrain::fillDepressions(g, z);
  const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  EXPECT_EQ(rowMajor(g, p), (std::vector<int16_t>{1, 1, 1, -1,  //
                                                  1, 1, 1, -1,  //
                                                  1, 1, 1, -1}));
  EXPECT_EQ(rowMajor(g, ct::terrain::contributingArea(g, p)), (std::vector<int32_t>{1, 2, 3, -1,  //
                                                                                   1, 2, 3, -1,  //
                                                                                   1, 2, 3, -1}));
  const std::vector<float> s = rowMajor(g, ct::terrain::slopes(g, z, p));
  EXPECT_FLOAT_EQ(s[2], 0.0f);
  EXPECT_FLOAT_EQ(s[3], ct::terrain::kNoData);
}

// The codes written into a grid that held anything, as run() leaves its
// grid unset: every cell is set, those without data to -1, whatever it held.
TEST(DemnetSteps, DirectionsSetEveryCellOfTheGridGiven) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(1, 30)(rng),
                                            std::uniform_int_distribution<int>(1, 30)(rng), 10);
    const std::vector<float> z = ct::test::randomLevels(rng, g, 20, 0.3);
    std::vector<int16_t> p(g.cells(), 77);
    ct::terrain::flowDirections(g, z, p);
    EXPECT_EQ(p, ct::terrain::flowDirections(g, z));
  }
}

}  // namespace
