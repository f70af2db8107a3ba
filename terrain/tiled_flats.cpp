// Drainage over flats by tiles. Within a tile the sets of one elevation are
// labelled by union-find and both distances found breadth-first, as the
// whole-grid step finds them; across tiles the distances are relaxed round by
// round from the halos, which the tiles around fill from their sides, and the
// sets are joined by a union-find over the labels that meet at the borders.
// The distances are shortest paths over a flat's cells, so the fixed point
// of the relaxation is the whole grid's breadth-first result.
#include "terrain/tiled_flats.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace ct::terrain {

namespace {

using Around = std::array<int64_t, 9>;

// Cell (c, r) of a tile in the tile's own column-major layout, no halo.
size_t inTile(const TileBox& b, int32_t c, int32_t r) {
  return static_cast<size_t>(c) * static_cast<size_t>(b.nrows) + static_cast<size_t>(r);
}

// Halo-layout offsets of the eight neighbours by D8 code.
std::array<int64_t, 9> haloOffsets(const HaloIndex& h) {
  std::array<int64_t, 9> off{};
  for (int k = 1; k <= 8; ++k) off[k] = int64_t{kD8ColumnOffset[k]} * (h.box.nrows + 2) + kD8RowOffset[k];
  return off;
}

template <class T, class F>
std::vector<T> sidesOf(const TileBox& b, F at) {
  std::vector<T> s;
  s.reserve(2 * static_cast<size_t>(b.ncols + b.nrows));
  for (int32_t r = 0; r < b.nrows; ++r) s.push_back(at(0, r));
  for (int32_t r = 0; r < b.nrows; ++r) s.push_back(at(b.ncols - 1, r));
  for (int32_t c = 0; c < b.ncols; ++c) s.push_back(at(c, 0));
  for (int32_t c = 0; c < b.ncols; ++c) s.push_back(at(c, b.nrows - 1));
  return s;
}

// f(k, halo cell, index into the sides of the tile at k) for each halo cell
// that a tile around fills.
template <class F>
void eachHaloSource(const Tiling& tiling, size_t t, const HaloIndex& h, F f) {
  const Around around = tilesAround(tiling, t);
  const int32_t C = h.box.ncols, R = h.box.nrows;
  for (int k = 1; k <= 8; ++k) {
    if (around[k] < 0) continue;
    const TileBox nb = tiling.box(static_cast<size_t>(around[k]));
    const size_t east = static_cast<size_t>(nb.nrows), north = 2 * east,
                 south = north + static_cast<size_t>(nb.ncols), last = static_cast<size_t>(nb.ncols) - 1;
    switch (k) {
      case 1:
        for (int32_t r = 0; r < R; ++r) f(k, h.at(C, r), static_cast<size_t>(r));
        break;
      case 2: f(k, h.at(C, -1), south); break;
      case 3:
        for (int32_t c = 0; c < C; ++c) f(k, h.at(c, -1), south + static_cast<size_t>(c));
        break;
      case 4: f(k, h.at(-1, -1), south + last); break;
      case 5:
        for (int32_t r = 0; r < R; ++r) f(k, h.at(-1, r), east + static_cast<size_t>(r));
        break;
      case 6: f(k, h.at(-1, R), north + last); break;
      case 7:
        for (int32_t c = 0; c < C; ++c) f(k, h.at(c, R), north + static_cast<size_t>(c));
        break;
      default: f(k, h.at(C, R), north); break;
    }
  }
}

struct Seed {
  int32_t distance;
  uint32_t cell;
};

// Lowers the distance of the tile's flat cells to one more than the least
// of their neighbours of the same elevation, from the seeds (cells whose
// distance was just set), taken in order of distance so that each cell is
// settled at its least. The halo is never lowered: it is the tiles around's.
// True when a cell on the tile's sides was lowered.
bool relax(const HaloIndex& h, std::span<const float> z, std::span<const int16_t> p, std::vector<int32_t>& value,
           std::vector<Seed>& seeds) {
  std::sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.cell < b.cell);
  });
  const int32_t S = h.box.nrows + 2, C = h.box.ncols, R = h.box.nrows;
  std::vector<uint32_t> frontier, next;
  size_t s = 0;
  int32_t d = 0;
  bool sides = false;
  for (;;) {
    if (frontier.empty()) {
      // A seed lowered since by another is stale: it was carried on then.
      while (s < seeds.size() && value[seeds[s].cell] != seeds[s].distance) ++s;
      if (s == seeds.size()) break;
      d = seeds[s].distance;
    }
    for (; s < seeds.size() && seeds[s].distance <= d; ++s)
      if (seeds[s].distance == d && value[seeds[s].cell] == d) frontier.push_back(seeds[s].cell);
    next.clear();
    for (const uint32_t i : frontier) {
      const int32_t hc = static_cast<int32_t>(i) / S, hr = static_cast<int32_t>(i) % S;
      const float e = z[i];
      for (int k = 1; k <= 8; ++k) {
        const int32_t nc = hc + kD8ColumnOffset[k], nr = hr + kD8RowOffset[k];
        if (nc < 1 || nc > C || nr < 1 || nr > R) continue;
        const size_t n = static_cast<size_t>(nc) * static_cast<size_t>(S) + static_cast<size_t>(nr);
        if (p[n] != 0 || z[n] != e || value[n] <= d + 1) continue;
        value[n] = d + 1;
        next.push_back(static_cast<uint32_t>(n));
        sides |= nc == 1 || nc == C || nr == 1 || nr == R;
      }
    }
    frontier.swap(next);
    ++d;
  }
  seeds.clear();
  return sides;
}

