// Hybrid breaching of depressions: Lindsay 2016, "Efficient hybrid
// breaching-filling of sinks" (Hydrological Processes 30), its breach paths
// found by least cost.
// Each pit's search is a Dijkstra over the square of cells within reach,
// whose keys live in one small array for the square and are cleared cell
// by cell; the result is fixed by the rule in breach.h whatever the order
// in which equal keys leave the queue, and pits are taken one after another
// since a channel changes what the next pit finds.
#include "tools/demnet/breach.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

#include "tools/demnet/fill.h"

namespace ct::demnet {

namespace {

constexpr double kFar = std::numeric_limits<double>::infinity();

// A path's rank: its cost, then its steps, then how many of them are
// diagonal, so that of equal cuts the straightest channel is taken.
struct Key {
  double cost;
  int32_t steps, diagonals;
  bool operator<(const Key& o) const {
    return cost != o.cost ? cost < o.cost : steps != o.steps ? steps < o.steps : diagonals < o.diagonals;
  }
  bool operator==(const Key& o) const = default;
  Key then(double cut, int k) const { return Key{cost + cut, steps + 1, diagonals + (k % 2 == 0 ? 1 : 0)}; }
};

struct Entry {
  Key key;
  uint32_t cell;
  bool operator>(const Entry& o) const { return o.key < key; }
};

// The square of cells within reach of a pit, and the search's keys in it.
class Reach {
 public:
  Reach(const GridGeometry& g, int32_t length) : g_(g), length_(length) {
    const int64_t side = 2 * static_cast<int64_t>(length) + 1;
    key_.assign(static_cast<size_t>(std::min<int64_t>(side, g.ncols) * std::min<int64_t>(side, g.nrows)),
                Key{kFar, 0, 0});
  }
  void centre(int32_t c, int32_t r) {
    for (uint32_t at : touched_) key_[at] = Key{kFar, 0, 0};
    touched_.clear();
    c0_ = std::max(0, c - length_);
    c1_ = std::min(g_.ncols - 1, c + length_);
    r0_ = std::max(0, r - length_);
    r1_ = std::min(g_.nrows - 1, r + length_);
  }
  bool holds(int32_t c, int32_t r) const { return c >= c0_ && c <= c1_ && r >= r0_ && r <= r1_; }
  Key key(int32_t c, int32_t r) const { return key_[local(c, r)]; }
  void set(int32_t c, int32_t r, Key k) {
    const uint32_t at = local(c, r);
    if (key_[at].cost == kFar) touched_.push_back(at);
    key_[at] = k;
  }

 private:
  uint32_t local(int32_t c, int32_t r) const {
    return static_cast<uint32_t>((c - c0_) * (r1_ - r0_ + 1) + (r - r0_));
  }
  const GridGeometry& g_;
  int32_t length_, c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;
  std::vector<Key> key_;
  std::vector<uint32_t> touched_;
};

class Breacher {
 public:
  Breacher(const GridGeometry& g, std::span<float> z, BreachLimits limits)
      : g_(g), z_(z), limits_(limits), reach_(g, limits.length), drains_(g.cells(), 0) {}

  void run() {
    const std::vector<uint32_t> pits = findPits();
    for (uint32_t p : pits)
      if (!drains_[p]) breach(p);
  }

 private:
  bool edge(int32_t c, int32_t r, size_t i) const { return isEdgeOfData(g_, z_, c, r, i); }

  // The cells that drain, flooded from the edge and the cells with a lower
  // neighbour through cells of their own elevation; the rest, lowest first.
  std::vector<uint32_t> findPits() {
    std::vector<uint32_t> open;
    for (int32_t c = 0; c < g_.ncols; ++c)
      for (int32_t r = 0; r < g_.nrows; ++r) {
        const size_t i = g_.index(c, r);
        if (std::isnan(z_[i])) {
          drains_[i] = 1;
          continue;
        }
        bool lower = edge(c, r, i);
        for (int k = 1; k <= 8 && !lower; ++k) lower = z_[static_cast<size_t>(d8Neighbour(g_, c, r, k))] < z_[i];
        if (lower) {
          drains_[i] = 1;
          open.push_back(static_cast<uint32_t>(i));
        }
      }
    spread(open);
    std::vector<uint32_t> pits;
    for (size_t i = 0; i < g_.cells(); ++i)
      if (!drains_[i]) pits.push_back(static_cast<uint32_t>(i));
    std::stable_sort(pits.begin(), pits.end(), [&](uint32_t a, uint32_t b) { return z_[a] < z_[b]; });
    return pits;
  }

