/*
 * Finds the cells that cannot drain and, from the lowest up, cuts a channel from each to the best
 * drain within reach. Both the draining cells and the path keys come from sweeping the whole grid
 * until nothing changes, so the result does not depend on a queue order. Each cut alters z, which
 * later pits then see.
 */
#include "tests/support/plain_breach.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ct::test {

namespace {

bool data(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

bool onEdge(const GridGeometry& g, const std::vector<float>& z, size_t i) {
  for (int k = 1; k <= 8; ++k)
    if (!data(z, d8Neighbour(g, i, k))) return true;
  return false;
}

// A cell drains if it is on an edge, has a lower neighbour, or has an equal neighbour that already
// drains. The last case spreads drainage across flats sweep by sweep, so a flat without an outlet
// stays false throughout.
std::vector<bool> draining(const GridGeometry& g, const std::vector<float>& z) {
  std::vector<bool> d(z.size(), false);
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < z.size(); ++i) {
      if (std::isnan(z[i]) || d[i]) continue;
      bool now = onEdge(g, z, i);
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (!data(z, j)) continue;
        const float w = z[static_cast<size_t>(j)];
        now = now || w < z[i] || (w == z[i] && d[static_cast<size_t>(j)]);
      }
      if (now) d[i] = true, moved = true;
    }
  }
  return d;
}

// Paths compare by cost, then steps, then diagonal steps. An infinite cost marks a cell not
// reached.
struct Key {
  double cost = std::numeric_limits<double>::infinity();
  int64_t steps = 0, diagonals = 0;
};
bool less(const Key& a, const Key& b) {
  if (a.cost != b.cost) return a.cost < b.cost;
  if (a.steps != b.steps) return a.steps < b.steps;
  return a.diagonals < b.diagonals;
}
bool same(const Key& a, const Key& b) { return !less(a, b) && !less(b, a); }
bool diagonal(int k) { return k == 2 || k == 4 || k == 6 || k == 8; }

}  // namespace

std::vector<float> plainBreach(const GridGeometry& g, std::vector<float> z, double depth, int32_t length) {
  std::vector<std::pair<float, size_t>> pits;
  const std::vector<bool> first = draining(g, z);
  for (size_t i = 0; i < z.size(); ++i)
    if (!std::isnan(z[i]) && !first[i]) pits.push_back({z[i], i});
  std::sort(pits.begin(), pits.end());
  for (const auto& [unused, p] : pits) {
    // A channel cut for an earlier pit may already drain this one.
    if (draining(g, z)[p]) continue;
    const float zp = z[p];
    auto within = [&](size_t i) {
      return std::abs(g.column(i) - g.column(p)) <= length && std::abs(g.row(i) - g.row(p)) <= length;
    };
    // For a pit at 10, a cell at 12.5 costs 2.5 and one at 9 costs nothing.
    auto cut = [&](size_t i) { return std::max(0.0, static_cast<double>(z[i]) - static_cast<double>(zp)); };
    auto isDrain = [&](size_t i) { return z[i] < zp || onEdge(g, z, i); };
    std::vector<Key> key(z.size());
    key[p] = Key{0, 0, 0};
    for (bool moved = true; moved;) {
      moved = false;
      for (size_t u = 0; u < z.size(); ++u) {
        // Paths are not continued past a drain, so each ends at the first one it meets.
        if (!within(u) || std::isinf(key[u].cost) || isDrain(u)) continue;
        for (int k = 1; k <= 8; ++k) {
          const int64_t j = d8Neighbour(g, u, k);
          if (!data(z, j) || !within(static_cast<size_t>(j)) || !(cut(static_cast<size_t>(j)) <= depth)) continue;
          const size_t v = static_cast<size_t>(j);
          const Key to{key[u].cost + cut(v), key[u].steps + 1, key[u].diagonals + (diagonal(k) ? 1 : 0)};
          if (less(to, key[v])) key[v] = to, moved = true;
        }
      }
    }
    // less is strict, so between equal keys the lower index wins.
    int64_t drain = -1;
    for (size_t i = 0; i < z.size(); ++i)
      if (within(i) && !std::isinf(key[i].cost) && isDrain(i) &&
          (drain < 0 || less(key[i], key[static_cast<size_t>(drain)])))
        drain = static_cast<int64_t>(i);
    // No drain lies within both length and depth, so the pit stays as it is.
    if (drain < 0) continue;
    std::vector<size_t> path;
    // Walks back from the drain to the pit by looking for a neighbour whose key plus this step
    // gives v's key exactly. Starting at as v + 1 only lets the first test pass; the walk also
    // ends if no neighbour matches.
    for (size_t v = static_cast<size_t>(drain), at = v + 1; v != p && v != at;) {
      at = v;
      path.push_back(v);
      for (int k = 1; k <= 8; ++k) {
        const int64_t u = d8Neighbour(g, v, k);
        if (!data(z, u) || !within(static_cast<size_t>(u)) || isDrain(static_cast<size_t>(u))) continue;
        const Key& from = key[static_cast<size_t>(u)];
        if (!std::isinf(from.cost) &&
            same(Key{from.cost + cut(v), from.steps + 1, from.diagonals + (diagonal(k) ? 1 : 0)}, key[v])) {
          v = static_cast<size_t>(u);
          break;
        }
      }
    }
    // Cells are lowered, never raised: with the pit at 10, a path of 9, 13, 11 becomes 9, 10, 10.
    // Cutting waits until the path is complete because the keys rest on the uncut heights.
    for (size_t v : path) z[v] = std::min(z[v], zp);
  }
  return z;
}

}  // namespace ct::test
