// D-infinity flow on hand-worked surfaces (planes in each facet sector, a
// cone, a saddle, a resolved flat), and on seeded random DEMs the area
// against sweeps to a fixed point and the water of every cell accounted for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "tests/support/plain_routing.h"
#include "tests/terrain/grids.h"
#include "terrain/routing.h"

namespace {

using ct::terrain::DinfFlow;
using ct::GridGeometry;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

constexpr double kPi = std::numbers::pi;

// The part of cell i's water that goes to the neighbour of each D8 code.
std::vector<double> parts(const DinfFlow& f, size_t i) {
  std::vector<double> out(9, 0);
  out[static_cast<size_t>(f.first[i])] += 1 - f.share[i];
  out[static_cast<size_t>(f.second[i])] += f.share[i];
  return out;
}

DinfFlow flowOf(const GridGeometry& g, const std::vector<float>& z) {
  return ct::terrain::dinfFlow(g, z, ct::terrain::flowDirections(g, z));
}

// z = -t (x cos a + y sin a), x east and y north: the steepest descent points
// at angle a with slope t. With a 30 degrees into sector k (between codes k
// and k + 1), code k gets 1/3 and code k + 1 2/3 of every cell's water.
TEST(DemnetDinf, PlaneInEachSectorSplitsByAngleWithOneSlope) {
  const GridGeometry g = ct::test::gridShape(5, 5, 10);
  const double t = 0.2;
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("sector " + std::to_string(k));
    const double a = (k - 1) * kPi / 4 + kPi / 6;
    std::vector<float> z(g.cells());
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 5; ++r) z[g.index(c, r)] = static_cast<float>(-t * (10 * c * std::cos(a) - 10 * r * std::sin(a)));
    const DinfFlow f = flowOf(g, z);
    for (int c = 1; c < 4; ++c)
      for (int r = 1; r < 4; ++r) {
        const size_t i = g.index(c, r);
        const std::vector<double> got = parts(f, i);
        for (int q = 1; q <= 8; ++q) {
          const double expected = q == k ? 1.0 / 3 : q == k % 8 + 1 ? 2.0 / 3 : 0;
          EXPECT_NEAR(got[static_cast<size_t>(q)], expected, 1e-5) << "code " << q;
        }
        EXPECT_NEAR(f.slope[i], t, 1e-5);
      }
  }
}

// The peak of z = -distance to the middle cell: every facet has s1 = 1 and
// s2 = sqrt 2 - 1, so angle 22.5 degrees, and the first facet (east,
// north-east) takes the tie: half east, half north-east, slope
// sqrt(1 + (sqrt 2 - 1)^2). East of it facets 1 and 8 tie with s1 = 1,
// s2 = sqrt 5 - 2. Everywhere water moves away from the peak.
TEST(DemnetDinf, ConeSpreadsFromItsPeak) {
  const GridGeometry g = ct::test::gridShape(7, 7);
  std::vector<float> z(g.cells());
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 7; ++r) z[g.index(c, r)] = static_cast<float>(-std::hypot(c - 3, r - 3));
  const DinfFlow f = flowOf(g, z);
  const size_t peak = g.index(3, 3), east = g.index(4, 3);
  EXPECT_EQ(f.first[peak], 1);
  EXPECT_EQ(f.second[peak], 2);
  EXPECT_NEAR(f.share[peak], 0.5, 1e-6);
  EXPECT_NEAR(f.slope[peak], std::hypot(1.0, std::sqrt(2.0) - 1), 1e-6);
  EXPECT_EQ(f.first[east], 1);
  EXPECT_EQ(f.second[east], 2);
  EXPECT_NEAR(f.share[east], std::atan(std::sqrt(5.0) - 2) / (kPi / 4), 1e-6);
  EXPECT_NEAR(f.slope[east], std::hypot(1.0, std::sqrt(5.0) - 2), 1e-6);
  for (int c = 1; c < 6; ++c)
    for (int r = 1; r < 6; ++r) {
      const size_t i = g.index(c, r);
      const std::vector<double> got = parts(f, i);
      for (int q = 1; q <= 8; ++q)
        if (got[static_cast<size_t>(q)] > 0) {
          const int nc = c + ct::kD8ColumnOffset[q], nr = r + ct::kD8RowOffset[q];
          EXPECT_GT(std::hypot(nc - 3, nr - 3), std::hypot(c - 3, r - 3)) << c << "," << r << " code " << q;
        }
    }
}

// z = x^2 - y^2 at its centre: east and west 1 up, north and south 1 down,
// the diagonals level. The cardinal facets north and south descend with
// slope 1 at angle 0 (s2 < 0 is clamped), the east and west ones not at all;
// the first, north-north-east, takes the tie: all water north.
TEST(DemnetDinf, SaddleDrainsWholeToTheFirstSteepestSide) {
  const GridGeometry g = ct::test::gridShape(5, 5);
  std::vector<float> z(g.cells());
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r) z[g.index(c, r)] = static_cast<float>((c - 2) * (c - 2) - (r - 2) * (r - 2));
  const DinfFlow f = flowOf(g, z);
  const size_t i = g.index(2, 2);
  EXPECT_EQ(parts(f, i)[3], 1.0);
  EXPECT_FLOAT_EQ(f.slope[i], 1.0f);
}