// The largest away distance of each set within the tile, 0 for none.
std::vector<int32_t> localHighest(const FlatTile& tile, std::span<const int16_t> p) {
  std::vector<int32_t> highest(tile.label.size(), 0);
  const TileBox& b = tile.halo.box;
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      const uint32_t s = tile.set[inTile(b, c, r)];
      const size_t i = tile.halo.at(c, r);
      if (s != FlatTile::kNoSet && p[i] == 0 && tile.away[i] != FlatTile::kFar)
        highest[s] = std::max(highest[s], tile.away[i]);
    }
  return highest;
}

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// The larger root below the smaller, so that a parent never follows its child.
void unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
  a = findRoot(parent, a);
  b = findRoot(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

template <class T>
std::vector<T> withHalo(const GridGeometry& g, const HaloIndex& h, std::span<const T> whole, T none) {
  std::vector<T> v(h.cells(), none);
  for (int32_t c = -1; c <= h.box.ncols; ++c)
    for (int32_t r = -1; r <= h.box.nrows; ++r) {
      const int32_t gc = h.box.col0 + c, gr = h.box.row0 + r;
      if (gc >= 0 && gr >= 0 && gc < g.ncols && gr < g.nrows) v[h.at(c, r)] = whole[g.index(gc, gr)];
    }
  return v;
}

template <class T>
AroundSides<T> aroundOf(const Tiling& tiling, size_t t, const std::vector<std::vector<T>>& sides) {
  AroundSides<T> a;
  const Around around = tilesAround(tiling, t);
  for (int k = 1; k <= 8; ++k)
    if (around[k] >= 0) a[k] = sides[static_cast<size_t>(around[k])];
  return a;
}

}  // namespace

std::array<int64_t, 9> tilesAround(const Tiling& tiling, size_t t) {
  std::array<int64_t, 9> around;
  around.fill(-1);
  const int64_t down = tiling.down(), across = tiling.across();
  const int64_t tc = static_cast<int64_t>(t) / down, tr = static_cast<int64_t>(t) % down;
  for (int k = 1; k <= 8; ++k) {
    const int64_t c = tc + kD8ColumnOffset[k], r = tr + kD8RowOffset[k];
    if (c >= 0 && r >= 0 && c < across && r < down) around[k] = c * down + r;
  }
  return around;
}

