// Grids for the tests, built from a geometry and column-major cells.
#pragma once

#include <algorithm>
#include <vector>

#include "grid/grid.h"

namespace ct::test {

// A geometry of ncols x nrows cells whose west and north edges are given.
inline GridGeometry geometryOf(int32_t ncols, int32_t nrows, double west, double north, double cellsize) {
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.dx = g.dy = static_cast<float>(cellsize);
  g.cellsize = cellsize;
  g.bndbox[0] = west;
  g.bndbox[1] = north - nrows * cellsize;
  g.bndbox[2] = west + ncols * cellsize;
  g.bndbox[3] = north;
  return g;
}

template <class T>
Grid<T> gridOf(const GridGeometry& g, const std::vector<T>& columnMajor) {
  Grid<T> grid(g);
  std::copy(columnMajor.begin(), columnMajor.end(), grid.data());
  return grid;
}

template <class T, class U = T>
std::vector<U> cellsOf(const Grid<T>& grid) {
  return std::vector<U>(grid.values().begin(), grid.values().end());
}

}  // namespace ct::test