// The lake of the flat tests: where no facet descends the resolved D8 code
// carries all the water, with the D8 slope (0 on the flat and for the spill
// cell, which drains off the grid).
TEST(DemnetDinf, NoDescendingFacetFallsBackToD8) {
  const GridGeometry g = ct::test::gridShape(6, 5);
  const std::vector<float> z = ct::test::columnMajor(g, std::vector<float>{8, 8, 8, 8, 8, 8,  //
                                                                           8, 5, 5, 5, 5, 8,  //
                                                                           8, 5, 5, 5, 5, 4,  //
                                                                           8, 5, 5, 5, 5, 8,  //
                                                                           8, 8, 8, 8, 8, 8});
  std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  ct::terrain::resolveFlats(g, z, p);
  const DinfFlow f = ct::terrain::dinfFlow(g, z, p);
  for (const auto& [c, r, code] : {std::tuple{1, 1, 8}, {2, 2, 1}, {1, 3, 2}, {5, 2, 1}}) {
    const size_t i = g.index(c, r);
    EXPECT_EQ(parts(f, i)[static_cast<size_t>(code)], 1.0) << c << "," << r;
    EXPECT_EQ(f.slope[i], 0.0f) << c << "," << r;
  }
  // The cell beside the spill descends on a facet: 1 over 1 to the east.
  EXPECT_EQ(parts(f, g.index(4, 2))[1], 1.0);
  EXPECT_FLOAT_EQ(f.slope[g.index(4, 2)], 1.0f);
  // The rim drains into the lake, so all 30 cells of 1 m pass the spill.
  EXPECT_FLOAT_EQ(ct::terrain::dinfArea(g, f)[g.index(5, 2)], 30.0f);
}

// A bowl around a cell of the south edge: every cell drains to it, so its
// specific catchment area times the cell size is the grid's area.
TEST(DemnetDinf, AreaOfASingleOutletIsTheWholeGrid) {
  const GridGeometry g = ct::test::gridShape(9, 7, 10);
  std::vector<float> z(g.cells());
  for (int c = 0; c < 9; ++c)
    for (int r = 0; r < 7; ++r) z[g.index(c, r)] = static_cast<float>(std::hypot(c - 4, r - 6));
  const ct::terrain::Cells<float> sca = ct::terrain::dinfArea(g, flowOf(g, z));
  EXPECT_NEAR(sca[g.index(4, 6)] * 10.0, 9 * 7 * 100.0, 1e-3);
}

// Every field of every cell, the cells without data and those left to D8
// included, as the plain rule gives it: on whole levels, whose facets tie
// and sit on their edges, and on rough surfaces, whose angles fall inside.
// The last two seeds are large enough to run on threads.
TEST(DemnetDinf, RandomDemsFlowAgreesWithThePlainRule) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool large = seed > CT_DEMNET_SEEDS - 2;
    const GridGeometry g = ct::test::gridShape(large ? 700 : std::uniform_int_distribution<int>(1, 24)(rng),
                                            large ? 400 : std::uniform_int_distribution<int>(1, 24)(rng), 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 30)(rng), 0.2);
    if (seed % 2 == 1)
      for (float& v : z)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 5)(rng);
    // The large ones unfilled, their pits without a code.
    const std::vector<int16_t> p = large ? ct::terrain::flowDirections(g, z) : ct::test::routedBySeed(seed, g, z);
    const DinfFlow f = ct::terrain::dinfFlow(g, z, p), plain = ct::test::plainDinfFlow(g, z, p);
    EXPECT_EQ(f.first, plain.first);
    EXPECT_EQ(f.second, plain.second);
    EXPECT_EQ(f.share, plain.share);
    EXPECT_EQ(f.slope, plain.slope);
  }
}

TEST(DemnetDinf, RandomDemsAreaAgreesWithThePlainSweepsAndIsConserved) {
  for (uint32_t seed = 1; seed <= CT_DEMNET_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(2, 18)(rng),
                                            std::uniform_int_distribution<int>(2, 18)(rng), 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 30)(rng), 0.1);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const DinfFlow f = ct::terrain::dinfFlow(g, z, p);
    const ct::terrain::Cells<float> sca = ct::terrain::dinfArea(g, f);
    const std::vector<double> plain = ct::test::plainDinfCells(g, f);
    EXPECT_EQ(ct::terrain::dinfCells(g, f), plain);
    double cells = 0, leaving = 0;
    for (size_t i = 0; i < g.cells(); ++i) {
      if (std::isnan(z[i])) {
        EXPECT_EQ(f.first[i], -1);
        EXPECT_EQ(sca[i], ct::terrain::kNoData);
        continue;
      }
      ++cells;
      ASSERT_GE(f.first[i], 1) << "cell " << i << " drains nowhere";
      EXPECT_GE(f.slope[i], 0.0f);
      // The same sums in the same order: the same float.
      EXPECT_EQ(sca[i], static_cast<float>(plain[i] * 10)) << "cell " << i;
      // Water downhill only, or level along a resolved flat.
      const std::vector<double> got = parts(f, i);
      for (int q = 1; q <= 8; ++q) {
        if (got[static_cast<size_t>(q)] <= 0) continue;
        const int64_t j = ct::d8Neighbour(g, i, q);
        if (j < 0 || std::isnan(z[static_cast<size_t>(j)])) {
          leaving += got[static_cast<size_t>(q)] * plain[i];
          continue;
        }
        EXPECT_LE(z[static_cast<size_t>(j)], z[i]);
        if (z[static_cast<size_t>(j)] == z[i]) {
          EXPECT_EQ(got[static_cast<size_t>(q)], 1.0);
        }
      }
    }
    EXPECT_NEAR(leaving, cells, 1e-9 * cells);
  }
}

}  // namespace
