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

struct Flats {
  std::vector<int32_t> label;  // 0: on no drainable flat
  std::vector<int32_t> mask;
  std::vector<int32_t> highest;  // per label, the largest away-from-higher distance
  std::vector<uint32_t> lowEdges, highEdges;
};

bool hasData(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

// Cells that drain and touch a flat cell of their elevation, and flat cells
// that touch higher ground.
void findEdges(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p, Flats& f) {
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (p[i] < 0) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        if (!hasData(z, j)) continue;
        const size_t n = static_cast<size_t>(j);
        if (p[i] > 0 && p[n] == 0 && z[n] == z[i]) {
          f.lowEdges.push_back(static_cast<uint32_t>(i));
          break;
        }
        if (p[i] == 0 && z[n] > z[i]) {
          f.highEdges.push_back(static_cast<uint32_t>(i));
          break;
        }
      }
    }
}

// Labels the cells of one elevation connected to a low edge; a flat cell
// reached from no low edge keeps label 0 and cannot be drained.
void labelFlats(const GridGeometry& g, const std::vector<float>& z, Flats& f) {
  std::vector<uint32_t> stack;
  int32_t next = 0;
  for (const uint32_t start : f.lowEdges) {
    if (f.label[start] != 0) continue;
    const int32_t id = ++next;
    const float level = z[start];
    f.label[start] = id;
    stack.assign(1, start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (!hasData(z, j)) continue;
        const size_t n = static_cast<size_t>(j);
        if (f.label[n] != 0 || z[n] != level) continue;
        f.label[n] = id;
        stack.push_back(static_cast<uint32_t>(n));
      }
    }
  }
  f.highest.assign(static_cast<size_t>(next) + 1, 0);
}

// Breadth-first over the flat cells of each label from the given edges;
// visit(cell, distance) with the distance counted from 1 at the edges and
// returning false for a cell already settled.
template <typename Visit>
void breadthFirst(const GridGeometry& g, const std::vector<int16_t>& p, const Flats& f,
                  const std::vector<uint32_t>& edges, Visit visit) {
  std::vector<uint32_t> frontier = edges, next;
  for (int32_t distance = 1; !frontier.empty(); ++distance) {
    next.clear();
    for (const uint32_t i : frontier) {
      if (!visit(i, distance)) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (j < 0) continue;
        const size_t n = static_cast<size_t>(j);
        if (f.label[n] == f.label[i] && p[n] == 0) next.push_back(static_cast<uint32_t>(n));
      }
    }
    frontier.swap(next);
  }
}

}  // namespace

std::vector<int32_t> resolveFlats(const GridGeometry& g, const std::vector<float>& z, std::vector<int16_t>& p) {
  Flats f;
  f.label.assign(g.cells(), 0);
  f.mask.assign(g.cells(), 0);
  findEdges(g, z, p, f);
  if (f.lowEdges.empty()) return f.mask;
  labelFlats(g, z, f);

  std::vector<uint32_t> drainable;
  for (const uint32_t i : f.highEdges)
    if (f.label[i] != 0) drainable.push_back(i);
  breadthFirst(g, p, f, drainable, [&](size_t i, int32_t distance) {
    if (f.mask[i] > 0) return false;
    f.mask[i] = distance;
    int32_t& h = f.highest[static_cast<size_t>(f.label[i])];
    if (distance > h) h = distance;
    return true;
  });

  // Negated, the away distances mark the cells still to be combined.
  for (int32_t& m : f.mask) m = -m;
  breadthFirst(g, p, f, f.lowEdges, [&](size_t i, int32_t distance) {
    int32_t& m = f.mask[i];
    if (m > 0) return false;
    m = (m < 0 ? f.highest[static_cast<size_t>(f.label[i])] + m : 0) + 2 * distance;
    return true;
  });

  // Each flat cell has a neighbour of its flat one step nearer the low edges,
  // whose mask is lower by at least one, so every flat cell gets a code.
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (p[i] != 0 || f.label[i] == 0) continue;
      int32_t lowest = f.mask[i];
      int best = 0;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        if (j < 0) continue;
        const size_t n = static_cast<size_t>(j);
        if (f.label[n] == f.label[i] && f.mask[n] < lowest) {
          lowest = f.mask[n];
          best = k;
        }
      }
      assert(best != 0);
      p[i] = static_cast<int16_t>(best);
    }
  return f.mask;
}

}  // namespace ct::demnet