FlatTile beginFlats(const Tiling& tiling, size_t t, std::span<const float> z, std::span<const int16_t> p) {
  FlatTile tile;
  tile.tiling = tiling;
  tile.tile = t;
  tile.halo.box = tiling.box(t);
  const HaloIndex& h = tile.halo;
  const int32_t C = h.box.ncols, R = h.box.nrows;
  assert(z.size() == h.cells() && p.size() == h.cells());
  const std::array<int64_t, 9> off = haloOffsets(h);
  auto at = [&](size_t i, int k) { return static_cast<size_t>(static_cast<int64_t>(i) + off[k]); };

  // The sets of one elevation: a cell is joined to the neighbours scanned
  // before it; one without a neighbour of its elevation, in the tile or its
  // halo, is in no set, which spares a label for most cells of a slope.
  std::vector<uint32_t>& set = tile.set;
  set.assign(h.box.cells(), FlatTile::kNoSet);
  for (int32_t c = 0; c < C; ++c)
    for (int32_t r = 0; r < R; ++r) {
      const uint32_t li = static_cast<uint32_t>(c * R + r);
      const size_t i = h.at(c, r);
      const float e = z[i];
      if (std::isnan(e)) continue;
      bool level = false;
      for (int k = 1; k <= 8; ++k) level |= z[at(i, k)] == e;
      if (!level) continue;
      set[li] = li;
      auto join = [&](int k, uint32_t j) {
        if (z[at(i, k)] == e) unite(set, li, j);
      };
      if (r > 0) join(3, li - 1);
      if (c > 0) {
        join(5, li - static_cast<uint32_t>(R));
        if (r > 0) join(4, li - static_cast<uint32_t>(R) - 1);
        if (r + 1 < R) join(6, li - static_cast<uint32_t>(R) + 1);
      }
    }
  // Roots come first in their sets, so one pass in order numbers the sets:
  // each cell before this one already holds its set's number.
  const uint64_t wholeRows = static_cast<uint64_t>(tiling.nrows);
  for (uint32_t li = 0; li < set.size(); ++li) {
    const uint32_t up = set[li];
    if (up == FlatTile::kNoSet) continue;
    if (up != li) {
      set[li] = set[up];
      continue;
    }
    set[li] = static_cast<uint32_t>(tile.label.size());
    const uint64_t c = static_cast<uint64_t>(h.box.col0) + li / static_cast<uint32_t>(R);
    tile.label.push_back(c * wholeRows + static_cast<uint64_t>(h.box.row0) + li % static_cast<uint32_t>(R));
  }
  tile.crosses.assign(tile.label.size(), 0);
  for (int32_t c = 0; c < C; ++c)
    for (int32_t r = 0; r < R; ++r) {
      if (c > 0 && r > 0 && c + 1 < C && r + 1 < R) r = R - 1;  // the outermost cells alone
      const uint32_t s = set[inTile(h.box, c, r)];
      if (s == FlatTile::kNoSet) continue;
      const size_t i = h.at(c, r);
      for (int k = 1; k <= 8; ++k) {
        const int32_t nc = c + kD8ColumnOffset[k], nr = r + kD8RowOffset[k];
        if ((nc < 0 || nr < 0 || nc >= C || nr >= R) && z[at(i, k)] == z[i]) tile.crosses[s] = 1;
      }
    }

  // Both distances from the tile's own sources: the flat cells beside a
  // draining one of their elevation at 2 towards (the draining one being at
  // 1), those beside higher ground at 1 away.
  tile.towards.assign(h.cells(), FlatTile::kFar);
  tile.away.assign(h.cells(), FlatTile::kFar);
  std::vector<Seed> towardsSeeds, awaySeeds;
  for (int32_t c = 0; c < C; ++c)
    for (int32_t r = 0; r < R; ++r) {
      const size_t i = h.at(c, r);
      if (p[i] != 0) continue;
      bool low = false, high = false;
      for (int k = 1; k <= 8; ++k) {
        const size_t n = at(i, k);
        low |= z[n] == z[i] && p[n] > 0;
        high |= z[n] > z[i];
      }
      if (low) {
        tile.towards[i] = 2;
        towardsSeeds.push_back({2, static_cast<uint32_t>(i)});
      }
      if (high) {
        tile.away[i] = 1;
        awaySeeds.push_back({1, static_cast<uint32_t>(i)});
      }
    }
  relax(h, z, p, tile.towards, towardsSeeds);
  relax(h, z, p, tile.away, awaySeeds);
  return tile;
}

