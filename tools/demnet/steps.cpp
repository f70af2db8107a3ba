// The terrain steps of demnet on in-memory column-major grids.
// Depression filling: Barnes, Lehman & Mulla 2014, "Priority-flood: An optimal
// depression-filling and watershed-labeling algorithm for digital elevation
// models" (Computers & Geosciences 62), its +epsilon variant: a cell reached
// from a cell at least as high is raised just above it, so flats and pits get
// a gradient towards their spill point. Raised cells go back into the priority
// queue (not a separate FIFO), so a flat drains towards its nearest outlet.
// D8: O'Callaghan & Mark 1984; contributing area by Kahn's topological order.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

#include "tools/demnet/demnet.h"

namespace ct::demnet {

int64_t neighbour(const GridShape& g, size_t i, int k) {
  const int32_t c = g.column(i) + kColumnOffset[k];
  const int32_t r = g.row(i) + kRowOffset[k];
  if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows) return -1;
  return static_cast<int64_t>(g.index(c, r));
}

namespace {

// Orders floats like their values when compared as unsigned integers.
uint32_t orderedBits(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

bool hasData(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

bool isEdgeOfData(const GridShape& g, const std::vector<float>& z, size_t i) {
  if (g.onRing(i)) return true;
  for (int k = 1; k <= 8; ++k)
    if (!hasData(z, neighbour(g, i, k))) return true;
  return false;
}

double stepLength(const GridShape& g, int k) { return (k % 2 == 0) ? g.cellsize * std::sqrt(2.0) : g.cellsize; }

}  // namespace

void fillDepressions(const GridShape& g, std::vector<float>& z) {
  const size_t n = g.cells();
  std::vector<uint8_t> seen(n, 0);
  // Key: elevation in the high half, cell index in the low half, so equal
  // elevations leave the queue in index order and the result is reproducible.
  using Key = uint64_t;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> open;
  auto push = [&](size_t i) {
    seen[i] = 1;
    open.push((static_cast<uint64_t>(orderedBits(z[i])) << 32) | static_cast<uint32_t>(i));
  };
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(z[i]))
      seen[i] = 1;
    else if (isEdgeOfData(g, z, i))
      push(i);
  }
  const float inf = std::numeric_limits<float>::infinity();
  while (!open.empty()) {
    const size_t i = static_cast<uint32_t>(open.top());
    open.pop();
    for (int k = 1; k <= 8; ++k) {
      const int64_t jj = neighbour(g, i, k);
      if (jj < 0) continue;
      const size_t j = static_cast<size_t>(jj);
      if (seen[j]) continue;
      if (z[j] <= z[i]) z[j] = std::nextafter(z[i], inf);
      push(j);
    }
  }
}

std::vector<int16_t> flowDirections(const GridShape& g, const std::vector<float>& z) {
  const size_t n = g.cells();
  std::vector<int16_t> p(n, -1);
  const double length[9] = {0, stepLength(g, 1), stepLength(g, 2), stepLength(g, 1), stepLength(g, 2),
                            stepLength(g, 1),  stepLength(g, 2), stepLength(g, 1), stepLength(g, 2)};
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(z[i])) continue;
    int best = 0;
    double bestSlope = 0;
    int outward = 0;
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = neighbour(g, i, k);
      if (!hasData(z, j)) {
        // Cardinal codes are odd; an outward cardinal move is preferred.
        if (outward == 0 || (outward % 2 == 0 && k % 2 == 1)) outward = k;
        continue;
      }
      const double drop = static_cast<double>(z[i]) - static_cast<double>(z[static_cast<size_t>(j)]);
      if (drop <= 0) continue;
      const double s = drop / length[k];
      if (s > bestSlope) {
        bestSlope = s;
        best = k;
      }
    }
    p[i] = static_cast<int16_t>(best != 0 ? best : outward);
  }
  return p;
}

int64_t downstream(const GridShape& g, const std::vector<int16_t>& p, size_t i) {
  const int code = p[i];
  if (code < 1 || code > 8) return -1;
  const int64_t j = neighbour(g, i, code);
  if (j < 0 || p[static_cast<size_t>(j)] < 0) return -1;
  return j;
}

std::vector<int32_t> contributingArea(const GridShape& g, const std::vector<int16_t>& p) {
  const size_t n = g.cells();
  std::vector<int32_t> area(n, -1);
  std::vector<uint8_t> pending(n, 0);  // upstream cells not yet added
  std::vector<int64_t> down(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0) continue;
    area[i] = 1;
    down[i] = downstream(g, p, i);
    if (down[i] >= 0) ++pending[static_cast<size_t>(down[i])];
  }
  std::vector<size_t> ready;
  ready.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0 && pending[i] == 0) ready.push_back(i);
  for (size_t head = 0; head < ready.size(); ++head) {
    const size_t i = ready[head];
    if (down[i] < 0) continue;
    const size_t d = static_cast<size_t>(down[i]);
    area[d] += area[i];
    if (--pending[d] == 0) ready.push_back(d);
  }
  return area;
}

std::vector<float> slopes(const GridShape& g, const std::vector<float>& z, const std::vector<int16_t>& p) {
  const size_t n = g.cells();
  std::vector<float> s(n, kNoData);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0) continue;
    const int64_t d = downstream(g, p, i);
    if (d < 0) {
      s[i] = 0;
      continue;
    }
    const double drop = static_cast<double>(z[i]) - static_cast<double>(z[static_cast<size_t>(d)]);
    s[i] = static_cast<float>(drop / stepLength(g, p[i]));
  }
  return s;
}

}  // namespace ct::demnet
