// A grid cut into rectangular tiles, for the steps that run tile by tile:
// on the ranks of a message-passing run, or out of core on one machine.
// Each step's per-tile call sees its tile's cells and a halo of one cell;
// what crosses a tile's edge travels as small per-tile summaries, so that
// the whole grid is never held in one place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace ct::terrain {

// Columns col0 .. col0 + ncols - 1 and rows row0 .. row0 + nrows - 1 of the
// whole grid.
struct TileBox {
  int32_t col0 = 0, row0 = 0, ncols = 0, nrows = 0;
  size_t cells() const { return static_cast<size_t>(ncols) * static_cast<size_t>(nrows); }
  bool holds(int32_t c, int32_t r) const { return c >= col0 && c < col0 + ncols && r >= row0 && r < row0 + nrows; }
};

// The whole grid cut into tiles of tileCols x tileRows cells, the last of
// each row and column of tiles taking what is left. Tiles are numbered
// column-major as the cells are: tile t is column t / down(), row t % down().
struct Tiling {
  int32_t ncols = 0, nrows = 0;  // of the whole grid
  int32_t tileCols = 0, tileRows = 0;

  Tiling() = default;
  Tiling(int32_t wholeCols, int32_t wholeRows, int32_t cols, int32_t rows)
      : ncols(wholeCols), nrows(wholeRows), tileCols(std::max(1, std::min(cols, wholeCols))),
        tileRows(std::max(1, std::min(rows, wholeRows))) {}
  int32_t across() const { return (ncols + tileCols - 1) / tileCols; }
  int32_t down() const { return (nrows + tileRows - 1) / tileRows; }
  size_t count() const { return static_cast<size_t>(across()) * static_cast<size_t>(down()); }
  TileBox box(size_t t) const {
    const int32_t tc = static_cast<int32_t>(t / static_cast<size_t>(down()));
    const int32_t tr = static_cast<int32_t>(t % static_cast<size_t>(down()));
    TileBox b;
    b.col0 = tc * tileCols;
    b.row0 = tr * tileRows;
    b.ncols = std::min(tileCols, ncols - b.col0);
    b.nrows = std::min(tileRows, nrows - b.row0);
    return b;
  }
  // The tile holding cell (c, r) of the whole grid.
  size_t tileOf(int32_t c, int32_t r) const {
    return static_cast<size_t>(c / tileCols) * static_cast<size_t>(down()) + static_cast<size_t>(r / tileRows);
  }
};

// A tile's cells with a halo of one cell on every side, column-major over
// (ncols + 2) x (nrows + 2): local (-1, -1) is the cell north-west of the
// tile's first. Halo cells beyond the whole grid hold no data (NaN for
// elevations), so that the edge of the grid is an edge of the data, as the
// whole-grid steps take it.
struct HaloIndex {
  TileBox box;
  size_t cells() const { return static_cast<size_t>(box.ncols + 2) * static_cast<size_t>(box.nrows + 2); }
  // Local column and row, -1 .. n inclusive.
  size_t at(int32_t c, int32_t r) const {
    return static_cast<size_t>(c + 1) * static_cast<size_t>(box.nrows + 2) + static_cast<size_t>(r + 1);
  }
};

// A tile's cells and halo cut from a whole grid (column-major, tiling's
// shape), beyond for the halo cells outside the grid: where one process
// holds the whole grid, and in the tests.
template <class T>
std::vector<T> haloOf(const Tiling& tiling, const TileBox& box, std::span<const T> whole, T beyond) {
  const HaloIndex at{box};
  std::vector<T> out(at.cells(), beyond);
  for (int32_t c = -1; c <= box.ncols; ++c)
    for (int32_t r = -1; r <= box.nrows; ++r) {
      const int32_t wc = box.col0 + c, wr = box.row0 + r;
      if (wc >= 0 && wc < tiling.ncols && wr >= 0 && wr < tiling.nrows)
        out[at.at(c, r)] = whole[static_cast<size_t>(wc) * static_cast<size_t>(tiling.nrows) + static_cast<size_t>(wr)];
    }
  return out;
}

// The tile's own cells of halo written back into the whole grid.
template <class T>
void storeTile(const Tiling& tiling, const TileBox& box, std::span<const T> halo, std::span<T> whole) {
  const HaloIndex at{box};
  for (int32_t c = 0; c < box.ncols; ++c)
    for (int32_t r = 0; r < box.nrows; ++r)
      whole[static_cast<size_t>(box.col0 + c) * static_cast<size_t>(tiling.nrows) + static_cast<size_t>(box.row0 + r)] =
          halo[at.at(c, r)];
}

}  // namespace ct::terrain
