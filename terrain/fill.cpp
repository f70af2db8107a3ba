// demnet's depression filling.
// Barnes, Lehman & Mulla 2014, "Priority-flood: An optimal
// depression-filling and watershed-labeling algorithm for digital elevation
// models" (Computers & Geosciences 62), its +epsilon variant: a cell reached
// from a cell at least as high is raised just above it, so flats and pits get
// a gradient towards their spill point. Raised cells go back into the priority
// queue (not a separate FIFO), so a flat drains towards its nearest outlet.
// The level variant leaves flats level for resolveFlats; it runs on tiles
// side by side: Barnes 2016, "Parallel priority-flood depression filling for
// trillion cell digital elevation models on desktops or clusters" (Computers
// & Geosciences 96). Each block of columns is flooded from its own edge
// columns and the outlets in it, labelling each cell with the seed it was
// reached from; one flood over the graph of spill levels between labels
// gives each label the level water must reach to leave the data, and every
// cell is raised to it. The level fill is unique, and only ever copies
// elevations, so every tiling gives the same floats.
// The queue is a radix heap (see RadixHeap).
#include "terrain/fill.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/parallel.h"
#include "terrain/priority_flood.h"
#include "terrain/terrain.h"

namespace ct::terrain {

bool isEdgeOfData(const GridGeometry& g, std::span<const float> z, int32_t c, int32_t r, size_t i) {
  if (g.onRing(c, r)) return true;
  const float* at = z.data() + i;
  const ptrdiff_t w = g.nrows;
  return std::isnan(at[-w - 1]) || std::isnan(at[-w]) || std::isnan(at[-w + 1]) || std::isnan(at[-1]) ||
         std::isnan(at[1]) || std::isnan(at[w - 1]) || std::isnan(at[w]) || std::isnan(at[w + 1]);
}

namespace {

using flood::orderedBits;
using flood::RadixHeap;
using flood::Spill;
using flood::Spills;
using flood::spillLevels;

// f(j) for each neighbour j, in D8 code order, of cell i = (c, r) within
// columns first .. end - 1 of the grid. Off that block's outer ring the
// neighbours lie at fixed offsets, which spares the bounds checks where
// nearly all cells are.
class BlockNeighbours {
 public:
  BlockNeighbours(const GridGeometry& g, int32_t first, int32_t end) : rows_(g.nrows), first_(first), end_(end) {
    for (int k = 1; k <= 8; ++k) offset_[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * g.nrows + kD8RowOffset[k];
  }
  template <class F>
  void each(size_t i, F f) const {
    // Cells number fewer than 2^32: one narrow division.
    const uint32_t cell = static_cast<uint32_t>(i), rows = static_cast<uint32_t>(rows_);
    const int32_t c = static_cast<int32_t>(cell / rows), r = static_cast<int32_t>(cell % rows);
    if (c > first_ && r > 0 && c < end_ - 1 && r < rows_ - 1) {
      for (int k = 1; k <= 8; ++k) f(static_cast<size_t>(static_cast<int64_t>(i) + offset_[k]));
      return;
    }
    for (int k = 1; k <= 8; ++k) {
      const int32_t cc = c + kD8ColumnOffset[k], rr = r + kD8RowOffset[k];
      if (cc >= first_ && cc < end_ && rr >= 0 && rr < rows_)
        f(static_cast<size_t>(static_cast<int64_t>(i) + offset_[k]));
    }
  }

 private:
  int32_t rows_, first_, end_;
  int64_t offset_[9] = {0};
};

// The +epsilon fill, on one thread: its result depends on the order in
// which equal cells leave the queue.
void fillEpsilon(const GridGeometry& g, std::span<float> z, const Context& ctx) {
  ctx.check();
  const size_t n = g.cells();
  const BlockNeighbours grid(g, 0, g.ncols);
  std::vector<uint8_t> seen(n, 0);
  RadixHeap open;
  auto push = [&](size_t i) {
    seen[i] = 1;
    open.push(orderedBits(z[i]), static_cast<uint32_t>(i));
  };
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (std::isnan(z[i]))
        seen[i] = 1;
      else if (isEdgeOfData(g, z, c, r, i))
        push(i);
    }
  const float inf = std::numeric_limits<float>::infinity();
  // A check each million cells: a cancelled fill stops within milliseconds.
  for (size_t taken = 0; !open.empty(); ++taken) {
    if ((taken & 0xfffff) == 0xfffff) ctx.check();
    const size_t i = open.pop();
    grid.each(i, [&](size_t j) {
      if (seen[j]) return;
      if (z[j] <= z[i]) z[j] = std::nextafter(z[i], inf);
      push(j);
    });
  }
}

// Labels of the tiled fill. A tile's own labels run from kFirst up; the
// outlets share one label across tiles.
constexpr uint32_t kUnreached = 0, kOutlet = 1, kFirst = 2;
constexpr uint32_t kWithoutData = std::numeric_limits<uint32_t>::max();

struct Tile {
  int32_t first = 0, end = 0;  // columns
  uint32_t labels = 0;         // its own, from kFirst
  uint32_t base = 0;           // global number of its label kFirst
  Spills spills;               // in its own labels
  uint32_t global(uint32_t label) const { return label == kOutlet ? 0 : base + (label - kFirst); }
};

// Floods one tile from its edge columns and the outlets in it, label
// holding kOutlet at the outlets and kWithoutData without data. Within the
// tile this is the level fill with its edge columns as outlets too.
void floodTile(const GridGeometry& g, std::span<float> z, uint32_t* label, Tile& t) {
  const BlockNeighbours block(g, t.first, t.end);
  RadixHeap open;
  for (int32_t c = t.first; c < t.end; ++c) {
    const bool edge = (c == t.first && c > 0) || (c == t.end - 1 && c < g.ncols - 1);
    for (size_t i = g.index(c, 0), end = i + static_cast<size_t>(g.nrows); i < end; ++i)
      if (label[i] == kOutlet || (edge && label[i] == kUnreached)) open.push(orderedBits(z[i]), static_cast<uint32_t>(i));
  }
  // Cells reached at or below the level being flooded take that level and
  // need no ordering among themselves: they skip the heap.
  std::vector<uint32_t> atLevel;
  uint32_t next = kFirst;
  while (!atLevel.empty() || !open.empty()) {
    size_t i;
    if (!atLevel.empty()) {
      i = atLevel.back();
      atLevel.pop_back();
    } else {
      i = open.pop();
    }
    // An edge cell reached from no other cell starts a label; one reached
    // already (from a cell as high) was not raised, and comes out twice.
    uint32_t own = label[i];
    if (own == kUnreached) own = label[i] = next++;
    const float level = z[i];
    block.each(i, [&](size_t j) {
      const uint32_t other = label[j];
      if (other == kUnreached) {
        label[j] = own;
        if (z[j] <= level) {
          z[j] = level;
          atLevel.push_back(static_cast<uint32_t>(j));
        } else {
          open.push(orderedBits(z[j]), static_cast<uint32_t>(j));
        }
      } else if (other != own && other != kWithoutData) {
        t.spills.add(own, other, std::max(level, z[j]));
      }
    });
  }
  t.labels = next - kFirst;
}

}  // namespace

void fillLevelTiled(const GridGeometry& g, std::span<float> z, int32_t tileColumns, size_t threads,
                    const Context& ctx) {
  ctx.check();
  tileColumns = std::clamp(tileColumns, 1, std::max(g.ncols, 1));
  std::vector<Tile> tiles(static_cast<size_t>((g.ncols + tileColumns - 1) / tileColumns));
  for (size_t t = 0; t < tiles.size(); ++t) {
    tiles[t].first = static_cast<int32_t>(t) * tileColumns;
    tiles[t].end = std::min(g.ncols, tiles[t].first + tileColumns);
  }
  auto cellsOf = [&](const Tile& t) {
    return std::pair{g.index(t.first, 0), g.index(t.first, 0) + static_cast<size_t>(t.end - t.first) * g.nrows};
  };
  // Every cell's label is written by the first pass, on the threads.
  const std::unique_ptr<uint32_t[]> label(new uint32_t[g.cells()]);
  ct::onThreads(threads, tiles.size(), [&](size_t t) {
    ctx.check();
    for (int32_t c = tiles[t].first; c < tiles[t].end; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const size_t i = g.index(c, r);
        label[i] = std::isnan(z[i]) ? kWithoutData : isEdgeOfData(g, z, c, r, i) ? kOutlet : kUnreached;
      }
  });
  ct::onThreads(threads, tiles.size(), [&](size_t t) {
    ctx.check();
    floodTile(g, z, label.get(), tiles[t]);
  });

  uint32_t labels = 1;
  for (Tile& t : tiles) {
    t.base = labels;
    labels += t.labels;
  }
  Spills spills;
  for (Tile& t : tiles) {
    for (const Spill& s : t.spills.lowest()) spills.add(t.global(s.a), t.global(s.b), s.level);
    t.spills = Spills();
  }
  // Across each border the edge cells keep their own elevations.
  for (size_t t = 1; t < tiles.size(); ++t) {
    const int32_t c = tiles[t].first;
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c - 1, r);
      if (label[i] == kWithoutData) continue;
      for (int32_t rr = std::max(0, r - 1); rr <= std::min(g.nrows - 1, r + 1); ++rr) {
        const size_t j = g.index(c, rr);
        if (label[j] == kWithoutData) continue;
        const uint32_t a = tiles[t - 1].global(label[i]), b = tiles[t].global(label[j]);
        if (a != b) spills.add(a, b, std::max(z[i], z[j]));
      }
    }
  }
  const std::vector<float> level = spillLevels(labels, spills.lowest());
  ctx.check();
  ct::onThreads(threads, tiles.size(), [&](size_t t) {
    const auto [begin, end] = cellsOf(tiles[t]);
    for (size_t i = begin; i < end; ++i)
      if (label[i] != kWithoutData && label[i] != kOutlet) z[i] = std::max(z[i], level[tiles[t].global(label[i])]);
  });
}

void fillDepressions(const GridGeometry& g, std::span<float> z, Fill fill, const Context& ctx) {
  if (fill == Fill::Epsilon) return fillEpsilon(g, z, ctx);
  // Two tiles a thread even out tiles that flood slower than others; on a
  // 4000-column DEM 8 or 16 tiles take the same time, while ever narrower
  // ones mostly add labels to the graph, which one thread solves. A tile of
  // 64 columns or more keeps the labels below 2/64 of the cells.
  const size_t threads = g.cells() < (size_t{1} << 18) ? 1 : ctx.threadCount();
  const int32_t tiles = 2 * static_cast<int32_t>(threads);
  fillLevelTiled(g, z, threads == 1 ? g.ncols : std::max(64, (g.ncols + tiles - 1) / tiles), threads,
                 ctx);
}

}  // namespace ct::terrain
