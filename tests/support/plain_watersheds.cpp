/*
 * Labels the basin of each outlet by a separate upstream search with a stack, then paints the
 * cells found. Because a search does not enter another outlet's cell, basins do not overlap and
 * the painting order does not matter.
 */
#include "tests/support/plain_watersheds.h"

#include <algorithm>
#include <cmath>

namespace ct::test {

std::vector<int32_t> plainWatersheds(const GridGeometry& g, const std::vector<int16_t>& p,
                                     const std::vector<int64_t>& outlets) {
  const auto data = [&](size_t i) { return p[i] >= 0 && (std::isnan(g.nodata) || p[i] != g.nodata); };
  std::vector<int32_t> label(g.cells(), 0);
  for (size_t k = 0; k < outlets.size(); ++k) {
    const int64_t o = outlets[k];
    if (o < 0 || !data(static_cast<size_t>(o))) continue;
    // With outlets {5, 5} the second finds itself at position 0 and is skipped, so the cell keeps
    // label 1.
    if (std::find(outlets.begin(), outlets.begin() + static_cast<std::ptrdiff_t>(k), o) !=
        outlets.begin() + static_cast<std::ptrdiff_t>(k))
      continue;
    std::vector<bool> in(g.cells(), false);
    std::vector<size_t> todo{static_cast<size_t>(o)};
    in[static_cast<size_t>(o)] = true;
    while (!todo.empty()) {
      const size_t c = todo.back();
      todo.pop_back();
      for (int32_t dc = -1; dc <= 1; ++dc)
        for (int32_t dr = -1; dr <= 1; ++dr) {
          const int32_t nc = g.column(c) + dc, nr = g.row(c) + dr;
          if ((dc == 0 && dr == 0) || nc < 0 || nr < 0 || nc >= g.ncols || nr >= g.nrows) continue;
          const size_t n = g.index(nc, nr);
          if (in[n] || !data(n) || p[n] < 1 || p[n] > 8) continue;
          // The neighbour belongs upstream only if its own code, followed one step, lands exactly
          // on c.
          if (nc + kD8ColumnOffset[p[n]] != g.column(c) || nr + kD8RowOffset[p[n]] != g.row(c)) continue;
          // Another outlet's cell starts its own basin, so the search stops below it.
          if (std::find(outlets.begin(), outlets.end(), static_cast<int64_t>(n)) != outlets.end()) continue;
          in[n] = true;
          todo.push_back(n);
        }
    }
    for (size_t i = 0; i < in.size(); ++i)
      if (in[i]) label[i] = static_cast<int32_t>(k + 1);
  }
  return label;
}

}  // namespace ct::test
