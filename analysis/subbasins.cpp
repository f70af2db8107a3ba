// Reach selection by order threshold and the labelling of subbasins: the
// pre-order walk over reaches on an explicit stack, and the painting through
// each cell's nearest start cell, in parallel, so that no cell is painted
// twice.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cmath>

#include "analysis/subbasins.h"
#include "common/fatal.h"
#include "common/parallel.h"
#include "network/walk.h"

namespace ct::analysis {

Subnetwork reachselect(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                       int32_t orderthresh, const std::string& linkFileName) {
  if (links.empty()) throw Fatal("Link file '" + linkFileName + "' holds no links: there is no outlet link");
  WalkParams p;
  p.outlet = 0;
  p.test = BranchTest::Order;
  p.orderThresh = orderthresh;
  p.nmax = static_cast<int32_t>((static_cast<int64_t>(links.size()) + 1) / 2);
  // Every reach begins on a link entered once (the walk stops on a second
  // entry), so at most nlinks reaches are made; the two spare records let a
  // cycle reach that stop, which names the link file.
  p.capacity = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(links.size()) + 2, INT32_MAX));
  p.linkFileName = linkFileName;
  return walk(links, points, p);
}

PointCell pointCell(const GridGeometry& grid, const PointRecord& p) {
  PointCell c;
  c.col = std::floor((static_cast<double>(p.x) - grid.bndbox[0]) / grid.cellsize);
  c.row = std::floor((grid.bndbox[3] - static_cast<double>(p.y)) / grid.cellsize);
  // Written so that a NaN is outside.
  c.inside = c.col >= 0 && c.col <= grid.ncols - 1.0 && c.row >= 0 && c.row <= grid.nrows - 1.0;
  return c;
}

namespace {

bool sameCell(const PointCell& a, const PointCell& b) { return a.col == b.col && a.row == b.row; }

class ReachWalk {
 public:
  ReachWalk(const LabelInput& in, const Context& ctx)
      : in_(in), tables_(in.links, in.points, in.linkFileName), ctx_(ctx) {}

  const LinkRecord& link(int64_t l, int32_t reach) const {
    return tables_.link(l, [&] {
      return "Link file '" + in_.linkFileName + "': reach " + std::to_string(reach) + " refers to link " +
             std::to_string(l) + ", outside the " + std::to_string(tables_.linkRows()) + " links of the file";
    });
  }

  PointCell cell(int64_t p, int32_t l) const {
    return pointCell(in_.grid, tables_.point(p, [&] {
      return "Link file '" + in_.linkFileName + "': link " + std::to_string(l) + " refers to point " +
             std::to_string(p) + ", outside the " + std::to_string(tables_.pointRows()) +
             " points of the coordinate file '" + in_.coordFileName + "'";
    }));
  }

  void fill(const PointCell& c, int64_t number) {
    plan.fills.push_back({static_cast<int32_t>(c.col), static_cast<int32_t>(c.row), static_cast<int32_t>(number)});
  }

  // The start point found by walking down the reach from u to d (d not
  // visited); the link nearest d with two or more points decides.
  bool startBelow(int32_t reach, int32_t u, int32_t d, int32_t& start) const {
    bool found = false;
    int64_t l = u;
    // A walk that is longer than the table has met a cycle.
    for (int64_t steps = 0; l != d; ++steps) {
      if (steps >= tables_.linkRows())
        throw Fatal("Link file '" + in_.linkFileName + "': walking down reach " + std::to_string(reach) +
                    " from link " + std::to_string(u) + " never reaches link " + std::to_string(d));
      const LinkRecord& rec = link(l, reach);
      if (rec.endPoint > rec.startPoint) {
        start = rec.endPoint - 1;
        found = true;
      }
      l = rec.downstreamLink;
    }
    return found;
  }

