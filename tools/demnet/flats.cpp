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

// A cell that drains and touches a flat cell of its elevation.
bool isLowEdge(const Neighbours& nb, const std::vector<float>& z, const std::vector<int16_t>& p, int32_t c, int32_t r,
               size_t i) {
  if (p[i] <= 0) return false;
  bool found = false;
  nb.each(c, r, i, [&](int, size_t j) { found |= p[j] == 0 && z[j] == z[i]; });
  return found;
}

struct FlatWork {
  std::vector<uint32_t> stack, lowEdges, highEdges, frontier, next;
};

// Marks the flat of start kInFlat and gathers its low edges (cells that
// drain and touch a flat cell) and high edges (flat cells that touch higher
// ground), in one pass over each cell's neighbours.
void gatherFlat(const Neighbours& nb, const std::vector<float>& z, const std::vector<int16_t>& p,
                std::vector<int32_t>& mask, size_t start, FlatWork& w) {
  w.lowEdges.clear();
  w.highEdges.clear();
  const float level = z[start];
  mask[start] = kInFlat;
  w.stack.assign(1, static_cast<uint32_t>(start));
  while (!w.stack.empty()) {
    const size_t i = w.stack.back();
    w.stack.pop_back();
    bool touchesFlat = false, touchesHigher = false;
    nb.each(i, [&](int, size_t n) {
      // A cell without data is NaN: neither level nor higher.
      const float e = z[n];
      touchesFlat |= p[n] == 0 && e == level;
      touchesHigher |= e > level;
      if (mask[n] != 0 || e != level) return;
      mask[n] = kInFlat;
      w.stack.push_back(static_cast<uint32_t>(n));
    });
    if (p[i] > 0 && touchesFlat) w.lowEdges.push_back(static_cast<uint32_t>(i));
    if (p[i] == 0 && touchesHigher) w.highEdges.push_back(static_cast<uint32_t>(i));
  }
}

// Breadth-first over the cells of one flat that have no code, from the given
// edges; visit(cell, distance) with the distance counted from 1 at the edges
// and returning false for a cell already settled. A cell's distance is the
// least, whatever the order within a step, so the result does not depend on
// the order of the edges.
template <typename Visit>
void breadthFirst(const Neighbours& nb, const std::vector<float>& z, const std::vector<int16_t>& p,
                  const std::vector<uint32_t>& edges, FlatWork& w, Visit visit) {
  w.frontier = edges;
  for (int32_t distance = 1; !w.frontier.empty(); ++distance) {
    w.next.clear();
    for (const uint32_t i : w.frontier) {
      if (!visit(i, distance)) continue;
      nb.each(i, [&](int, size_t n) {
        if (z[n] == z[i] && p[n] == 0) w.next.push_back(static_cast<uint32_t>(n));
      });
    }
    w.frontier.swap(w.next);
  }
}

}  // namespace

std::vector<int32_t> resolveFlats(const GridGeometry& g, const std::vector<float>& z, std::vector<int16_t>& p) {
  const Neighbours nb(g);
  std::vector<int32_t> mask(g.cells(), 0);
  // The low edges are found side by side, a list for each block of columns;
  // taken block after block they come in the order of the cells.
  constexpr int32_t kBlock = 64;
  std::vector<std::vector<uint32_t>> starts(static_cast<size_t>((g.ncols + kBlock - 1) / kBlock));
  forColumns(g, [&](int32_t c) {
    std::vector<uint32_t>& mine = starts[static_cast<size_t>(c / kBlock)];
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (isLowEdge(nb, z, p, c, r, i)) mine.push_back(static_cast<uint32_t>(i));
    }
  }, kBlock);
  FlatWork w;
  // A flat reached from no low edge is never gathered and cannot be drained.
  for (const std::vector<uint32_t>& block : starts)
    for (const uint32_t start : block) {
      if (mask[start] != 0) continue;
      gatherFlat(nb, z, p, mask, start, w);
      int32_t highest = 0;  // the largest away-from-higher distance
      breadthFirst(nb, z, p, w.highEdges, w, [&](size_t i, int32_t distance) {
        if (mask[i] != kInFlat) return false;
        mask[i] = -1 - distance;
        if (distance > highest) highest = distance;
        return true;
      });
      breadthFirst(nb, z, p, w.lowEdges, w, [&](size_t i, int32_t distance) {
        int32_t& m = mask[i];
        if (m > 0) return false;
        m = (m < kInFlat ? highest - (-1 - m) : 0) + 2 * distance;
        return true;
      });
    }
  starts = {};

  // Each flat cell has a neighbour of its flat one step nearer the low edges,
  // whose mask is lower by at least one, so every flat cell gets a code. The
  // cells of a flat that drain without touching its coded-less cells were
  // never reached and go back to 0; no flat cell has such a neighbour of its
  // elevation (it would be a low edge), so columns can be coded side by side.
  forColumns(g, [&](int32_t c) {
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (mask[i] == kInFlat) mask[i] = 0;
      if (p[i] != 0 || mask[i] <= 0) continue;
      int32_t lowest = mask[i];
      int best = 0;
      nb.each(c, r, i, [&](int k, size_t n) {
        if (z[n] == z[i] && mask[n] < lowest) {
          lowest = mask[n];
          best = k;
        }
      });
      assert(best != 0);
      p[i] = static_cast<int16_t>(best);
    }
  });
  return mask;
}

}  // namespace ct::demnet
