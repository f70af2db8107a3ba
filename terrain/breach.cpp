// Hybrid breaching of depressions: Lindsay 2016, "Efficient hybrid
// breaching-filling of sinks" (Hydrological Processes 30), its breach paths
// found by least cost.
// Each pit's search is a Dijkstra over the square of cells within reach,
// its keys in one array for the square, cleared cell by cell; the rule in
// breach.h fixes the result whatever the order in which equal keys leave
// the queue. A channel changes what the pits after it find, so the pits
// are searched ahead on the threads and taken in order, each search checked
// against the channels cut since it ran.
#include "terrain/breach.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "terrain/fill.h"
#include "terrain/routing.h"

namespace ct::terrain {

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

// Per cell: whether it drains, whether it lies on the edge of the data, and
// whether a channel of the batch being taken has cut it.
constexpr uint8_t kDrains = 1, kEdge = 2, kCutNow = 4;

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
  uint32_t local(int32_t c, int32_t r) const { return static_cast<uint32_t>((c - c0_) * (r1_ - r0_ + 1) + (r - r0_)); }
  const GridGeometry& g_;
  int32_t length_, c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;
  std::vector<Key> key_;
  std::vector<uint32_t> touched_;
};

// What one pit's search found: the cells to lower to its level (the path
// after the pit; empty when no drain is in reach) and the cells it searched
// from, whose elevations and their neighbours' are all it read.
struct Outcome {
  float level = 0;
  std::vector<uint32_t> path, read;
};

// A thread's search: reads z, never writes it.
class Search {
 public:
  Search(const GridGeometry& g, std::span<const float> z, std::span<const uint8_t> flags, BreachLimits limits)
      : g_(g), z_(z), flags_(flags), limits_(limits), reach_(g, limits.length) {}

  void run(uint32_t p, Outcome& out) {
    const float zp = out.level = z_[p];
    out.path.clear();
    out.read.clear();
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
      out.read.push_back(static_cast<uint32_t>(i));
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
    // Back from the drain: each cell's predecessor by the rule of breach.h,
    // among cells with a key, all beside a cell searched from.
    for (int32_t c = g_.column(drain), r = g_.row(drain); c != pc || r != pr;) {
      const size_t v = g_.index(c, r);
      const Key own = reach_.key(c, r);
      const double d = cut(v, zp);
      out.path.push_back(static_cast<uint32_t>(v));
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
      if (k > 8) break;
      c += kD8ColumnOffset[k];
      r += kD8RowOffset[k];
    }
  }

 private:
  double cut(size_t i, float zp) const { return std::max(0.0, static_cast<double>(z_[i]) - static_cast<double>(zp)); }
  bool isDrain(size_t i, float zp) const { return z_[i] < zp || (flags_[i] & kEdge); }

  const GridGeometry& g_;
  std::span<const float> z_;
  std::span<const uint8_t> flags_;
  BreachLimits limits_;
  Reach reach_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open_;
};

class Breacher {
 public:
  Breacher(const GridGeometry& g, std::span<float> z, BreachLimits limits, const Context& ctx)
      : g_(g), z_(z), limits_(limits), ctx_(ctx), flags_(g.cells()) {}

  // Up to batch pits are searched at a time on the threads, on the surface
  // as the batch found it, and taken in order: a search that read a cell
  // cut earlier in the batch is run again, so that every pit sees the
  // surface that the pits before it left, as on one thread. Of the pits of
  // one flat only the first is searched ahead: the rest mostly drain once
  // it is cut.
  void run(size_t threads, size_t batch) {
    std::vector<uint32_t> flat;
    const std::vector<uint32_t> pits = findPits(flat);
    std::vector<Search> searches;
    for (size_t t = 0; t < std::max<size_t>(threads, 1); ++t)
      searches.emplace_back(g_, std::span<const float>(z_), std::span<const uint8_t>(flags_.data(), flags_.size()),
                            limits_);
    batch = std::max<size_t>(batch, 1);
    std::vector<Outcome> outcomes(batch);
    Outcome late;
    std::vector<size_t> ahead;
    std::vector<uint32_t> lastBatch(pits.size(), UINT32_MAX);
    for (size_t from = 0, end = 0; from < pits.size(); from = end) {
      ctx_.check();
      const uint32_t round = static_cast<uint32_t>(from);
      ahead.clear();
      for (; end < pits.size() && ahead.size() < batch; ++end) {
        if ((flags_[pits[end]] & kDrains) || lastBatch[flat[end]] == round) continue;
        lastBatch[flat[end]] = round;
        ahead.push_back(end);
      }
      const bool ranAhead = ahead.size() > 1;
      if (ranAhead)
        ct::onWorkers(threads, ahead.size(),
                         [&](size_t a, size_t w) { searches[w].run(pits[ahead[a]], outcomes[a]); });
      for (size_t k = from, a = 0; k < end; ++k) {
        const bool mine = a < ahead.size() && ahead[a] == k;
        Outcome& out = mine ? outcomes[a++] : late;
        const uint32_t p = pits[k];
        if (flags_[p] & kDrains) continue;
        if (!mine || !ranAhead || readsCut(out)) searches[0].run(p, out);
        apply(p, out);
      }
      for (uint32_t v : cutNow_) flags_[v] &= static_cast<uint8_t>(~kCutNow);
      cutNow_.clear();
    }
  }