std::vector<uint64_t> flatLabelSides(const FlatTile& tile) {
  return sidesOf<uint64_t>(tile.halo.box, [&](int32_t c, int32_t r) {
    const uint32_t s = tile.set[inTile(tile.halo.box, c, r)];
    return s == FlatTile::kNoSet ? FlatTile::kNoLabel : tile.label[s];
  });
}

std::vector<int32_t> flatDistanceSides(const FlatTile& tile) {
  auto of = [&](const std::vector<int32_t>& value) {
    return sidesOf<int32_t>(tile.halo.box, [&](int32_t c, int32_t r) { return value[tile.halo.at(c, r)]; });
  };
  std::vector<int32_t> s = of(tile.towards);
  const std::vector<int32_t> away = of(tile.away);
  s.insert(s.end(), away.begin(), away.end());
  return s;
}

bool relaxFlats(FlatTile& tile, std::span<const float> z, std::span<const int16_t> p,
                const AroundSides<int32_t>& around) {
  std::vector<Seed> towardsSeeds, awaySeeds;
  eachHaloSource(tile.tiling, tile.tile, tile.halo, [&](int k, size_t i, size_t at) {
    if (p[i] != 0 || around[k].empty()) return;
    const size_t half = around[k].size() / 2;
    assert(at < half);
    auto take = [&](std::vector<int32_t>& value, int32_t v, std::vector<Seed>& seeds) {
      if (v >= value[i]) return;
      value[i] = v;
      seeds.push_back({v, static_cast<uint32_t>(i)});
    };
    take(tile.towards, around[k][at], towardsSeeds);
    take(tile.away, around[k][half + at], awaySeeds);
  });
  const bool towards = relax(tile.halo, z, p, tile.towards, towardsSeeds);
  return relax(tile.halo, z, p, tile.away, awaySeeds) || towards;
}

FlatSummary summariseFlats(const FlatTile& tile, std::span<const float> z, std::span<const int16_t> p,
                           const AroundSides<uint64_t>& aroundLabels) {
  FlatSummary summary;
  const std::vector<int32_t> highest = localHighest(tile, p);
  for (size_t s = 0; s < tile.label.size(); ++s)
    if (tile.crosses[s]) {
      summary.labels.push_back(tile.label[s]);
      summary.highest.push_back(highest[s]);
    }
  const int32_t S = tile.halo.box.nrows + 2, C = tile.halo.box.ncols, R = tile.halo.box.nrows;
  std::vector<std::pair<uint64_t, uint64_t>> links;
  eachHaloSource(tile.tiling, tile.tile, tile.halo, [&](int k, size_t i, size_t at) {
    const uint64_t other = aroundLabels[k][at];
    if (other == FlatTile::kNoLabel) return;
    const int32_t hc = static_cast<int32_t>(i) / S, hr = static_cast<int32_t>(i) % S;
    for (int m = 1; m <= 8; ++m) {
      const int32_t nc = hc + kD8ColumnOffset[m], nr = hr + kD8RowOffset[m];
      if (nc < 1 || nc > C || nr < 1 || nr > R) continue;
      const size_t n = static_cast<size_t>(nc) * static_cast<size_t>(S) + static_cast<size_t>(nr);
      const uint32_t s = tile.set[inTile(tile.halo.box, nc - 1, nr - 1)];
      if (z[n] == z[i] && s != FlatTile::kNoSet) links.emplace_back(tile.label[s], other);
    }
  });
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  for (const auto& [mine, theirs] : links) {
    summary.links.push_back(mine);
    summary.links.push_back(theirs);
  }
  return summary;
}

