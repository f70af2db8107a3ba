// Drainage directions over flats: Barnes, Lehman & Mulla 2014, "An efficient
// assignment of drainage direction over flat surfaces in raster digital
// elevation models" (Computers & Geosciences 62). Each flat gets a gradient
// away from higher terrain and one towards lower terrain, combined so that
// the second dominates; D8 on that mask then drains the flat along its middle
// rather than along its rim.
#include <cassert>
#include <cmath>

#include "tools/demnet/routing.h"

namespace ct::demnet {

namespace {

// Each flat is worked whole before the next, so its cells need no label: the
// cells of a flat are those of its elevation connected to it, and a
// neighbour of the same elevation is on the same flat. While a flat is
// worked its mask holds kInFlat, then -1 - away distance, then the combined
// gradient; only the mask is kept per cell.
constexpr int32_t kInFlat = -1;

bool hasData(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

// A cell that drains and touches a flat cell of its elevation.
bool isLowEdge(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p, size_t i) {
  if (p[i] <= 0) return false;
  for (int k = 1; k <= 8; ++k) {
    const int64_t j = d8Neighbour(g, i, k);
    if (hasData(z, j) && p[static_cast<size_t>(j)] == 0 && z[static_cast<size_t>(j)] == z[i]) return true;
  }
  return false;
}

// A flat cell that touches higher ground.
bool isHighEdge(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p, size_t i) {
  if (p[i] != 0) return false;
  for (int k = 1; k <= 8; ++k) {
    const int64_t j = d8Neighbour(g, i, k);
    if (hasData(z, j) && z[static_cast<size_t>(j)] > z[i]) return true;
  }
  return false;
}

struct FlatWork {
  std::vector<uint32_t> stack, lowEdges, highEdges, frontier, next;
};

// Marks the flat of start kInFlat and gathers its low and high edges.
void gatherFlat(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p,
                std::vector<int32_t>& mask, size_t start, FlatWork& w) {
  w.lowEdges.clear();
  w.highEdges.clear();
  const float level = z[start];
  mask[start] = kInFlat;
  w.stack.assign(1, static_cast<uint32_t>(start));
  while (!w.stack.empty()) {
    const size_t i = w.stack.back();
    w.stack.pop_back();
    if (isLowEdge(g, z, p, i)) w.lowEdges.push_back(static_cast<uint32_t>(i));
    if (isHighEdge(g, z, p, i)) w.highEdges.push_back(static_cast<uint32_t>(i));
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = d8Neighbour(g, i, k);
      if (!hasData(z, j)) continue;
      const size_t n = static_cast<size_t>(j);
      if (mask[n] != 0 || z[n] != level) continue;
      mask[n] = kInFlat;
      w.stack.push_back(static_cast<uint32_t>(n));
    }
  }
}

// Breadth-first over the cells of one flat that have no code, from the given
// edges; visit(cell, distance) with the distance counted from 1 at the edges
// and returning false for a cell already settled. A cell's distance is the
// least, whatever the order within a step, so the result does not depend on
// the order of the edges.
template <typename Visit>
void breadthFirst(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p,
                  const std::vector<uint32_t>& edges, FlatWork& w, Visit visit) {
  w.frontier = edges;
  for (int32_t distance = 1; !w.frontier.empty(); ++distance) {
    w.next.clear();
    for (const uint32_t i : w.frontier) {
      if (!visit(i, distance)) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (!hasData(z, j)) continue;
        const size_t n = static_cast<size_t>(j);
        if (z[n] == z[i] && p[n] == 0) w.next.push_back(static_cast<uint32_t>(n));
      }
    }
    w.frontier.swap(w.next);
  }
}

}  // namespace

std::vector<int32_t> resolveFlats(const GridGeometry& g, const std::vector<float>& z, std::vector<int16_t>& p) {
  std::vector<int32_t> mask(g.cells(), 0);
  FlatWork w;
  // A flat reached from no low edge is never gathered and cannot be drained.
  for (size_t start = 0; start < g.cells(); ++start) {
    if (mask[start] != 0 || !isLowEdge(g, z, p, start)) continue;
    gatherFlat(g, z, p, mask, start, w);
    int32_t highest = 0;  // the largest away-from-higher distance
    breadthFirst(g, z, p, w.highEdges, w, [&](size_t i, int32_t distance) {
      if (mask[i] != kInFlat) return false;
      mask[i] = -1 - distance;
      if (distance > highest) highest = distance;
      return true;
    });
    breadthFirst(g, z, p, w.lowEdges, w, [&](size_t i, int32_t distance) {
      int32_t& m = mask[i];
      if (m > 0) return false;
      m = (m < kInFlat ? highest - (-1 - m) : 0) + 2 * distance;
      return true;
    });
  }

  // Each flat cell has a neighbour of its flat one step nearer the low edges,
  // whose mask is lower by at least one, so every flat cell gets a code. The
  // cells of a flat that drain without touching its coded-less cells were
  // never reached and go back to 0.
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (mask[i] == kInFlat) mask[i] = 0;
      if (p[i] != 0 || mask[i] <= 0) continue;
      int32_t lowest = mask[i];
      int best = 0;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        if (!hasData(z, j)) continue;
        const size_t n = static_cast<size_t>(j);
        if (z[n] == z[i] && mask[n] < lowest) {
          lowest = mask[n];
          best = k;
        }
      }
      assert(best != 0);
      p[i] = static_cast<int16_t>(best);
    }
  return mask;
}

}  // namespace ct::demnet
