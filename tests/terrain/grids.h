// Small grids for the tests: a shape with its lower-left corner at (0, 0),
// and row-major literals (north row first, as written in the tests) to and
// from the column-major layout of the grids.
#pragma once

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/plain_routing.h"
#include "terrain/terrain.h"
#include "terrain/routing.h"

namespace ct::test {

inline GridGeometry gridShape(int ncols, int nrows, double cellsize = 1) {
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.cellsize = cellsize;
  g.bndbox[2] = ncols * cellsize;
  g.bndbox[3] = nrows * cellsize;
  return g;
}

template <typename T>
std::vector<T> columnMajor(const GridGeometry& g, const std::vector<T>& rows) {
  std::vector<T> v(g.cells());
  for (int r = 0; r < g.nrows; ++r)
    for (int c = 0; c < g.ncols; ++c) v[g.index(c, r)] = rows[static_cast<size_t>(r * g.ncols + c)];
  return v;
}

// A step's cells as a plain vector, to compare with a plain rule's.
template <typename V>
std::vector<typename V::value_type> asVector(const V& v) {
  return std::vector<typename V::value_type>(v.begin(), v.end());
}

template <typename V>
std::vector<typename V::value_type> rowMajor(const GridGeometry& g, const V& v) {
  std::vector<typename V::value_type> rows(g.cells());
  for (int r = 0; r < g.nrows; ++r)
    for (int c = 0; c < g.ncols; ++c) rows[static_cast<size_t>(r * g.ncols + c)] = v[g.index(c, r)];
  return rows;
}

// Equal floats, or both without data; at is the first cell that differs.
inline bool same(const std::vector<float>& a, const std::vector<float>& b, size_t& at) {
  for (at = 0; at < a.size(); ++at)
    if (!(a[at] == b[at] || (std::isnan(a[at]) && std::isnan(b[at])))) return false;
  return a.size() == b.size();
}

// A DEM of whole levels 0 .. levels (few levels: wide flats), each cell
// without data with a chance of up to maxMissing, drawn from rng.
inline std::vector<float> randomLevels(std::mt19937& rng, const GridGeometry& g, int levels, double maxMissing) {
  const double missing = std::uniform_real_distribution<double>(0, maxMissing)(rng);
  std::vector<float> z(g.cells());
  for (float& v : z)
    v = std::uniform_real_distribution<double>(0, 1)(rng) < missing
            ? std::numeric_limits<float>::quiet_NaN()
            : static_cast<float>(std::uniform_int_distribution<int>(0, levels)(rng));
  return z;
}

// z filled and its D8 directions: even seeds by the epsilon fill, odd ones
// by the plain level fill with its flats resolved, so that both kinds of
// surface reach the steps after the directions.
inline std::vector<int16_t> routedBySeed(unsigned seed, const GridGeometry& g, std::vector<float>& z) {
  std::vector<int16_t> p;
  if (seed % 2 == 0) {
    terrain::fillDepressions(g, z);
    p = terrain::flowDirections(g, z);
  } else {
    z = plainLevelFill(g, z);
    p = terrain::flowDirections(g, z);
    terrain::resolveFlats(g, z, p);
  }
  return p;
}

}  // namespace ct::test
