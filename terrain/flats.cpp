// Drainage directions over flats: Barnes, Lehman & Mulla 2014, "An efficient
// assignment of drainage direction over flat surfaces in raster digital
// elevation models" (Computers & Geosciences 62). Each flat gets a gradient
// away from higher terrain and one towards lower terrain, combined so that
// the second dominates; D8 on that mask then drains the flat along its middle
// rather than along its rim.
// Flats are worked side by side, each whole by one thread: the connected sets
// of one elevation are labelled first by union-find over blocks of columns
// (the links across blocks made by compare-exchange, a root only ever linked
// below a smaller cell), and a thread takes a set by taking its root.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <memory>

#include "terrain/routing.h"

namespace ct::terrain {

namespace {

// While a flat is worked the mask of its cells without a code holds kInFlat,
// then -1 - away distance, then the combined gradient, and that of its cells
// that drain kDrains, or 2 on its low edges; only the mask is kept per cell.
constexpr int32_t kInFlat = -1;
constexpr int32_t kDrains = 1;

// Before the flats are worked the mask holds the labels, cell numbers as
// 32-bit patterns; a root whose set a thread has taken holds kTaken, which
// is no cell's number since cells number fewer than 2^32.
constexpr int32_t kTaken = -1;

uint32_t cellOf(int32_t label) { return static_cast<uint32_t>(label); }
int32_t labelOf(size_t cell) { return static_cast<int32_t>(static_cast<uint32_t>(cell)); }

// Union-find inside one block, which one thread owns: path halving, and the
// larger root linked below the smaller so that links always lead down.
uint32_t blockRoot(int32_t* label, uint32_t x) {
  while (cellOf(label[x]) != x) {
    label[x] = label[cellOf(label[x])];
    x = cellOf(label[x]);
  }
  return x;
}

void blockUnite(int32_t* label, uint32_t a, uint32_t b) {
  a = blockRoot(label, a);
  b = blockRoot(label, b);
  if (a != b) label[std::max(a, b)] = labelOf(std::min(a, b));
}

// The same across blocks, with several threads linking at once: a link is
// made only on a cell that is still a root, by compare-exchange, so no set
// is lost and, links leading down, none forms a loop.
uint32_t sharedRoot(int32_t* label, uint32_t x) {
  for (;;) {
    const uint32_t up = cellOf(std::atomic_ref<int32_t>(label[x]).load(std::memory_order_relaxed));
    if (up == x) return x;
    x = up;
  }
}

void sharedUnite(int32_t* label, uint32_t a, uint32_t b) {
  for (;;) {
    a = sharedRoot(label, a);
    b = sharedRoot(label, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    int32_t expected = labelOf(a);
    if (std::atomic_ref<int32_t>(label[a]).compare_exchange_weak(expected, labelOf(b), std::memory_order_relaxed))
      return;
  }
}

// True for the one caller that takes the set of x: its root turns to kTaken,
// the only change a root sees once the links are made.
bool takeSet(int32_t* label, uint32_t x) {
  for (;;) {
    std::atomic_ref<int32_t> up(label[x]);
    int32_t v = up.load(std::memory_order_relaxed);
    if (v == kTaken) return false;
    if (cellOf(v) != x) {
      x = cellOf(v);
      continue;
    }
    return up.compare_exchange_strong(v, kTaken, std::memory_order_relaxed);
  }
}

// f(j) for each neighbour j on the grid of cell i, those of its own column
// last: taken last from a stack, they keep a walk over a flat going down
// columns, through memory in order, rather than across them. The column
// comes from a product with the reciprocal of the row count, off by at most
// one (its error stays below 2^-20 for fewer than 2^32 cells) and put right
// by the remainder: a division for every cell reached would cost more.
class FlatNeighbours {
 public:
  explicit FlatNeighbours(const GridGeometry& g)
      : g_(g), nb_(g), rows_(g.nrows), inverse_(1.0 / static_cast<double>(g.nrows)) {}
  template <class F>
  void each(size_t i, F f) const {
    int64_t c = static_cast<int64_t>(static_cast<double>(i) * inverse_);
    int64_t r = static_cast<int64_t>(i) - c * rows_;
    if (r < 0) {
      --c;
      r += rows_;
    } else if (r >= rows_) {
      ++c;
      r -= rows_;
    }
    if (c > 0 && r > 0 && c < g_.ncols - 1 && r < rows_ - 1) {
      const size_t rows = static_cast<size_t>(rows_), east = i + rows, west = i - rows;
      f(east - 1), f(east), f(east + 1), f(west - 1), f(west), f(west + 1), f(i - 1), f(i + 1);
      return;
    }
    nb_.each(static_cast<int32_t>(c), static_cast<int32_t>(r), i, [&](int, size_t j) { f(j); });
  }

 private:
  const GridGeometry& g_;
  const Neighbours nb_;
  const int64_t rows_;
  const double inverse_;
};

struct FlatWork {
  std::vector<uint32_t> stack, rims, highEdges, frontier, next;
};

// Marks the flat of start kInFlat or kDrains and its low edges (cells that
// drain and touch a flat cell) 2, their mask for good, and gathers its rims
// (flat cells beside a low edge) and high edges (flat cells that touch
// higher ground), in one pass over each cell's neighbours. Only cells of the
// flat's elevation, which are the flat's own, have their mask read.
void gatherFlat(const FlatNeighbours& nb, std::span<const float> z, std::span<const int16_t> p,
                int32_t* mask, size_t start, FlatWork& w) {
  w.rims.clear();
  w.highEdges.clear();
  const float level = z[start];
  mask[start] = p[start] == 0 ? kInFlat : kDrains;
  w.stack.assign(1, static_cast<uint32_t>(start));
  while (!w.stack.empty()) {
    const size_t i = w.stack.back();
    w.stack.pop_back();
    bool touchesFlat = false, touchesDrain = false, touchesHigher = false;
    nb.each(i, [&](size_t n) {
      // A cell without data is NaN: neither level nor higher.
      const float e = z[n];
      if (e != level) {
        touchesHigher |= e > level;
        return;
      }
      const bool flat = p[n] == 0;
      touchesFlat |= flat;
      touchesDrain |= !flat;
      if (mask[n] != 0) return;
      mask[n] = flat ? kInFlat : kDrains;
      w.stack.push_back(static_cast<uint32_t>(n));
    });
    if (p[i] > 0) {
      if (touchesFlat) mask[i] = 2;
      continue;
    }
    if (touchesDrain) w.rims.push_back(static_cast<uint32_t>(i));
    if (touchesHigher) w.highEdges.push_back(static_cast<uint32_t>(i));
  }
}

// Breadth-first over the cells of one flat that have no code, from the given
// cells at distance first; settle(cell, distance), called for the cells of
// the flat's elevation beside those reached, returns false for a cell that
// drains or is already settled and settles it otherwise. A cell is settled when first
// reached, at its least distance, whatever the order within a step, so the
// result does not depend on the order of the cells. Returns the last
// distance reached.
template <typename Settle>
int32_t breadthFirst(const FlatNeighbours& nb, std::span<const float> z, const std::vector<uint32_t>& from, int32_t first, FlatWork& w, Settle settle) {
  w.frontier.clear();
  for (const uint32_t i : from)
    if (settle(i, first)) w.frontier.push_back(i);
  int32_t distance = first;
  for (; !w.frontier.empty(); ++distance) {
    w.next.clear();
    for (const uint32_t i : w.frontier) {
      const float level = z[i];
      nb.each(i, [&](size_t n) {
        if (z[n] == level && settle(n, distance + 1)) w.next.push_back(static_cast<uint32_t>(n));
      });
    }
    w.frontier.swap(w.next);
  }
  return distance - 1;
}

// The mask of the flat of start, which this thread alone works. The low edges
// are at distance 1 from themselves, so the rims are at 2.
void workFlat(const FlatNeighbours& nb, std::span<const float> z, std::span<const int16_t> p,
              int32_t* mask, size_t start, FlatWork& w) {
  gatherFlat(nb, z, p, mask, start, w);
  // the largest away-from-higher distance
  const int32_t highest = w.highEdges.empty() ? 0 : breadthFirst(nb, z, w.highEdges, 1, w, [&](size_t i, int32_t d) {
    if (mask[i] != kInFlat) return false;
    mask[i] = -1 - d;
    return true;
  });
  breadthFirst(nb, z, w.rims, 2, w, [&](size_t i, int32_t d) {
    int32_t& m = mask[i];
    if (m > 0) return false;  // settled, a low edge or a cell that drains
    m = (m < kInFlat ? highest - (-1 - m) : 0) + 2 * d;
    return true;
  });
}

// resolveFlats into mask, of g.cells() cells, whatever they hold.
void resolveFlatsInto(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, FlatSplit split,
                      int32_t* mask, const Context& ctx) {
  ctx.check();
  const Neighbours nb(g);
  const int32_t width = std::max<int32_t>(1, split.block);
  const size_t blocks = static_cast<size_t>((g.ncols + width - 1) / width);
  auto onBlocks = [&](auto fn) {
    ct::onThreads(split.threads, blocks, [&](size_t b) {
      ctx.check();
      const int32_t first = static_cast<int32_t>(b) * width;
      fn(b, first, std::min(g.ncols, first + width));
    });
  };
  int32_t* label = mask;

  // Each block labels its sets and keeps a start for each of them that holds
  // a flat cell beside a draining one, that is a low edge: a flat reached
  // from no low edge is never worked and cannot be drained. Scanning a
  // column downwards, a cell is joined to its neighbours scanned before it,
  // north and the three to the west, but a neighbour already joined to
  // another of these is passed over: the west one is joined to the
  // north-west and south-west ones, the north one to the north-west one
  // (each pair was looked at when the later of its cells was scanned). The
  // pairs looked at still connect each set, so one of them joins a flat cell
  // and a draining one wherever the set holds both.
  std::vector<std::vector<uint32_t>> starts(blocks);
  onBlocks([&](size_t b, int32_t first, int32_t end) {
    std::vector<uint32_t> mixed;
    for (int32_t c = first; c < end; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const size_t i = g.index(c, r);
        label[i] = labelOf(i);
        const float e = z[i];
        if (std::isnan(e)) continue;
        const uint32_t cell = static_cast<uint32_t>(i);
        const bool flat = p[i] == 0;
        bool mixes = false;
        auto join = [&](uint32_t j) {
          if (z[j] != e) return false;
          blockUnite(label, cell, j);
          mixes |= (p[j] == 0) != flat;
          return true;
        };
        const bool north = r > 0 && join(cell - 1);
        if (c > first) {
          const uint32_t west = static_cast<uint32_t>(g.index(c - 1, r));
          if (!join(west)) {
            if (!north && r > 0) join(west - 1);
            if (r + 1 < g.nrows) join(west + 1);
          }
        }
        if (mixes) mixed.push_back(cell);
      }
    const uint32_t base = static_cast<uint32_t>(g.index(first, 0));
    std::vector<bool> kept(static_cast<size_t>(end - first) * static_cast<size_t>(g.nrows), false);
    for (const uint32_t s : mixed) {
      const uint32_t root = blockRoot(label, s);
      if (kept[root - base]) continue;
      kept[root - base] = true;
      starts[b].push_back(s);
    }
  });
  // Sets that cross from one block into the next, passing over pairs joined
  // in another way as above: the cell's north neighbour with the north-west
  // one, its south neighbour with the south-west one when it meets the
  // border.
  onBlocks([&](size_t b, int32_t first, int32_t) {
    if (first == 0) return;
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(first, r);
      const float e = z[i];
      if (std::isnan(e)) continue;
      const uint32_t cell = static_cast<uint32_t>(i);
      const bool flat = p[i] == 0;
      auto join = [&](uint32_t j) {
        if (z[j] != e) return false;
        sharedUnite(label, cell, j);
        if ((p[j] == 0) != flat) starts[b].push_back(cell);
        return true;
      };
      const uint32_t west = static_cast<uint32_t>(g.index(first - 1, r));
      if (join(west)) continue;
      if (r > 0 && z[i - 1] != e) join(west - 1);
      if (r + 1 < g.nrows && z[i + 1] != e) join(west + 1);
    }
  });
  // One start for each set, kept by the block whose start took its root.
  onBlocks([&](size_t b, int32_t, int32_t) {
    std::vector<uint32_t>& mine = starts[b];
    mine.erase(std::remove_if(mine.begin(), mine.end(), [&](uint32_t s) { return !takeSet(label, s); }), mine.end());
  });
  // The labels give way to the mask.
  onBlocks([&](size_t, int32_t first, int32_t end) {
    const size_t from = g.index(first, 0);
    std::fill(mask + from, mask + from + static_cast<size_t>(end - first) * static_cast<size_t>(g.nrows), 0);
  });

  // A thread writes only the mask of its own flat's cells and reads only the
  // mask of cells of its elevation, which are its own.
  std::vector<uint32_t> flats;
  for (const std::vector<uint32_t>& mine : starts) flats.insert(flats.end(), mine.begin(), mine.end());
  starts = {};
  std::atomic<size_t> next{0};
  const FlatNeighbours around(g);
  ct::onThreads(split.threads, split.threads, [&](size_t) {
    FlatWork w;
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < flats.size();) {
      if ((k & 0xff) == 0) ctx.check();
      workFlat(around, z, p, mask, flats[k], w);
    }
  });
  flats = {};