  void run(int32_t first) {
    const Subnetwork& sub = *in_.reaches;
    const int64_t count = std::min<int64_t>(sub.IT, static_cast<int64_t>(sub.links.size()) - 1);
    std::vector<bool> seen(static_cast<size_t>(std::max<int64_t>(count, 0)) + 1);
    std::vector<int32_t> stack{first};
    while (!stack.empty()) {
      const int32_t r = stack.back();
      stack.pop_back();
      if (r < 1 || r > count || seen[static_cast<size_t>(r)])
        throw Fatal("Logic error in tree structure: reach " + std::to_string(r) +
                    (r < 1 || r > count ? " is not in the reach table" : " is reached twice"));
      seen[static_cast<size_t>(r)] = true;
      const SubnetworkLink& reach = sub[r];
      const int32_t d = reach.downLink, u = reach.upLink;
      const LinkRecord& down = link(d, r);
      const int32_t e = down.endPoint;
      bool degenerate = false;
      const int64_t reachNumber = plan.highestReach + 1;
      if (down.startPoint < e) {
        ++plan.basins;
        const int32_t start = plan.basins == 1 ? e : e - 1;
        plan.origins.push_back({r, reachNumber, start});
        const PointCell c = cell(start, d);
        if (!c.inside)
          ctx_.note("Error 1: encountered coordinate outside grid");
        else
          fill(c, plan.basins);
      } else {
        const PointCell ce = cell(e, d);
        if (!ce.inside) ctx_.note("Error 2: encountered coordinate outside grid");
        const PointCell cu = cell(link(u, r).startPoint, u);
        if (!cu.inside) ctx_.note("Error 3: encountered coordinate outside grid");
        if (sameCell(ce, cu)) {
          degenerate = true;
        } else {
          ++plan.basins;
          plan.origins.push_back({r, reachNumber, -1});
          if (plan.basins == 1) {
            plan.origins.back().point = e;
            if (ce.inside) fill(ce, plan.basins);
          } else {
            int32_t start = 0;
            bool found = false;
            if (u == d)
              ctx_.note("Logic error in tree structure");
            else if (!(found = startBelow(r, u, d, start)))
              ctx_.note("Logic error in tree structure");
            if (found) {
              plan.origins.back().point = start;
              const PointCell c = cell(start, u);
              if (!c.inside)
                ctx_.note("Error 4: encountered coordinate outside grid");
              else
                fill(c, plan.basins);
            }
          }
        }
      }
      if (reach.child1 <= 0) {
        ++plan.highestReach;
        continue;
      }
      // One number for the reach and, unless it is degenerate, one for the
      // junction at its top.
      plan.highestReach += degenerate ? 1 : 2;
      stack.push_back(reach.child2);
      stack.push_back(reach.child1);
    }
  }

  LabelPlan plan;

 private:
  const LabelInput& in_;
  NetworkTables tables_;
  const Context& ctx_;
};

}  // namespace

LabelPlan labelReaches(const LabelInput& in, const Context& ctx) {
  ctx.check();
  ReachWalk w(in, ctx);
  w.plan.basins = 0;
  // The reaches of the table hold the numbers up to 2N - 1; the walk counts on.
  w.plan.highestReach = 2 * int64_t{in.reaches->N} - 1;
  w.run(1);
  return std::move(w.plan);
}

template <class Cell>
void basinfill(const Grid<int16_t>& flow, Grid<Cell>& basinGrid, int32_t col, int32_t row, Cell number,
               FillWork& work) {
  // Copies of the sizes, which stores into the cells cannot change.
  const GridGeometry g = flow.geometry;
  assert(basinGrid.ncols() == g.ncols && basinGrid.nrows() == g.nrows);
  const int16_t* const codes = flow.data();
  Cell* const basin = basinGrid.data();
  const int32_t lastCol = g.ncols - 1, lastRow = g.nrows - 1;
  const auto interior = [&](int32_t c, int32_t r) { return c > 0 && r > 0 && c < lastCol && r < lastRow; };
  const auto index = [&](int32_t c, int32_t r) { return g.index(c, r); };
  // Every neighbour of an interior cell lies inside the grid.
  if (!interior(col, row)) return;
  const size_t start = index(col, row);
  if (basin[start] != 0 || codes[start] == -1) return;
  basin[start] = number;
  // Level by level from the start cell: a level is a front across the
  // drainage, whose cells share cache lines with the level before, where
  // following one flow path after another would jump between columns.
  std::vector<GridCell>& level = work.level;
  std::vector<GridCell>& next = work.next;
  level.assign(1, GridCell{col, row});
  while (!level.empty()) {
    next.clear();
    for (const GridCell cell : level)
      for (int k = 1; k <= 8; ++k) {
        const int32_t c = cell.col + kD8ColumnOffset[k], r = cell.row + kD8RowOffset[k];
        const size_t i = index(c, r);
        if (codes[i] == kD8Inflow[k] && basin[i] == 0 && interior(c, r)) {
          basin[i] = number;
          next.push_back({c, r});
        }
      }
    level.swap(next);
  }
}

