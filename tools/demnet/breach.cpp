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
#include "tools/demnet/routing.h"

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
  int32_t c, r;
  bool operator>(const Entry& o) const { return o.key < key; }
};

// Per cell: whether it drains, and whether it lies on the edge of the data.
constexpr uint8_t kDrains = 1, kEdge = 2;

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
      : g_(g), z_(z), limits_(limits), reach_(g, limits.length), flags_(g.cells()) {}

  void run() {
    const std::vector<uint32_t> pits = findPits();
    for (uint32_t p : pits)
      if (!(flags_[p] & kDrains)) breach(p);
  }

 private:
  // The cells that drain: those on the edge or with a lower neighbour (on
  // the threads, each cell its own), then the cells they reach through
  // cells of their own elevation. The rest, lowest first.
  std::vector<uint32_t> findPits() {
    const Neighbours around(g_);
    forColumns(g_, [&](int32_t c) {
      for (int32_t r = 0; r < g_.nrows; ++r) {
        const size_t i = g_.index(c, r);
        const float v = z_[i];
        uint8_t f = 0;
        if (std::isnan(v))
          f = kDrains;
        else if (isEdgeOfData(g_, z_, c, r, i))
          f = kDrains | kEdge;
        else
          around.each(c, r, i, [&](int, size_t j) { f |= z_[j] < v ? kDrains : 0; });
        flags_[i] = f;
      }
    });
    std::vector<uint32_t> open;
    for (int32_t c = 0; c < g_.ncols; ++c)
      for (int32_t r = 0; r < g_.nrows; ++r) {
        const size_t i = g_.index(c, r);
        if (flags_[i]) continue;
        bool drains = false;
        around.each(c, r, i, [&](int, size_t j) { drains = drains || ((flags_[j] & kDrains) && z_[j] == z_[i]); });
        if (!drains) continue;
        flags_[i] |= kDrains;
        open.push_back(static_cast<uint32_t>(i));
        spread(open);
      }
    std::vector<uint32_t> pits;
    for (size_t i = 0; i < g_.cells(); ++i)
      if (!flags_[i]) pits.push_back(static_cast<uint32_t>(i));
    std::stable_sort(pits.begin(), pits.end(), [&](uint32_t a, uint32_t b) { return z_[a] < z_[b]; });
    return pits;
  }

  // Marks as draining every cell that reaches one of open through cells of
  // its own elevation or by a step down; a channel just cut is the only
  // place where the step down is new.
  void spread(std::vector<uint32_t>& open) {
    const Neighbours around(g_);
    while (!open.empty()) {
      const size_t i = open.back();
      open.pop_back();
      around.each(i, [&](int, size_t j) {
        if ((flags_[j] & kDrains) || !(z_[j] >= z_[i])) return;
        flags_[j] |= kDrains;
        open.push_back(static_cast<uint32_t>(j));
      });
    }
  }

  double cut(size_t i, float zp) const { return std::max(0.0, static_cast<double>(z_[i]) - static_cast<double>(zp)); }
  bool isDrain(size_t i, float zp) const { return z_[i] < zp || (flags_[i] & kEdge); }

  void breach(uint32_t p) {
    const float zp = z_[p];
    const int32_t pc = g_.column(p), pr = g_.row(p);
    reach_.centre(pc, pr);
    reach_.set(pc, pr, Key{0, 0, 0});
    open_ = {};
    open_.push(Entry{Key{0, 0, 0}, pc, pr});
    bool found = false;
    Key best{kFar, 0, 0};
    size_t drain = 0;
    while (!open_.empty()) {
      const Entry e = open_.top();
      if (found && !(e.key == best)) break;
      open_.pop();
      if (!(reach_.key(e.c, e.r) == e.key)) continue;
      const size_t i = g_.index(e.c, e.r);
      if (isDrain(i, zp)) {
        if (!found || i < drain) drain = i;
        found = true;
        best = e.key;
        continue;
      }
      if (found) continue;
      for (int k = 1; k <= 8; ++k) {
        const int32_t cc = e.c + kD8ColumnOffset[k], rr = e.r + kD8RowOffset[k];
        if (!reach_.holds(cc, rr)) continue;
        const size_t j = g_.index(cc, rr);
        const double d = cut(j, zp);
        if (std::isnan(z_[j]) || !(d <= limits_.depth)) continue;
        const Key to = e.key.then(d, k);
        if (to < reach_.key(cc, rr)) {
          reach_.set(cc, rr, to);
          open_.push(Entry{to, cc, rr});
        }
      }
    }
    if (!found) return;
    // Back from the drain: each cell's predecessor by the rule of breach.h.
    std::vector<uint32_t>& cutCells = cutCells_;
    cutCells.clear();
    for (int32_t c = g_.column(drain), r = g_.row(drain); c != pc || r != pr;) {
      const size_t v = g_.index(c, r);
      const Key own = reach_.key(c, r);
      const double d = cut(v, zp);
      cutCells.push_back(static_cast<uint32_t>(v));
      int k = 1;
      for (; k <= 8; ++k) {
        const int32_t cc = c + kD8ColumnOffset[k], rr = r + kD8RowOffset[k];
        if (!reach_.holds(cc, rr)) continue;
        const Key from = reach_.key(cc, rr);
        if (from.cost == kFar || isDrain(g_.index(cc, rr), zp)) continue;
        if (from.then(d, k) == own) break;
      }
      // The key came from some neighbour: no cell is without one.
      assert(k <= 8);
      if (k > 8) return;
      c += kD8ColumnOffset[k];
      r += kD8RowOffset[k];
    }
    for (uint32_t v : cutCells) {
      z_[v] = std::min(z_[v], zp);
      flags_[v] |= kDrains;
    }
    flags_[p] |= kDrains;
    cutCells.push_back(p);
    spread(cutCells);
  }

  const GridGeometry& g_;
  std::span<float> z_;
  BreachLimits limits_;
  Reach reach_;
  Cells<uint8_t> flags_;  // every cell set on the threads
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open_;
  std::vector<uint32_t> cutCells_;
};

}  // namespace

void breachDepressions(const GridGeometry& g, std::span<float> z, BreachLimits limits) {
  limits.length = std::clamp(limits.length, 1, std::max({g.ncols, g.nrows, 1}));
  Breacher(g, z, limits).run();
}

}  // namespace ct::demnet
