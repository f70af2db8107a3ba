// D8 accumulation by tiles through the perimeter links of Barnes 2017, and
// D-infinity accumulation by tiles in rounds of finished border areas.
#include "terrain/tiled_accumulation.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <unordered_map>

#include "terrain/routing.h"

namespace ct::terrain {

namespace {

// A cell that nothing drains into, apart from one whose count ran down to 0.
constexpr uint8_t kSource = 0xff;  // more than any count of upstream cells

// A tile's cells and halo placed in the whole grid.
struct TileFrame {
  const Tiling& tiling;
  TileBox box;
  HaloIndex at;

  TileFrame(const Tiling& t, size_t tile) : tiling(t), box(t.box(tile)), at{box} {}
  size_t local(int32_t c, int32_t r) const {
    return static_cast<size_t>(c) * static_cast<size_t>(box.nrows) + static_cast<size_t>(r);
  }
  bool inTile(int32_t c, int32_t r) const { return c >= 0 && r >= 0 && c < box.ncols && r < box.nrows; }
  bool onGrid(int32_t c, int32_t r) const {
    const int32_t gc = box.col0 + c, gr = box.row0 + r;
    return gc >= 0 && gr >= 0 && gc < tiling.ncols && gr < tiling.nrows;
  }
  uint64_t whole(int32_t c, int32_t r) const {
    return static_cast<uint64_t>(box.col0 + c) * static_cast<uint64_t>(tiling.nrows) +
           static_cast<uint64_t>(box.row0 + r);
  }
  // Local column and row of a whole-grid cell.
  void place(uint64_t cell, int32_t& c, int32_t& r) const {
    c = static_cast<int32_t>(cell / static_cast<uint64_t>(tiling.nrows)) - box.col0;
    r = static_cast<int32_t>(cell % static_cast<uint64_t>(tiling.nrows)) - box.row0;
  }
};

// The tile's D8 accumulation as the whole grid's accumulate makes it, each
// cell starting from its weight plus what other tiles send it and waiting
// also for those that never finish. Whole numbers: the order of the adds
// changes nothing.
template <class T, class Weight>
Cells<T> accumulateTile(const TileFrame& f, std::span<const int16_t> p, T none, Weight weight,
                        std::span<const D8Inflow> inflows) {
  const TileBox& b = f.box;
  assert(p.size() == f.at.cells());
  Cells<T> area(b.cells());
  std::vector<uint8_t> pending(b.cells(), 0);
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      const size_t i = f.local(c, r);
      const int code = p[f.at.at(c, r)];
      area[i] = code < 0 ? none : weight(b.row0 + r);
      if (code < 0) continue;
      for (int k = 1; k <= 8; ++k) {
        const int32_t nc = c + kD8ColumnOffset[k], nr = r + kD8RowOffset[k];
        if (f.inTile(nc, nr) && p[f.at.at(nc, nr)] == kD8Inflow[k]) ++pending[i];
      }
    }
  for (const D8Inflow& in : inflows) {
    int32_t c, r;
    f.place(in.cell, c, r);
    const size_t i = f.local(c, r);
    area[i] += static_cast<T>(in.area);
    pending[i] = static_cast<uint8_t>(pending[i] + in.waiting);
  }
  for (uint8_t& count : pending) count = count == 0 ? kSource : count;
  for (int32_t c0 = 0; c0 < b.ncols; ++c0)
    for (int32_t r0 = 0; r0 < b.nrows; ++r0) {
      if (pending[f.local(c0, r0)] != kSource || p[f.at.at(c0, r0)] < 0) continue;
      for (int32_t c = c0, r = r0;;) {
        const int code = p[f.at.at(c, r)];
        if (code < 1 || code > 8) break;
        const int32_t dc = c + kD8ColumnOffset[code], dr = r + kD8RowOffset[code];
        // Water that leaves the tile reaches the other tile by the solve.
        if (!f.inTile(dc, dr) || p[f.at.at(dc, dr)] < 0) break;
        const size_t down = f.local(dc, dr);
        area[down] += area[f.local(c, r)];
        if (--pending[down] != 0) break;
        c = dc;
        r = dr;
      }
    }
  return area;
}

// Where water entering at (c, r) leaves the tile: the whole-grid index of
// the last cell of its path in the tile when the next lies in another tile
// with data, else -1. exitOf memoizes over the tile's cells, so that paths
// that meet are walked once.
constexpr int64_t kUnknown = -2, kOnPath = -3;

int64_t exitFrom(const TileFrame& f, std::span<const int16_t> p, int32_t c, int32_t r, std::vector<int64_t>& exitOf,
                 std::vector<size_t>& path) {
  path.clear();
  int64_t result = -1;
  for (;;) {
    const size_t i = f.local(c, r);
    if (exitOf[i] != kUnknown) {
      // A cell of this very path again: a loop of codes, which never leaves.
      result = exitOf[i] == kOnPath ? -1 : exitOf[i];
      break;
    }
    exitOf[i] = kOnPath;
    path.push_back(i);
    const int code = p[f.at.at(c, r)];
    if (code < 1 || code > 8) break;
    const int32_t dc = c + kD8ColumnOffset[code], dr = r + kD8RowOffset[code];
    if (!f.onGrid(dc, dr) || p[f.at.at(dc, dr)] < 0) break;
    if (!f.inTile(dc, dr)) {
      result = static_cast<int64_t>(f.whole(c, r));
      break;
    }
    c = dc;
    r = dr;
  }
  for (size_t i : path) exitOf[i] = result;
  return result;
}

template <class T, class Weight>
D8TileSummary summarize(const TileFrame& f, std::span<const int16_t> p, T none, Weight weight) {
  const TileBox& b = f.box;
  const Cells<T> area = accumulateTile<T>(f, p, none, weight, {});
  D8TileSummary s;
  std::vector<int64_t> exitOf(b.cells(), kUnknown);
  std::vector<size_t> path;
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      // Only the outermost ring of the tile meets other tiles.
      if (c != 0 && r != 0 && c != b.ncols - 1 && r != b.nrows - 1) {
        r = b.nrows - 2;
        continue;
      }
      const int code = p[f.at.at(c, r)];
      if (code < 0) continue;
      if (code >= 1 && code <= 8) {
        const int32_t dc = c + kD8ColumnOffset[code], dr = r + kD8RowOffset[code];
        if (!f.inTile(dc, dr) && f.onGrid(dc, dr) && p[f.at.at(dc, dr)] >= 0)
          s.exits.push_back({f.whole(c, r), f.whole(dc, dr), static_cast<uint64_t>(area[f.local(c, r)])});
      }
      bool entry = false;
      for (int k = 1; k <= 8 && !entry; ++k) {
        const int32_t nc = c + kD8ColumnOffset[k], nr = r + kD8RowOffset[k];
        entry = !f.inTile(nc, nr) && f.onGrid(nc, nr) && p[f.at.at(nc, nr)] == kD8Inflow[k];
      }
      if (entry) s.entries.push_back({f.whole(c, r), exitFrom(f, p, c, r, exitOf, path)});
    }
  return s;
}