  // Marks as draining every cell that reaches one of open through cells of
  // its own elevation or by a step down; a channel just cut is the only
  // place where the step down is new.
  void spread(std::vector<uint32_t>& open) {
    while (!open.empty()) {
      const size_t i = open.back();
      open.pop_back();
      const int32_t c = g_.column(i), r = g_.row(i);
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g_, c, r, k);
        if (j < 0 || drains_[static_cast<size_t>(j)] || !(z_[static_cast<size_t>(j)] >= z_[i])) continue;
        drains_[static_cast<size_t>(j)] = 1;
        open.push_back(static_cast<uint32_t>(j));
      }
    }
  }

  double cut(size_t i, float zp) const { return std::max(0.0, static_cast<double>(z_[i]) - static_cast<double>(zp)); }
  bool isDrain(int32_t c, int32_t r, size_t i, float zp) const { return z_[i] < zp || edge(c, r, i); }

  void breach(uint32_t p) {
    const float zp = z_[p];
    const int32_t pc = g_.column(p), pr = g_.row(p);
    reach_.centre(pc, pr);
    reach_.set(pc, pr, Key{0, 0, 0});
    open_ = {};
    open_.push(Entry{Key{0, 0, 0}, p});
    bool found = false;
    Key best{kFar, 0, 0};
    uint32_t drain = 0;
    while (!open_.empty()) {
      const Entry e = open_.top();
      if (found && !(e.key == best)) break;
      open_.pop();
      const int32_t c = g_.column(e.cell), r = g_.row(e.cell);
      if (!(reach_.key(c, r) == e.key)) continue;
      if (isDrain(c, r, e.cell, zp)) {
        if (!found || e.cell < drain) drain = e.cell;
        found = true;
        best = e.key;
        continue;
      }
      if (found) continue;
      for (int k = 1; k <= 8; ++k) {
        const int32_t cc = c + kD8ColumnOffset[k], rr = r + kD8RowOffset[k];
        if (!reach_.holds(cc, rr)) continue;
        const size_t j = g_.index(cc, rr);
        if (std::isnan(z_[j])) continue;
        const double d = cut(j, zp);
        if (!(d <= limits_.depth)) continue;
        const Key to = e.key.then(d, k);
        if (to < reach_.key(cc, rr)) {
          reach_.set(cc, rr, to);
          open_.push(Entry{to, static_cast<uint32_t>(j)});
        }
      }
    }
    if (!found) return;
    // Back from the drain: each cell's predecessor by the rule of breach.h.
    std::vector<uint32_t> cutCells;
    for (size_t v = drain; v != p;) {
      const size_t at = v;
      const int32_t c = g_.column(v), r = g_.row(v);
      const Key own = reach_.key(c, r);
      const double d = cut(v, zp);
      cutCells.push_back(static_cast<uint32_t>(v));
      for (int k = 1; k <= 8; ++k) {
        const int32_t cc = c + kD8ColumnOffset[k], rr = r + kD8RowOffset[k];
        if (!reach_.holds(cc, rr)) continue;
        const size_t u = g_.index(cc, rr);
        const Key from = reach_.key(cc, rr);
        if (from.cost == kFar || isDrain(cc, rr, u, zp)) continue;
        if (from.then(d, k) == own) {
          v = u;
          break;
        }
      }
      // The key came from some neighbour: no cell is without one.
      assert(v != at);
      if (v == at) return;
    }
    for (uint32_t v : cutCells) z_[v] = std::min(z_[v], zp);
    drains_[p] = 1;
    for (uint32_t v : cutCells) drains_[v] = 1;
    cutCells.push_back(p);
    spread(cutCells);
  }

  const GridGeometry& g_;
  std::span<float> z_;
  BreachLimits limits_;
  Reach reach_;
  std::vector<uint8_t> drains_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open_;
};

}  // namespace

void breachDepressions(const GridGeometry& g, std::span<float> z, BreachLimits limits) {
  limits.length = std::clamp(limits.length, 1, std::max({g.ncols, g.nrows, 1}));
  Breacher(g, z, limits).run();
}

}  // namespace ct::demnet