 private:
  // The cells that drain: those on the edge or with a lower neighbour (on
  // the threads, each cell its own), then the cells they reach through
  // cells of their own elevation. The rest, lowest first (ties in cell
  // order), and beside each the number of its flat: the connected cells of
  // its elevation among them.
  std::vector<uint32_t> findPits(std::vector<uint32_t>& flat) {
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
    }, ctx_);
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
    // The flats, over the pits in cell order.
    std::vector<uint32_t> label(pits.size(), UINT32_MAX);
    uint32_t flats = 0;
    for (size_t k = 0; k < pits.size(); ++k) {
      if (label[k] != UINT32_MAX) continue;
      label[k] = flats;
      open.push_back(pits[k]);
      while (!open.empty()) {
        const size_t i = open.back();
        open.pop_back();
        around.each(i, [&](int, size_t j) {
          if (flags_[j] || !(z_[j] == z_[i])) return;
          const size_t at = static_cast<size_t>(std::lower_bound(pits.begin(), pits.end(), j) - pits.begin());
          if (label[at] != UINT32_MAX) return;
          label[at] = flats;
          open.push_back(static_cast<uint32_t>(j));
        });
      }
      ++flats;
    }
    std::vector<uint32_t> order(pits.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return z_[pits[a]] < z_[pits[b]]; });
    std::vector<uint32_t> sorted(pits.size());
    flat.resize(pits.size());
    for (size_t k = 0; k < order.size(); ++k) {
      sorted[k] = pits[order[k]];
      flat[k] = label[order[k]];
    }
    return sorted;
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

  bool readsCut(const Outcome& out) const {
    if (cutNow_.empty()) return false;
    const Neighbours around(g_);
    for (uint32_t i : out.read) {
      if (flags_[i] & kCutNow) return true;
      bool cut = false;
      around.each(i, [&](int, size_t j) { cut = cut || (flags_[j] & kCutNow); });
      if (cut) return true;
    }
    return false;
  }

  void apply(uint32_t p, const Outcome& out) {
    if (out.path.empty()) return;
    cut_.clear();
    for (uint32_t v : out.path) {
      z_[v] = std::min(z_[v], out.level);
      if (!(flags_[v] & kCutNow)) cutNow_.push_back(v);
      flags_[v] |= kDrains | kCutNow;
      cut_.push_back(v);
    }
    flags_[p] |= kDrains;
    cut_.push_back(p);
    spread(cut_);
  }

  const GridGeometry& g_;
  std::span<float> z_;
  BreachLimits limits_;
  const Context& ctx_;
  Cells<uint8_t> flags_;  // every cell set on the threads
  std::vector<uint32_t> cut_, cutNow_;
};

}  // namespace

void breachDepressionsSplit(const GridGeometry& g, std::span<float> z, BreachLimits limits, size_t threads,
                            size_t batch, const Context& ctx) {
  limits.length = std::clamp(limits.length, 1, std::max({g.ncols, g.nrows, 1}));
  Breacher(g, z, limits, ctx).run(threads, threads <= 1 ? 1 : batch);
}

void breachDepressions(const GridGeometry& g, std::span<float> z, BreachLimits limits, const Context& ctx) {
  size_t threads = g.cells() < (size_t{1} << 18) ? 1 : ctx.threadCount();
  // Each thread holds a key of 16 bytes for every cell within reach: all
  // of them together no more than one a cell of the grid, as demnet's
  // memory allows.
  const int64_t side = 2 * static_cast<int64_t>(std::clamp(limits.length, 1, std::max({g.ncols, g.nrows, 1}))) + 1;
  const size_t reach = static_cast<size_t>(std::min<int64_t>(side, g.ncols) * std::min<int64_t>(side, g.nrows));
  threads = std::clamp<size_t>(g.cells() / std::max<size_t>(reach, 1), 1, threads);
  breachDepressionsSplit(g, z, limits, threads, 64 * threads, ctx);
}

}  // namespace ct::terrain