auto unitWeight(std::span<const uint64_t> rowUnits) {
  return [rowUnits](int32_t r) { return rowUnits[static_cast<size_t>(r)]; };
}

}  // namespace

D8TileSummary d8TileSummary(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                            std::span<const uint64_t> rowUnits) {
  const TileFrame f(tiling, tile);
  if (rowUnits.empty()) return summarize<int32_t>(f, codes, -1, [](int32_t) { return int32_t{1}; });
  return summarize<uint64_t>(f, codes, 0, unitWeight(rowUnits));
}

std::vector<std::vector<D8Inflow>> solveD8Tiles(const Tiling& tiling, std::span<const D8TileSummary> summaries) {
  // The graph of exits: an exit's water enters a cell of another tile and
  // leaves that tile by the entry's exit, whose area it adds to. Kahn's
  // order over it; exits on a loop through tiles are never reached.
  std::unordered_map<uint64_t, int64_t> exitOfEntry;
  std::unordered_map<uint64_t, uint32_t> node;
  std::vector<const D8Exit*> exits;
  for (const D8TileSummary& s : summaries) {
    for (const D8Entry& e : s.entries) exitOfEntry.emplace(e.cell, e.exit);
    for (const D8Exit& x : s.exits) {
      node.emplace(x.cell, static_cast<uint32_t>(exits.size()));
      exits.push_back(&x);
    }
  }
  constexpr uint32_t kNone = UINT32_MAX;
  const size_t n = exits.size();
  std::vector<uint32_t> next(n, kNone), waiting(n, 0);
  std::vector<uint64_t> area(n);
  for (size_t x = 0; x < n; ++x) {
    area[x] = exits[x]->area;
    const auto entry = exitOfEntry.find(exits[x]->target);
    if (entry == exitOfEntry.end() || entry->second < 0) continue;
    next[x] = node.at(static_cast<uint64_t>(entry->second));
    ++waiting[next[x]];
  }
  std::vector<uint32_t> open;
  std::vector<bool> done(n, false);
  for (size_t x = 0; x < n; ++x)
    if (waiting[x] == 0) open.push_back(static_cast<uint32_t>(x));
  while (!open.empty()) {
    const uint32_t x = open.back();
    open.pop_back();
    done[x] = true;
    if (next[x] == kNone) continue;
    area[next[x]] += area[x];
    if (--waiting[next[x]] == 0) open.push_back(next[x]);
  }
  // Each exit's finished area to the cell it drains into.
  std::vector<std::vector<D8Inflow>> in(tiling.count());
  std::unordered_map<uint64_t, size_t> slot;
  for (size_t x = 0; x < n; ++x) {
    const uint64_t target = exits[x]->target;
    const uint64_t column = target / static_cast<uint64_t>(tiling.nrows);
    const size_t t = tiling.tileOf(static_cast<int32_t>(column),
                                   static_cast<int32_t>(target - column * static_cast<uint64_t>(tiling.nrows)));
    auto [at, added] = slot.emplace(target, in[t].size());
    if (added) in[t].push_back({target, 0, 0, 0});
    D8Inflow& v = in[t][at->second];
    if (done[x])
      v.area += area[x];
    else
      ++v.waiting;
  }
  for (std::vector<D8Inflow>& v : in)
    std::sort(v.begin(), v.end(), [](const D8Inflow& a, const D8Inflow& b) { return a.cell < b.cell; });
  return in;
}