FlatHighest solveFlatHighest(std::span<const FlatSummary> summaries) {
  FlatHighest solved;
  std::vector<uint64_t>& labels = solved.labels;
  for (const FlatSummary& s : summaries) {
    labels.insert(labels.end(), s.labels.begin(), s.labels.end());
    labels.insert(labels.end(), s.links.begin(), s.links.end());
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  auto number = [&](uint64_t label) {
    return static_cast<uint32_t>(std::lower_bound(labels.begin(), labels.end(), label) - labels.begin());
  };
  std::vector<uint32_t> parent(labels.size());
  for (uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (const FlatSummary& s : summaries)
    for (size_t j = 0; j + 1 < s.links.size(); j += 2) unite(parent, number(s.links[j]), number(s.links[j + 1]));
  std::vector<int32_t> atRoot(labels.size(), 0);
  for (const FlatSummary& s : summaries)
    for (size_t j = 0; j < s.labels.size(); ++j) {
      int32_t& h = atRoot[findRoot(parent, number(s.labels[j]))];
      h = std::max(h, s.highest[j]);
    }
  solved.highest.resize(labels.size());
  for (uint32_t i = 0; i < labels.size(); ++i) solved.highest[i] = atRoot[findRoot(parent, i)];
  return solved;
}

FlatHighest solvedFor(const FlatHighest& solved, const FlatSummary& summary) {
  FlatHighest part;
  for (const uint64_t label : summary.labels) {
    const auto it = std::lower_bound(solved.labels.begin(), solved.labels.end(), label);
    if (it == solved.labels.end() || *it != label) continue;
    part.labels.push_back(label);
    part.highest.push_back(solved.highest[static_cast<size_t>(it - solved.labels.begin())]);
  }
  return part;
}

void codeFlats(const FlatTile& tile, std::span<const float> z, std::span<int16_t> p, const FlatHighest& solved,
               std::span<int32_t> mask) {
  std::vector<int32_t> highest = localHighest(tile, p);
  for (size_t s = 0; s < tile.label.size(); ++s) {
    if (!tile.crosses[s]) continue;
    const auto it = std::lower_bound(solved.labels.begin(), solved.labels.end(), tile.label[s]);
    if (it != solved.labels.end() && *it == tile.label[s])
      highest[s] = solved.highest[static_cast<size_t>(it - solved.labels.begin())];
  }
  // The combined gradient of drainFlats: 2 on the draining cells at a flat's
  // rim, 2 towards + (highest away - away) on its cells, the away term
  // dropped where no higher ground is reached.
  auto gradient = [&](size_t i, int32_t high) {
    if (p[i] > 0) return int32_t{2};
    return 2 * tile.towards[i] + (tile.away[i] != FlatTile::kFar ? high - tile.away[i] : 0);
  };
  const std::array<int64_t, 9> off = haloOffsets(tile.halo);
  const TileBox& b = tile.halo.box;
  // Written once all are chosen: a code set early would make a flat cell
  // look like a draining one to its neighbours.
  std::vector<std::pair<size_t, int16_t>> codes;
  std::fill(mask.begin(), mask.end(), 0);
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      const size_t i = tile.halo.at(c, r), li = inTile(b, c, r);
      if (p[i] > 0 && !mask.empty()) {
        // A draining cell beside a flat cell of its elevation: a low edge.
        bool low = false;
        for (int k = 1; k <= 8; ++k) {
          const size_t n = static_cast<size_t>(static_cast<int64_t>(i) + off[k]);
          low |= z[n] == z[i] && p[n] == 0;
        }
        if (low) mask[li] = 2;
      }
      if (p[i] != 0 || tile.towards[i] == FlatTile::kFar) continue;
      const int32_t high = highest[tile.set[li]];
      int32_t lowest = gradient(i, high);
      if (!mask.empty()) mask[li] = lowest;
      int best = 0;
      for (int k = 1; k <= 8; ++k) {
        const size_t n = static_cast<size_t>(static_cast<int64_t>(i) + off[k]);
        if (z[n] != z[i]) continue;
        const int32_t m = gradient(n, high);
        if (m < lowest) {
          lowest = m;
          best = k;
        }
      }
      assert(best != 0);
      codes.emplace_back(i, static_cast<int16_t>(best));
    }
  for (const auto& [i, code] : codes) p[i] = code;
}

namespace {

TiledFlats byTiles(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, const Tiling& tiling,
                   bool withMask) {
  assert(tiling.ncols == g.ncols && tiling.nrows == g.nrows);
  TiledFlats result;
  if (withMask) result.mask.assign(g.cells(), 0);
  const size_t count = tiling.count();
  std::vector<std::vector<float>> zs(count);
  std::vector<std::vector<int16_t>> ps(count);
  std::vector<FlatTile> tiles(count);
  std::vector<std::vector<uint64_t>> labelSides(count);
  for (size_t t = 0; t < count; ++t) {
    const HaloIndex h{tiling.box(t)};
    zs[t] = withHalo<float>(g, h, z, std::numeric_limits<float>::quiet_NaN());
    ps[t] = withHalo<int16_t>(g, h, p, -1);
    tiles[t] = beginFlats(tiling, t, zs[t], ps[t]);
    if (withMask) labelSides[t] = flatLabelSides(tiles[t]);
  }
  // Only the tiles beside one whose sides changed have anything to take.
  std::vector<std::vector<int32_t>> sides(count);
  std::vector<uint8_t> changed(count, 1), stirred(count);
  for (bool any = true; any; ++result.rounds) {
    for (size_t t = 0; t < count; ++t)
      if (changed[t]) sides[t] = flatDistanceSides(tiles[t]);
    std::fill(stirred.begin(), stirred.end(), 0);
    for (size_t t = 0; t < count; ++t) {
      const Around around = tilesAround(tiling, t);
      for (int k = 1; k <= 8; ++k) stirred[t] |= around[k] >= 0 && changed[static_cast<size_t>(around[k])];
    }
    any = false;
    for (size_t t = 0; t < count; ++t) {
      changed[t] = stirred[t] && relaxFlats(tiles[t], zs[t], ps[t], aroundOf(tiling, t, sides));
      any |= changed[t] != 0;
    }
  }
  std::vector<FlatSummary> summaries(count);
  if (withMask)
    for (size_t t = 0; t < count; ++t)
      summaries[t] = summariseFlats(tiles[t], zs[t], ps[t], aroundOf(tiling, t, labelSides));
  const FlatHighest solved = solveFlatHighest(summaries);
  std::vector<int32_t> mask;
  for (size_t t = 0; t < count; ++t) {
    const TileBox& b = tiles[t].halo.box;
    mask.resize(withMask ? b.cells() : 0);
    codeFlats(tiles[t], zs[t], ps[t], solvedFor(solved, summaries[t]), mask);
    for (int32_t c = 0; c < b.ncols; ++c)
      for (int32_t r = 0; r < b.nrows; ++r) {
        const size_t i = g.index(b.col0 + c, b.row0 + r);
        p[i] = ps[t][tiles[t].halo.at(c, r)];
        if (withMask) result.mask[i] = mask[inTile(b, c, r)];
      }
  }
  return result;
}

}  // namespace

TiledFlats resolveFlatsByTiles(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                               const Tiling& tiling) {
  return byTiles(g, z, p, tiling, true);
}

size_t drainFlatsByTiles(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                         const Tiling& tiling) {
  return byTiles(g, z, p, tiling, false).rounds;
}

}  // namespace ct::terrain
