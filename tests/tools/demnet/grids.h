// Small grids for the tests: a shape with its lower-left corner at (0, 0),
// and row-major literals (north row first, as written in the tests) to and
// from the column-major layout of the grids.
#pragma once

#include <vector>

#include "tools/demnet/demnet.h"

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

template <typename T>
std::vector<T> rowMajor(const GridGeometry& g, const std::vector<T>& v) {
  std::vector<T> rows(g.cells());
  for (int r = 0; r < g.nrows; ++r)
    for (int c = 0; c < g.ncols; ++c) rows[static_cast<size_t>(r * g.ncols + c)] = v[g.index(c, r)];
  return rows;
}

}  // namespace ct::test
