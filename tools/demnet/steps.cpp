// The terrain steps of demnet on in-memory column-major grids.
// D8: O'Callaghan & Mark 1984; contributing area in a topological order of
// the flow graph (Kahn 1962), walked path by path.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/demnet/demnet.h"
#include "tools/demnet/routing.h"

namespace ct::demnet {

namespace {

double stepLength(const GridGeometry& g, int k) { return (k % 2 == 0) ? g.cellsize * std::sqrt(2.0) : g.cellsize; }

}  // namespace

std::vector<int16_t> flowDirections(const GridGeometry& g, const std::vector<float>& z) {
  const size_t n = g.cells();
  std::vector<int16_t> p(n, -1);
  double length[9] = {0};
  for (int k = 1; k <= 8; ++k) length[k] = stepLength(g, k);
  const Neighbours nb(g);
  forColumns(g, [&](int32_t c) {
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (std::isnan(z[i])) continue;
      float at[9];  // the neighbours' elevations, NaN off the grid or the data
      std::fill(at, at + 9, std::numeric_limits<float>::quiet_NaN());
      nb.each(c, r, i, [&](int k, size_t j) { at[k] = z[j]; });
      int best = 0;
      double bestSlope = 0;
      int outward = 0;
      for (int k = 1; k <= 8; ++k) {
        if (std::isnan(at[k])) {
          // Cardinal codes are odd; an outward cardinal move is preferred.
          if (outward == 0 || (outward % 2 == 0 && k % 2 == 1)) outward = k;
          continue;
        }
        const double drop = static_cast<double>(z[i]) - static_cast<double>(at[k]);
        if (drop <= 0) continue;
        const double s = drop / length[k];
        if (s > bestSlope) {
          bestSlope = s;
          best = k;
        }
      }
      p[i] = static_cast<int16_t>(best != 0 ? best : outward);
    }
  });
  return p;
}

int64_t downstreamAt(const GridGeometry& g, const std::vector<int16_t>& p, int32_t c, int32_t r) {
  const int code = p[g.index(c, r)];
  if (code < 1 || code > 8) return -1;
  const int64_t j = d8Neighbour(g, c, r, code);
  if (j < 0 || p[static_cast<size_t>(j)] < 0) return -1;
  return j;
}

int64_t downstream(const GridGeometry& g, const std::vector<int16_t>& p, size_t i) {
  return downstreamAt(g, p, g.column(i), g.row(i));
}

std::vector<int32_t> contributingArea(const GridGeometry& g, const std::vector<int16_t>& p) {
  const size_t n = g.cells();
  std::vector<int32_t> area(n, -1);
  std::vector<uint8_t> pending(n, 0);  // upstream cells not yet added
  // Each cell counts the neighbours that drain into it, so that columns can
  // be counted side by side.
  forColumns(g, [&](int32_t c) {
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (p[i] < 0) continue;
      area[i] = 1;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        if (j >= 0 && p[static_cast<size_t>(j)] == kD8Inflow[k]) ++pending[i];
      }
    }
  });
  // From each cell that nothing drains into, carry the area down its flow
  // path as long as the cell below has nothing else left to wait for: every
  // cell is passed once, along paths that stay in neighbouring memory. The
  // downstream cell is found again from p rather than kept, which would
  // take four bytes a cell.
  constexpr uint8_t kDone = 0xff;  // more than any count of upstream cells
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0 || pending[i] != 0) continue;
    for (size_t j = i;;) {
      pending[j] = kDone;
      const int64_t d = downstream(g, p, j);
      if (d < 0) break;
      const size_t down = static_cast<size_t>(d);
      area[down] += area[j];
      if (--pending[down] != 0) break;
      j = down;
    }
  }
  return area;
}

std::vector<bool> basinOf(const GridGeometry& g, const std::vector<int16_t>& p, size_t outlet) {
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

std::vector<float> slopes(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p) {
  const size_t n = g.cells();
  std::vector<float> s(n, kNoData);
  forColumns(g, [&](int32_t c) {
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (p[i] < 0) continue;
      const int64_t d = downstreamAt(g, p, c, r);
      if (d < 0) {
        s[i] = 0;
        continue;
      }
      const double drop = static_cast<double>(z[i]) - static_cast<double>(z[static_cast<size_t>(d)]);
      s[i] = static_cast<float>(drop / stepLength(g, p[i]));
    }
  });
  return s;
}

}  // namespace ct::demnet