namespace {

// While painting, a cell holds 0 until its nearest start is known, kNoStart
// when its flow path meets no start cell, else the number (from 1) of the
// first start cell on that path, its own cell included.
template <class Cell>
constexpr Cell kNoStart = -1;

// Cells are read and written from several threads: every value stored is
// the cell's one right answer, so a thread that reads a stale 0 only walks
// further than it needed to.
template <class Cell>
Cell load(Cell& c) {
  return std::atomic_ref<Cell>(c).load(std::memory_order_relaxed);
}
template <class Cell>
void store(Cell& c, Cell v) {
  std::atomic_ref<Cell>(c).store(v, std::memory_order_relaxed);
}

template <class Cell>
class NearestStart {
 public:
  NearestStart(const Grid<int16_t>& flow, Cell* cells)
      : codes_(flow.data()), cells_(cells), ncols_(flow.ncols()), nrows_(flow.nrows()) {
    for (int k = 1; k <= 8; ++k)
      step_[k] = static_cast<ptrdiff_t>(kD8ColumnOffset[k]) * nrows_ + kD8RowOffset[k];
  }

  // Fills starting in the outer ring paint nothing and none passes through
  // it, so the ring ends every flow path, as does a cell with no direction.
  bool ends(int32_t c, int32_t r, int16_t code) const {
    return c == 0 || r == 0 || c == ncols_ - 1 || r == nrows_ - 1 || code < 1 || code > 8;
  }

  // The value of cell i (column c, row r), recorded on every cell of its
  // path down to the first one that already had it.
  Cell find(size_t i, int32_t c, int32_t r) const {
    const size_t from = i;
    const int32_t fromCol = c, fromRow = r;
    // Brent's cycle test: a loop of directions with no start cell on it
    // would otherwise be followed for ever.
    size_t tortoise = i, power = 1, lambda = 0;
    Cell found;
    for (;;) {
      if ((found = load(cells_[i])) != 0) break;
      const int16_t code = codes_[i];
      if (ends(c, r, code)) {
        found = kNoStart<Cell>;
        break;
      }
      c += kD8ColumnOffset[code];
      r += kD8RowOffset[code];
      i += static_cast<size_t>(step_[code]);
      if (i == tortoise) {
        found = kNoStart<Cell>;
        break;
      }
      if (++lambda == power) {
        tortoise = i;
        power *= 2;
        lambda = 0;
      }
    }
    i = from, c = fromCol, r = fromRow;
    while (load(cells_[i]) == 0) {
      store(cells_[i], found);
      const int16_t code = codes_[i];
      if (ends(c, r, code)) break;
      c += kD8ColumnOffset[code];
      r += kD8RowOffset[code];
      i += static_cast<size_t>(step_[code]);
    }
    return found;
  }

 private:
  const int16_t* codes_;
  Cell* cells_;
  int32_t ncols_, nrows_;
  ptrdiff_t step_[9] = {};
};

}  // namespace

