// The terrain steps of demnet on in-memory column-major grids.
// D8: O'Callaghan & Mark 1984; contributing area in a topological order of
// the flow graph (Kahn 1962), walked path by path from many sources at once.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "grid/metric.h"
#include "terrain/terrain.h"
#include "terrain/routing.h"
#include "terrain/tiled_stencils.h"

namespace ct::terrain {

std::vector<int16_t> flowDirections(const GridGeometry& g, std::span<const float> z, const Context& ctx) {
  std::vector<int16_t> p(g.cells());
  flowDirections(g, z, p, ctx);
  return p;
}

namespace {

// The D8 code of a cell at z from its neighbours' elevations at[k] (NaN
// off the grid or the data) and the steps' lengths.
int16_t steepest(float z, const float at[9], const double length[9]) {
  int best = 0;
  double bestSlope = 0;
  int outward = 0;
  for (int k = 1; k <= 8; ++k) {
    if (std::isnan(at[k])) {
      // Cardinal codes are odd; an outward cardinal move is preferred.
      if (outward == 0 || (outward % 2 == 0 && k % 2 == 1)) outward = k;
      continue;
    }
    const double drop = static_cast<double>(z) - static_cast<double>(at[k]);
    if (drop <= 0) continue;
    const double s = drop / length[k];
    if (s > bestSlope) {
      bestSlope = s;
      best = k;
    }
  }
  return static_cast<int16_t>(best != 0 ? best : outward);
}

// Offsets of the eight neighbours in a column-major array of rows rows.
void neighbourOffsets(int64_t rows, int64_t offset[9]) {
  offset[0] = 0;
  for (int k = 1; k <= 8; ++k) offset[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * rows + kD8RowOffset[k];
}

}  // namespace

void flowDirections(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, const Context& ctx) {
  const CellMetric metric(g);
  const Neighbours nb(g);
  forColumns(g, [&](int32_t c) {
    double length[9] = {0};
    for (int k = 1; k <= 8; ++k) length[k] = metric.step(0, k);
    for (int32_t r = 0; r < g.nrows; ++r) {
      // In latitude and longitude the steps shorten towards the poles.
      if (metric.geographic())
        for (int k = 1; k <= 8; ++k) length[k] = metric.step(r, k);
      const size_t i = g.index(c, r);
      if (std::isnan(z[i])) {
        p[i] = -1;
        continue;
      }
      float at[9];  // the neighbours' elevations, NaN off the grid or the data
      std::fill(at, at + 9, std::numeric_limits<float>::quiet_NaN());
      nb.each(c, r, i, [&](int k, size_t j) { at[k] = z[j]; });
      p[i] = steepest(z[i], at, length);
    }
  }, ctx);
}

void tileFlowDirections(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<int16_t> p) {
  const CellMetric metric(g);
  const HaloIndex halo{box};
  int64_t offset[9];
  neighbourOffsets(box.nrows + 2, offset);
  double length[9] = {0};
  for (int k = 1; k <= 8; ++k) length[k] = metric.step(0, k);
  for (int32_t c = 0; c < box.ncols; ++c)
    for (int32_t r = 0; r < box.nrows; ++r) {
      if (metric.geographic())
        for (int k = 1; k <= 8; ++k) length[k] = metric.step(box.row0 + r, k);
      const size_t i = halo.at(c, r);
      if (std::isnan(z[i])) {
        p[i] = -1;
        continue;
      }
      float at[9];
      for (int k = 0; k <= 8; ++k) at[k] = z[static_cast<size_t>(static_cast<int64_t>(i) + offset[k])];
      p[i] = steepest(z[i], at, length);
    }
}

bool tileEdgeOfData(const TileBox& box, std::span<const float> z, int32_t c, int32_t r) {
  const HaloIndex halo{box};
  for (int k = 1; k <= 8; ++k)
    if (std::isnan(z[halo.at(c + kD8ColumnOffset[k], r + kD8RowOffset[k])])) return true;
  return false;
}

int64_t downstreamAt(const GridGeometry& g, std::span<const int16_t> p, int32_t c, int32_t r) {
  const int code = p[g.index(c, r)];
  if (code < 1 || code > 8) return -1;
  const int64_t j = d8Neighbour(g, c, r, code);
  if (j < 0 || p[static_cast<size_t>(j)] < 0) return -1;
  return j;
}

int64_t downstream(const GridGeometry& g, std::span<const int16_t> p, size_t i) {
  return downstreamAt(g, p, g.column(i), g.row(i));
}

namespace {

// The D8 accumulation of a weight per cell, its own included; without data
// the value none. T is a whole number, so the order in which the threads
// add never changes a sum.
template <class T, class Weight>
Cells<T> accumulate(const GridGeometry& g, std::span<const int16_t> p, Spread spread, T none, Weight weight,
                    const Context& ctx) {
  const size_t n = g.cells();
  Cells<T> area(n);
  // Upstream cells not yet added and the areas, every one set by the count,
  // so the pages are first touched by the threads rather than cleared by one.
  const std::unique_ptr<uint8_t[]> pending(new uint8_t[n]);
  // A cell that nothing drains into is marked apart from one whose count
  // has run down to 0, which the walk that ran it down carries on from.
  constexpr uint8_t kSource = 0xff;  // more than any count of upstream cells
  const Neighbours nb(g);
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    for (int32_t c = first; c < end; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const size_t i = g.index(c, r);
        pending[i] = 0;
        area[i] = p[i] < 0 ? none : weight(r);
        if (p[i] < 0) continue;
        uint8_t count = 0;
        nb.each(c, r, i, [&](int k, size_t j) { count += p[j] == kD8Inflow[k] ? 1 : 0; });
        pending[i] = count == 0 ? kSource : count;
      }
  }, ctx);
  // From each source, carry the area down its flow path as long as the cell
  // below has nothing else left to wait for: every cell is passed once. The
  // areas are whole numbers, so the order in which the threads add them
  // changes nothing. Each add comes before its count's release, so the walk
  // that counts a cell down reads it complete; one that finds the count at 1
  // is the last to come and needs no atomic step at all.
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    for (int32_t c0 = first; c0 < end; ++c0)
      for (int32_t r0 = 0; r0 < g.nrows; ++r0) {
        if (pending[g.index(c0, r0)] != kSource) continue;
        for (int32_t c = c0, r = r0;;) {
          const size_t j = g.index(c, r);
          const int code = p[j];
          if (code < 1 || code > 8) break;
          c += kD8ColumnOffset[code];
          r += kD8RowOffset[code];
          if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows) break;
          const size_t down = g.index(c, r);
          if (p[down] < 0) break;
          std::atomic_ref<uint8_t> count(pending[down]);
          if (count.load(std::memory_order_acquire) == 1) {
            area[down] += area[j];
            continue;
          }
          std::atomic_ref<T>(area[down]).fetch_add(area[j], std::memory_order_relaxed);
          if (count.fetch_sub(1, std::memory_order_acq_rel) != 1) break;
        }
      }
  }, ctx);
  return area;
}

}  // namespace

