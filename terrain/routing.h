// demnet's routing beyond plain D8: directions across flats, D-infinity flow
// with its contributing area and slope, and the choice of an outlet near a
// point.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "grid/parallel.h"
#include "terrain/terrain.h"

namespace ct::terrain {

// fn(c) for every column c, blocks of block columns side by side on a large
// grid, one thread a block; fn writes only the cells of its column (or what
// belongs to its block), so the result is one thread's.
template <class Fn>
void forColumns(const GridGeometry& g, Fn fn, int32_t block = 16) {
  const size_t blocks = static_cast<size_t>((g.ncols + block - 1) / block);
  const size_t threads = g.cells() < (size_t{1} << 18) ? 1 : ascii::threadCount();
  ascii::onThreads(threads, blocks, [&](size_t b) {
    const int32_t first = static_cast<int32_t>(b) * block;
    for (int32_t c = first; c < std::min(g.ncols, first + block); ++c) fn(c);
  });
}

// fn(first, end) for the columns first .. end - 1 of each block as spread
// gives them out.
template <class Fn>
void forBlocks(const GridGeometry& g, Spread spread, Fn fn) {
  const int32_t block = std::max<int32_t>(1, spread.block);
  const size_t blocks = static_cast<size_t>((g.ncols + block - 1) / block);
  const size_t threads = spread.threads != 0 ? spread.threads
                         : g.cells() < (size_t{1} << 18) ? 1
                                                         : ascii::threadCount();
  ascii::onThreads(threads, blocks, [&](size_t b) {
    const int32_t first = static_cast<int32_t>(b) * block;
    fn(first, std::min(g.ncols, first + block));
  });
}

// f(k, j) for each neighbour j on the grid of cell i = (c, r), k its D8 code.
// Off the outermost ring the neighbours lie at fixed offsets from i, which
// spares the bounds checks where nearly all cells are.
class Neighbours {
 public:
  explicit Neighbours(const GridGeometry& g) : g_(g) {
    for (int k = 1; k <= 8; ++k)
      offset_[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * g.nrows + kD8RowOffset[k];
  }
  template <class F>
  void each(int32_t c, int32_t r, size_t i, F f) const {
    if (c > 0 && r > 0 && c < g_.ncols - 1 && r < g_.nrows - 1) {
      for (int k = 1; k <= 8; ++k) f(k, static_cast<size_t>(static_cast<int64_t>(i) + offset_[k]));
      return;
    }
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = d8Neighbour(g_, c, r, k);
      if (j >= 0) f(k, static_cast<size_t>(j));
    }
  }
  template <class F>
  void each(size_t i, F f) const {
    // Cells number fewer than 2^32 in every step: one narrow division.
    const uint32_t cell = static_cast<uint32_t>(i), rows = static_cast<uint32_t>(g_.nrows);
    each(static_cast<int32_t>(cell / rows), static_cast<int32_t>(cell % rows), i, f);
  }

 private:
  const GridGeometry& g_;
  int64_t offset_[9] = {0};
};

// Gives every cell of a drainable flat a D8 code towards lower terrain and
// away from higher terrain. z is a depression-free surface whose flats are
// level (not raised by an epsilon) and p its flowDirections, 0 on the flats.
// Each 0 code inside a flat that touches a cell of the same elevation that
// drains is replaced; a 0 code elsewhere (a pit of an unfilled surface) stays.
// Returns the flat mask, the combined gradient 2 * towards + (highest away -
// away) of flat cells, 2 on the draining cells at their rim, 0 elsewhere.
std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p);
// The same on the given threads, the flats labelled in blocks of the given
// number of columns; the result does not depend on either. The default takes
// one thread on a small grid, and blocks of 64 columns.
struct FlatSplit {
  size_t threads = 1;
  int32_t block = 64;
};
FlatSplit flatSplit(const GridGeometry& g);
std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                                  FlatSplit split);
// The codes alone, the mask dropped.
void drainFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, FlatSplit split);

// D-infinity flow of every cell: the share (1 - share) goes to the neighbour
// of D8 code first, share to the neighbour of code second. first is -1
// without data, 0 when the cell drains nowhere (a pit of an unfilled
// surface); a cell that drains off the grid or into a cell without data
// names that neighbour, and its water leaves the data.
struct DinfFlow {
  Cells<int8_t> first, second;
  Cells<float> share;
  Cells<float> slope;  // kNoData without data
};

// The steepest downward slope over the eight triangular facets around each
// cell and the flow split between the facet's two cells by angle. A facet
// counts only when both its cells have data. Where no facet descends (a flat,
// or the edge of the data), the cell takes its D8 code in p whole, with the
// D8 slope, or 0 when that code leaves the data.
DinfFlow dinfFlow(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p);

// D-infinity specific catchment area: the area draining through each cell,
// its own included, per unit of contour width (the cell size), so cells x
// cellsize in map units; kNoData without data. A cell's area in cells is 1
// plus, by the D8 codes of its neighbours in order, each upstream
// neighbour's part times its area, summed once all of them are known: the
// same sums whatever the threads.
Cells<float> dinfArea(const GridGeometry& g, const DinfFlow& f, Spread spread = {});
// The same, freeing the flow before the result is made.
Cells<float> dinfArea(const GridGeometry& g, DinfFlow&& f, Spread spread = {});
// The area before the scaling, in cells (square metres on a grid in latitude
// and longitude): at least a cell's on every cell with data, 0 without.
std::vector<double> dinfCells(const GridGeometry& g, const DinfFlow& f, Spread spread = {});

// The cell holding the point (x, y) in map units (a point on a cell's west
// or north edge lies in it), or -1 outside the grid.
int64_t pointCell(const GridGeometry& g, double x, double y);

// The cell with the largest D8 area among the cells with data off the grid's
// outermost ring (or on it too, with ring) whose centres lie within radius
// cells of the centre of the cell holding the point (x, y) in map units; the
// first in column-major order among equals. -1 when the point lies outside
// the grid or no cell qualifies.
int64_t snapOutlet(const GridGeometry& g, std::span<const int32_t> ad8, double x, double y, double radius,
                   bool ring = false);

}  // namespace ct::terrain
