// The walks the terrain steps share: columns in blocks on threads and a
// cell's eight neighbours; with the routing beyond plain D8 (flats,
// D-infinity, the outlet near a point) for the steps and tests that use them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/context.h"
#include "common/parallel.h"
#include "grid/metric.h"
#include "terrain/cells.h"
#include "terrain/d8.h"
#include "terrain/dinf.h"
#include "terrain/flats.h"
#include "terrain/outlet.h"

namespace ct::terrain {

// fn(c) for every column c, blocks of block columns side by side on a large
// grid, one thread a block; fn writes only the cells of its column (or what
// belongs to its block), so the result is one thread's. The context's
// threads take the blocks, and its cancellation is checked before each.
template <class Fn>
void forColumns(const GridGeometry& g, Fn fn, const Context& ctx, int32_t block = 16) {
  const size_t blocks = static_cast<size_t>((g.ncols + block - 1) / block);
  const size_t threads = g.cells() < (size_t{1} << 18) ? 1 : ctx.threadCount();
  ctx.check();
  ct::onThreads(threads, blocks, [&](size_t b) {
    ctx.check();
    const int32_t first = static_cast<int32_t>(b) * block;
    for (int32_t c = first; c < std::min(g.ncols, first + block); ++c) fn(c);
  });
}

// fn(first, end) for the columns first .. end - 1 of each block as spread
// gives them out.
template <class Fn>
void forBlocks(const GridGeometry& g, Spread spread, Fn fn, const Context& ctx) {
  const int32_t block = std::max<int32_t>(1, spread.block);
  const size_t blocks = static_cast<size_t>((g.ncols + block - 1) / block);
  const size_t threads = spread.threads != 0 ? spread.threads
                         : g.cells() < (size_t{1} << 18) ? 1
                                                         : ctx.threadCount();
  ctx.check();
  ct::onThreads(threads, blocks, [&](size_t b) {
    ctx.check();
    const int32_t first = static_cast<int32_t>(b) * block;
    fn(first, std::min(g.ncols, first + block));
  });
}

// The part of the water of a cell of D-infinity flow (first, second, share)
// that reaches its neighbour at code to; 0 for none, and from a cell that
// drains nowhere.
inline double dinfPart(int first, int second, float share, int to) {
  if (first <= 0) return 0.0;
  const double s = share;
  if (first == to) return 1 - s;
  return second == to && second != first ? s : 0.0;
}
// Bit k - 1 for each code k to which such a cell sends a part above 0.
inline unsigned dinfSends(int first, int second, float share) {
  if (first <= 0) return 0;
  return (share < 1 ? 1u << (first - 1) : 0u) | (second != first && share > 0 ? 1u << (second - 1) : 0u);
}

// The specific catchment area of a cell of row r through which area flows
// (cells, or square metres on a grid in latitude and longitude).
inline float specificAreaOf(double area, const CellMetric& metric, const GridGeometry& g, int32_t r) {
  if (!(area > 0)) return kNoData;
  // Square metres per metre of contour width, or cells times the cell size.
  return metric.geographic() ? static_cast<float>(area / metric.width(r)) : static_cast<float>(area * g.cellsize);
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

}  // namespace ct::terrain