Cells<int32_t> contributingArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread,
                                const Context& ctx) {
  return accumulate<int32_t>(g, p, spread, -1, [](int32_t) { return int32_t{1}; }, ctx);
}

AreaUnits trueAreaUnits(const GridGeometry& g) {
  const CellMetric metric(g);
  AreaUnits u;
  // Each cell's area in units that keep it below 2^31, so that sums over
  // fewer than 2^32 cells fit 63 bits.
  u.unit = metric.largestArea() / 2147483648.0;
  u.perRow.resize(static_cast<size_t>(g.nrows));
  for (int32_t r = 0; r < g.nrows; ++r)
    u.perRow[static_cast<size_t>(r)] =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(metric.area(r) / u.unit)));
  return u;
}

TrueArea trueArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread, const Context& ctx) {
  const AreaUnits u = trueAreaUnits(g);
  TrueArea t;
  t.unit = u.unit;
  t.units =
      accumulate<uint64_t>(g, p, spread, 0, [&](int32_t r) { return u.perRow[static_cast<size_t>(r)]; }, ctx);
  return t;
}

std::vector<bool> basinOf(const GridGeometry& g, std::span<const int16_t> p, size_t outlet) {
  std::vector<bool> in(g.cells(), false);
  std::vector<size_t> open{outlet};
  in[outlet] = true;
  // Upstream from the outlet: a cell drains into exactly one other, so each
  // is reached once.
  while (!open.empty()) {
    const size_t i = open.back();
    open.pop_back();
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = d8Neighbour(g, i, k);
      if (j >= 0 && p[static_cast<size_t>(j)] == kD8Inflow[k] && !in[static_cast<size_t>(j)]) {
        in[static_cast<size_t>(j)] = true;
        open.push_back(static_cast<size_t>(j));
      }
    }
  }
  return in;
}

