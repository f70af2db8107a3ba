// The outlet nearest a given point: the channel cell of largest area around
// it, so that a point read off a map a few cells beside the channel still
// lands on the channel.
#include <algorithm>
#include <cmath>

#include "terrain/routing.h"

namespace ct::terrain {

// Rows count down from the north edge, bndbox[3]. Flooring keeps a point just outside the grid
// negative: half a cell west of the edge gives -0.5 and column -1, where a plain cast would give
// column 0.
int64_t pointCell(const GridGeometry& g, double x, double y) {
  const double col = std::floor((x - g.bndbox[0]) / g.cellsize), row = std::floor((g.bndbox[3] - y) / g.cellsize);
  // Tested as doubles before the casts, so no value too large for int32_t is converted; the
  // negated form also turns NaN away.
  if (!(col >= 0 && row >= 0 && col < g.ncols && row < g.nrows)) return -1;
  return static_cast<int64_t>(g.index(static_cast<int32_t>(col), static_cast<int32_t>(row)));
}

// An index below 0 yields to the other candidate, so a default OutletCandidate can start a fold.
OutletCandidate better(const OutletCandidate& a, const OutletCandidate& b) {
  if (a.index < 0) return b;
  if (b.index < 0) return a;
  if (a.key != b.key) return a.key > b.key ? a : b;
  return a.index < b.index ? a : b;
}

OutletCandidate snapCandidate(const GridGeometry& g, const TileBox& box, std::span<const int32_t> ad8, double x,
                              double y, double radius, bool ring) {
  OutletCandidate best;
  const int64_t at = pointCell(g, x, y);
  if (at < 0) return best;
  const int32_t c0 = g.column(static_cast<size_t>(at)), r0 = g.row(static_cast<size_t>(at));
  const int32_t reach = static_cast<int32_t>(std::floor(radius));
  const int32_t inset = ring ? 0 : 1;
  // The window is cut to the box in whole-grid columns and rows. A box out of reach leaves first
  // above last, so the loops don't run and index stays -1.
  const int32_t cFirst = std::max({inset, c0 - reach, box.col0});
  const int32_t cLast = std::min({g.ncols - 1 - inset, c0 + reach, box.col0 + box.ncols - 1});
  const int32_t rFirst = std::max({inset, r0 - reach, box.row0});
  const int32_t rLast = std::min({g.nrows - 1 - inset, r0 + reach, box.row0 + box.nrows - 1});
  for (int32_t c = cFirst; c <= cLast; ++c)
    for (int32_t r = rFirst; r <= rLast; ++r) {
      const double dc = c - c0, dr = r - r0;
      if (dc * dc + dr * dr > radius * radius) continue;
      const int32_t a = ad8[static_cast<size_t>(c - box.col0) * static_cast<size_t>(box.nrows) +
                            static_cast<size_t>(r - box.row0)];
      // Must come before the cast to uint64_t, which would turn a negative area into a huge key
      // that wins.
      if (a < 0) continue;
      best = better(best, OutletCandidate{static_cast<uint64_t>(a), static_cast<int64_t>(g.index(c, r))});
    }
  return best;
}

int64_t snapOutlet(const GridGeometry& g, std::span<const int32_t> ad8, double x, double y, double radius,
                   bool ring) {
  const int64_t at = pointCell(g, x, y);
  if (at < 0) return -1;
  const int32_t c0 = g.column(static_cast<size_t>(at)), r0 = g.row(static_cast<size_t>(at));
  // Offsets are whole cells, so flooring loses none: radius 2.5 gives reach 2, where offset (2, 1)
  // passes with 5 <= 6.25 and (2, 2) fails with 8.
  const int32_t reach = static_cast<int32_t>(std::floor(radius));
  const int32_t inset = ring ? 0 : 1;
  int64_t best = -1;
  for (int32_t c = std::max(inset, c0 - reach); c <= std::min(g.ncols - 1 - inset, c0 + reach); ++c)
    for (int32_t r = std::max(inset, r0 - reach); r <= std::min(g.nrows - 1 - inset, r0 + reach); ++r) {
      const double dc = c - c0, dr = r - r0;
      if (dc * dc + dr * dr > radius * radius) continue;
      const size_t i = g.index(c, r);
      if (ad8[i] < 0) continue;
      // The strict comparison keeps the earlier cell among equals, matching the lower index that
      // better prefers.
      if (best < 0 || ad8[i] > ad8[static_cast<size_t>(best)]) best = static_cast<int64_t>(i);
    }
  return best;
}

}  // namespace ct::terrain