Cells<int32_t> d8TileArea(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                          std::span<const D8Inflow> inflows) {
  return accumulateTile<int32_t>(TileFrame(tiling, tile), codes, -1, [](int32_t) { return int32_t{1}; }, inflows);
}

Cells<uint64_t> d8TileUnits(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                            std::span<const uint64_t> rowUnits, std::span<const D8Inflow> inflows) {
  return accumulateTile<uint64_t>(TileFrame(tiling, tile), codes, 0, unitWeight(rowUnits), inflows);
}

// D-infinity.

namespace {

// f(c, r) for each cell (tile or halo) that cell (c, r) of the tile's halo
// sends a part of its water above 0 to, once each, as cellsThrough frees them.
template <class F>
void eachReceiver(const DinfFlow& flow, const HaloIndex& at, int32_t c, int32_t r, F f) {
  const size_t h = at.at(c, r);
  const int codes[2] = {flow.first[h], flow.second[h]};
  if (codes[0] <= 0) return;
  const unsigned sends = dinfSends(codes[0], codes[1], flow.share[h]);
  for (int q = 0; q < 2; ++q)
    if ((sends >> (codes[q] - 1) & 1u) && !(q == 1 && codes[1] == codes[0]))
      f(c + kD8ColumnOffset[codes[q]], r + kD8RowOffset[codes[q]]);
}

}  // namespace

DinfTileAccumulation::DinfTileAccumulation(const GridGeometry& g, const CellMetric& metric, const Tiling& tiling,
                                           size_t tile, DinfFlow flow)
    : g_(g), metric_(metric), tiling_(tiling), tile_(tile), at_{tiling.box(tile)}, flow_(std::move(flow)) {
  assert(flow_.first.size() == at_.cells() && flow_.second.size() == at_.cells() && flow_.share.size() == at_.cells());
}

double DinfTileAccumulation::weight(int32_t r) const {
  return metric_.geographic() ? metric_.area(at_.box.row0 + r) : 1;
}