  // Each flat cell has a neighbour of its flat one step nearer the low edges,
  // whose mask is lower by at least one, so every flat cell gets a code. The
  // cells of a flat that drain but are no low edge go back to 0 from
  // kDrains; no flat cell has such a neighbour of its elevation (it would be
  // a low edge), so columns can be coded side by side.
  onBlocks([&](size_t, int32_t first, int32_t end) {
    for (int32_t c = first; c < end; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const size_t i = g.index(c, r);
        if (mask[i] == kDrains) mask[i] = 0;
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
}

}  // namespace

FlatSplit flatSplit(const GridGeometry& g, const Context& ctx) {
  return FlatSplit{g.cells() < (size_t{1} << 18) ? size_t{1} : ctx.threadCount(), 64};
}

std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                                  const Context& ctx) {
  return resolveFlats(g, z, p, flatSplit(g, ctx), ctx);
}

std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                                  FlatSplit split, const Context& ctx) {
  std::vector<int32_t> mask(g.cells());
  resolveFlatsInto(g, z, p, split, mask.data(), ctx);
  return mask;
}

void drainFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, FlatSplit split,
                const Context& ctx) {
  // Left as allocated: the threads that label the cells write them first,
  // sparing one pass over the grid in this thread.
  const std::unique_ptr<int32_t[]> mask(new int32_t[g.cells()]);
  resolveFlatsInto(g, z, p, split, mask.get(), ctx);
}

}  // namespace ct::terrain