int64_t edgeCells(const GridGeometry& g, std::span<const int16_t> p, const std::vector<bool>& basin, size_t outlet) {
  int64_t count = 0;
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (!basin[i] || i == outlet) continue;
      bool edge = g.onRing(c, r);
      for (int k = 1; k <= 8 && !edge; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        edge = j < 0 || p[static_cast<size_t>(j)] < 0;
      }
      count += edge ? 1 : 0;
    }
  return count;
}

Cells<float> slopes(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p, const Context& ctx) {
  const size_t n = g.cells();
  Cells<float> s(n);  // every cell set below, on the threads
  int64_t offset[9];
  neighbourOffsets(g.nrows, offset);
  const CellMetric metric(g);
  forColumns(g, [&](int32_t c) {
    const bool inner = c > 0 && c < g.ncols - 1;
    double length[9] = {0};
    for (int k = 1; k <= 8; ++k) length[k] = metric.step(0, k);
    for (int32_t r = 0; r < g.nrows; ++r) {
      if (metric.geographic())
        for (int k = 1; k <= 8; ++k) length[k] = metric.step(r, k);
      const size_t i = g.index(c, r);
      const int code = p[i];
      if (code < 0) {
        s[i] = kNoData;
        continue;
      }
      // Off the outermost ring a code names a cell on the grid.
      int64_t d = -1;
      if (inner && r > 0 && r < g.nrows - 1 && code >= 1 && code <= 8) {
        d = static_cast<int64_t>(i) + offset[code];
        if (p[static_cast<size_t>(d)] < 0) d = -1;
      } else {
        d = downstreamAt(g, p, c, r);
      }
      if (d < 0) {
        s[i] = 0;
        continue;
      }
      const double drop = static_cast<double>(z[i]) - static_cast<double>(z[static_cast<size_t>(d)]);
      s[i] = static_cast<float>(drop / length[code]);
    }
  }, ctx);
  return s;
}

void tileSlopes(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<const int16_t> p,
                std::span<float> s) {
  const CellMetric metric(g);
  const HaloIndex halo{box};
  int64_t offset[9];
  neighbourOffsets(box.nrows + 2, offset);
  for (int32_t c = 0; c < box.ncols; ++c)
    for (int32_t r = 0; r < box.nrows; ++r) {
      const size_t i = halo.at(c, r);
      const int code = p[i];
      if (code < 0) {
        s[i] = kNoData;
        continue;
      }
      // The halo beyond the grid holds -1, as off the grid nothing drains.
      const size_t d = code >= 1 && code <= 8 ? static_cast<size_t>(static_cast<int64_t>(i) + offset[code]) : i;
      if (d == i || p[d] < 0) {
        s[i] = 0;
        continue;
      }
      const double drop = static_cast<double>(z[i]) - static_cast<double>(z[d]);
      s[i] = static_cast<float>(drop / metric.step(box.row0 + r, code));
    }
}

}  // namespace ct::terrain