std::vector<DinfBorderArea> DinfTileAccumulation::start() {
  const TileFrame f(tiling_, tile_);
  area_.assign(at_.cells(), 0);
  pending_.assign(f.box.cells(), 0);
  senders_.assign(f.box.cells(), 0);
  std::vector<uint32_t> ready;
  for (int32_t c = 0; c < f.box.ncols; ++c)
    for (int32_t r = 0; r < f.box.nrows; ++r) {
      const size_t h = at_.at(c, r);
      if (flow_.first[h] < 0) continue;
      area_[h] = weight(r);
      unsigned from = 0, count = 0;
      for (int k = 1; k <= 8; ++k) {
        const int32_t nc = c + kD8ColumnOffset[k], nr = r + kD8RowOffset[k];
        if (!f.onGrid(nc, nr)) continue;
        const size_t j = at_.at(nc, nr);
        const unsigned in = dinfSends(flow_.first[j], flow_.second[j], flow_.share[j]) >> (kD8Inflow[k] - 1) & 1u;
        from |= in << (k - 1);
        count += in;
      }
      const size_t i = f.local(c, r);
      senders_[i] = static_cast<uint8_t>(from);
      pending_[i] = from == 0 ? kSource : static_cast<uint8_t>(count);
      if (from == 0) ready.push_back(static_cast<uint32_t>(i));
    }
  std::vector<DinfBorderArea> out;
  walk(ready, out);
  return out;
}

std::vector<DinfBorderArea> DinfTileAccumulation::receive(std::span<const DinfBorderArea> areas) {
  const TileFrame f(tiling_, tile_);
  std::vector<uint32_t> ready;
  for (const DinfBorderArea& a : areas) {
    int32_t c, r;
    f.place(a.cell, c, r);
    assert(a.tile == tile_ && c >= -1 && r >= -1 && c <= f.box.ncols && r <= f.box.nrows);
    area_[at_.at(c, r)] = a.area;
    eachReceiver(flow_, at_, c, r, [&](int32_t dc, int32_t dr) {
      if (!f.inTile(dc, dr) || flow_.first[at_.at(dc, dr)] < 0) return;
      const size_t i = f.local(dc, dr);
      if (--pending_[i] == 0) ready.push_back(static_cast<uint32_t>(i));
    });
  }
  std::vector<DinfBorderArea> out;
  walk(ready, out);
  return out;
}

// Sums each ready cell as cellsThrough does, from its upstream neighbours in
// the order of their codes, and frees what it drains into; the finished
// areas of cells whose water reaches other tiles go out, one for each tile.
void DinfTileAccumulation::walk(std::vector<uint32_t>& ready, std::vector<DinfBorderArea>& out) {
  const TileFrame f(tiling_, tile_);
  const size_t rows = static_cast<size_t>(f.box.nrows);
  while (!ready.empty()) {
    const size_t i = ready.back();
    ready.pop_back();
    const int32_t c = static_cast<int32_t>(i / rows), r = static_cast<int32_t>(i % rows);
    double a = weight(r);
    for (unsigned from = senders_[i]; from != 0; from &= from - 1) {
      const int k = std::countr_zero(from) + 1;
      const size_t j = at_.at(c + kD8ColumnOffset[k], r + kD8RowOffset[k]);
      a += dinfPart(flow_.first[j], flow_.second[j], flow_.share[j], kD8Inflow[k]) * area_[j];
    }
    area_[at_.at(c, r)] = a;
    size_t sentTo = SIZE_MAX;
    eachReceiver(flow_, at_, c, r, [&](int32_t dc, int32_t dr) {
      if (!f.onGrid(dc, dr) || flow_.first[at_.at(dc, dr)] < 0) return;
      if (f.inTile(dc, dr)) {
        const size_t j = f.local(dc, dr);
        if (--pending_[j] == 0) ready.push_back(static_cast<uint32_t>(j));
        return;
      }
      const size_t t = tiling_.tileOf(f.box.col0 + dc, f.box.row0 + dr);
      if (t != sentTo) out.push_back({t, f.whole(c, r), a});
      sentTo = t;
    });
  }
}

std::vector<double> DinfTileAccumulation::cells() const {
  const TileFrame f(tiling_, tile_);
  std::vector<double> out(f.box.cells());
  for (int32_t c = 0; c < f.box.ncols; ++c)
    for (int32_t r = 0; r < f.box.nrows; ++r) out[f.local(c, r)] = area_[at_.at(c, r)];
  return out;
}

Cells<float> DinfTileAccumulation::specificArea() const {
  const TileFrame f(tiling_, tile_);
  Cells<float> out(f.box.cells());
  for (int32_t c = 0; c < f.box.ncols; ++c)
    for (int32_t r = 0; r < f.box.nrows; ++r)
      out[f.local(c, r)] = specificAreaOf(area_[at_.at(c, r)], metric_, g_, f.box.row0 + r);
  return out;
}

}  // namespace ct::terrain