template <class Cell>
void paintSubbasins(const Grid<int16_t>& flow, const LabelPlan& plan, Grid<Cell>& basinGrid, PaintSettings how,
                    const Context& ctx) {
  ctx.check();
  // The repaint rule leaves in each cell the number of the last fill whose
  // start cell lies on the cell's flow path. Numbers grow along the plan, so
  // that is the largest number on the path: found here for each distinct
  // start cell over the short chain of start cells below it, and given to
  // every cell through its nearest start cell, which the cells find
  // independently, in parallel.
  const GridGeometry& g = flow.geometry;
  assert(basinGrid.ncols() == g.ncols && basinGrid.nrows() == g.nrows);
  Cell* const cells = basinGrid.data();
  const int16_t* const codes = flow.data();
  const size_t n = g.cells();
  if (n == 0) return;

  // Start cells as basinfill takes them: interior, not coded -1.
  std::vector<size_t> startCell{0};   // by start number, from 1
  std::vector<int32_t> largest{0};    // of the fills at that cell
  for (const Fill& f : plan.fills) {
    if (f.col <= 0 || f.row <= 0 || f.col >= g.ncols - 1 || f.row >= g.nrows - 1) continue;
    const size_t i = g.index(f.col, f.row);
    if (codes[i] == -1) continue;
    if (cells[i] == 0) {
      cells[i] = static_cast<Cell>(startCell.size());
      startCell.push_back(i);
      largest.push_back(f.number);
    } else {
      int32_t& l = largest[static_cast<size_t>(cells[i])];
      l = std::max(l, f.number);
    }
  }
  if (startCell.size() == 1) {
    std::fill_n(cells, n, Cell{0});
    return;
  }

  const NearestStart<Cell> nearest(flow, cells);
  const size_t chunk = std::max<size_t>(how.chunkCells, 1);
  const size_t tasks = (n + chunk - 1) / chunk;
  const size_t threads = how.threads ? how.threads : ctx.threadCount();
  ct::onThreads(threads, tasks, [&](size_t t) {
    ctx.check();
    const size_t begin = t * chunk, end = std::min(n, begin + chunk);
    int32_t c = g.column(begin), r = g.row(begin);
    for (size_t i = begin; i < end; ++i) {
      if (load(cells[i]) == 0) nearest.find(i, c, r);
      if (++r == g.nrows) r = 0, ++c;
    }
  });

  // Each start cell's chain of start cells below it, which may end in a
  // loop: the largest number over the chain, loops first.
  const size_t starts = startCell.size();
  std::vector<size_t> below(starts, 0);  // 0: none
  for (size_t s = 1; s < starts; ++s) {
    const size_t i = startCell[s];
    const int16_t code = codes[i];
    if (code < 1 || code > 8) continue;
    const Cell v = cells[i + static_cast<size_t>(static_cast<ptrdiff_t>(kD8ColumnOffset[code]) * g.nrows +
                                              kD8RowOffset[code])];
    if (v != kNoStart<Cell>) below[s] = static_cast<size_t>(v);
  }
  enum : uint8_t { Open, OnChain, Done };
  std::vector<uint8_t> state(starts, Open);
  std::vector<int32_t> number(starts, 0);
  std::vector<size_t> chain;
  for (size_t s0 = 1; s0 < starts; ++s0) {
    chain.clear();
    size_t s = s0;
    while (s != 0 && state[s] == Open) {
      state[s] = OnChain;
      chain.push_back(s);
      s = below[s];
    }
    int32_t base = 0;
    if (s != 0 && state[s] == OnChain) {
      // A loop from s to the top of the chain: each of its cells drains
      // through all the others.
      const auto loop = std::find(chain.begin(), chain.end(), s);
      for (auto it = loop; it != chain.end(); ++it) base = std::max(base, largest[*it]);
      for (auto it = loop; it != chain.end(); ++it) number[*it] = base, state[*it] = Done;
      chain.erase(loop, chain.end());
    } else if (s != 0) {
      base = number[s];
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      base = std::max(base, largest[*it]);
      number[*it] = base;
      state[*it] = Done;
    }
  }

  ctx.check();
  ct::onThreads(threads, tasks, [&](size_t t) {
    const size_t begin = t * chunk, end = std::min(n, begin + chunk);
    for (size_t i = begin; i < end; ++i) {
      const Cell v = cells[i];
      cells[i] = v == kNoStart<Cell> ? Cell{0} : static_cast<Cell>(number[static_cast<size_t>(v)]);
    }
  });
}

template void basinfill<int16_t>(const Grid<int16_t>&, Grid<int16_t>&, int32_t, int32_t, int16_t, FillWork&);
template void basinfill<int32_t>(const Grid<int16_t>&, Grid<int32_t>&, int32_t, int32_t, int32_t, FillWork&);
template void paintSubbasins<int16_t>(const Grid<int16_t>&, const LabelPlan&, Grid<int16_t>&, PaintSettings,
                                             const Context&);
template void paintSubbasins<int32_t>(const Grid<int16_t>&, const LabelPlan&, Grid<int32_t>&, PaintSettings,
                                             const Context&);

}  // namespace ct::analysis
