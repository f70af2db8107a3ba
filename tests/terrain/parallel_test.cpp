// The steps that run on blocks of columns side by side against the same
// steps on narrow strips of the grid, small enough for one thread: every
// cell's result depends only on its neighbours, so each strip's inner
// columns must match the whole grid's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "terrain/fill.h"
#include "terrain/routing.h"

namespace {

using ct::GridGeometry;

// More cells than forColumns runs on one thread.
constexpr int32_t kCols = 640, kRows = 480, kStrip = 64;

GridGeometry geometry(int32_t ncols) {
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = kRows;
  g.cellsize = 30;
  g.bndbox[2] = 30.0 * ncols;
  g.bndbox[3] = 30.0 * kRows;
  return g;
}

template <class V>
std::vector<typename V::value_type> columns(const GridGeometry& g, const V& v, int32_t first, int32_t count) {
  const auto begin = v.begin() + static_cast<std::ptrdiff_t>(g.index(first, 0));
  return std::vector<typename V::value_type>(begin, begin + static_cast<std::ptrdiff_t>(count) * g.nrows);
}

struct Steps {
  std::vector<int16_t> p;
  ct::terrain::Cells<float> slope;
  ct::terrain::DinfFlow dinf;
};

Steps steps(const GridGeometry& g, const std::vector<float>& z) {
  Steps s;
  s.p = ct::terrain::flowDirections(g, z);
  s.slope = ct::terrain::slopes(g, z, s.p);
  s.dinf = ct::terrain::dinfFlow(g, z, s.p);
  return s;
}

TEST(DemnetParallel, ColumnBlocksMatchStripsOnOneThread) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = geometry(kCols);
    ASSERT_GE(g.cells(), size_t{1} << 18);
    std::vector<float> z(g.cells());
    for (float& v : z)
      v = std::uniform_int_distribution<int>(0, 40)(rng) == 0
              ? std::numeric_limits<float>::quiet_NaN()
              : static_cast<float>(std::uniform_int_distribution<int>(0, 20)(rng));
    ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Epsilon);
    const Steps whole = steps(g, z);
    for (int32_t c0 = 0; c0 < kCols; c0 += kStrip) {
      // One column more on each side inside the grid, so the compared
      // columns see all their neighbours.
      const int32_t a = std::max(0, c0 - 1), b = std::min(kCols, c0 + kStrip + 1);
      const GridGeometry sg = geometry(b - a);
      const Steps strip = steps(sg, columns(g, z, a, b - a));
      const int32_t at = c0 - a;
      EXPECT_EQ(columns(sg, strip.p, at, kStrip), columns(g, whole.p, c0, kStrip)) << "columns from " << c0;
      EXPECT_EQ(columns(sg, strip.slope, at, kStrip), columns(g, whole.slope, c0, kStrip)) << "columns from " << c0;
      EXPECT_EQ(columns(sg, strip.dinf.first, at, kStrip), columns(g, whole.dinf.first, c0, kStrip));
      EXPECT_EQ(columns(sg, strip.dinf.second, at, kStrip), columns(g, whole.dinf.second, c0, kStrip));
      EXPECT_EQ(columns(sg, strip.dinf.share, at, kStrip), columns(g, whole.dinf.share, c0, kStrip));
      EXPECT_EQ(columns(sg, strip.dinf.slope, at, kStrip), columns(g, whole.dinf.slope, c0, kStrip));
    }
  }
}

// The flats of a grid large enough for threads, on the default split (many
// blocks of columns, every thread) and on one thread with one block, which
// the flat tests hold to the plain rule. Few levels make wide flats that
// cross many blocks, several of one elevation.
TEST(DemnetParallel, FlatsOnThreadsMatchOneThreadAndOneBlock) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = geometry(kCols);
    std::vector<float> z(g.cells());
    for (float& v : z)
      v = std::uniform_int_distribution<int>(0, 200)(rng) == 0
              ? std::numeric_limits<float>::quiet_NaN()
              : static_cast<float>(std::uniform_int_distribution<int>(0, 3)(rng));
    ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);
    const std::vector<int16_t> d8 = ct::terrain::flowDirections(g, z);
    const ct::terrain::FlatSplit split = ct::terrain::flatSplit(g);
    ASSERT_GE(g.cells(), size_t{1} << 18);  // the default then takes every thread
    std::vector<int16_t> one = d8, many = d8, drained = d8;
    const std::vector<int32_t> expected = ct::terrain::resolveFlats(g, z, one, {1, kCols});
    EXPECT_EQ(ct::terrain::resolveFlats(g, z, many, split), expected);
    EXPECT_EQ(many, one);
    ct::terrain::drainFlats(g, z, drained, split);
    EXPECT_EQ(drained, one);
  }
}

}  // namespace
