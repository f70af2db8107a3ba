/*
 * Follows D8 codes inside one tile until each path ends, meets the outlet or crosses into another
 * tile, then joins these partial answers across tiles. The ends from basinTile feed both
 * basinEntries and basinMask. solveBasinEntries needs the entries of all tiles at once, since a
 * path may cross several, and basinMask searches its sorted result. basinEdgeCells counts on that
 * mask.
 */
#include "terrain/tiled_basin.h"

#include <algorithm>
#include <unordered_map>

namespace ct::terrain {

namespace {

// For arrays over the box alone; p includes the halo and must be indexed through HaloIndex.
size_t inBox(const TileBox& b, int32_t c, int32_t r) {
  return static_cast<size_t>(c) * static_cast<size_t>(b.nrows) + static_cast<size_t>(r);
}

}  // namespace

// A walk stops at the first cell already known and gives its end to the whole path, so no cell is
// followed twice.
BasinTile basinTile(const GridGeometry& g, const TileBox& box, std::span<const int16_t> p, int64_t outlet) {
  const HaloIndex h{box};
  BasinTile tile{box, std::vector<int64_t>(box.cells(), kEndsHere)};
  enum : uint8_t { kUnknown, kOnPath, kKnown };
  std::vector<uint8_t> state(box.cells(), kUnknown);
  std::vector<size_t> path;
  for (int32_t c0 = 0; c0 < box.ncols; ++c0)
    for (int32_t r0 = 0; r0 < box.nrows; ++r0) {
      if (state[inBox(box, c0, r0)] != kUnknown) continue;
      int32_t c = c0, r = r0;
      int64_t end = kEndsHere;
      path.clear();
      for (;;) {
        const size_t k = inBox(box, c, r);
        if (state[k] == kOnPath) break;  // a loop of codes
        if (state[k] == kKnown) {
          end = tile.end[k];
          break;
        }
        // Tested before the code is read, so the path stops at the outlet whatever code it
        // carries.
        if (static_cast<int64_t>(g.index(box.col0 + c, box.row0 + r)) == outlet) {
          end = kReachesOutlet;
          path.push_back(k);
          break;
        }
        state[k] = kOnPath;
        path.push_back(k);
        const int code = p[h.at(c, r)];
        if (code < 1 || code > 8) break;
        const int32_t nc = c + kD8ColumnOffset[code], nr = r + kD8RowOffset[code];
        // Must come before the box test: past it, a neighbour outside the box is a real grid cell
        // and has an index.
        if (p[h.at(nc, nr)] < 0) break;  // off the data, or beyond the grid
        // With col0 = 100 and ncols = 50, nc = 50 is column 150 of the whole grid.
        if (nc < 0 || nr < 0 || nc >= box.ncols || nr >= box.nrows) {
          end = static_cast<int64_t>(g.index(box.col0 + nc, box.row0 + nr));
          break;
        }
        c = nc;
        r = nr;
      }
      for (const size_t k : path) {
        tile.end[k] = end;
        state[k] = kKnown;
      }
    }
  return tile;
}

std::vector<BasinEntry> basinEntries(const GridGeometry& g, const BasinTile& tile, std::span<const int16_t> p) {
  const TileBox& b = tile.box;
  const HaloIndex h{b};
  std::vector<BasinEntry> out;
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      if (c > 0 && r > 0 && c < b.ncols - 1 && r < b.nrows - 1) continue;
      bool entered = false;
      for (int k = 1; k <= 8 && !entered; ++k) {
        const int32_t nc = c + kD8ColumnOffset[k], nr = r + kD8RowOffset[k];
        const bool halo = nc < 0 || nr < 0 || nc >= b.ncols || nr >= b.nrows;
        entered = halo && p[h.at(nc, nr)] == kD8Inflow[k];
      }
      if (entered) out.push_back(BasinEntry{g.index(b.col0 + c, b.row0 + r), tile.end[inBox(b, c, r)]});
    }
  return out;
}

// Entries 10 to 25 and 25 to kReachesOutlet make the chain 10, 25, and both get 1; a later entry
// ending at 25 stops there.
std::vector<uint64_t> solveBasinEntries(std::span<const BasinEntry> entries) {
  std::unordered_map<uint64_t, int64_t> end;
  for (const BasinEntry& e : entries) end[e.cell] = e.end;
  // Resolved: 1 reaches, 0 does not; absent: not yet; 2 on the chain.
  std::unordered_map<uint64_t, uint8_t> known;
  std::vector<uint64_t> chain, out;
  for (const BasinEntry& e : entries) {
    chain.clear();
    uint64_t at = e.cell;
    uint8_t result = 0;
    for (;;) {
      const auto k = known.find(at);
      if (k != known.end()) {
        // A 2 can only be from this walk's own chain, as finished chains are overwritten with 0 or
        // 1.
        result = k->second == 1 ? 1 : 0;  // a loop through tiles never reaches
        break;
      }
      const auto next = end.find(at);
      // A cell without an entry counts as not reaching the outlet.
      if (next == end.end()) break;
      known[at] = 2;
      chain.push_back(at);
      if (next->second == kReachesOutlet) {
        result = 1;
        break;
      }
      if (next->second == kEndsHere) break;
      at = static_cast<uint64_t>(next->second);
    }
    for (const uint64_t c : chain) known[c] = result;
  }
  for (const auto& [cell, r] : known)
    if (r == 1) out.push_back(cell);
  // The map has no fixed order, and basinMask's binary search needs an ascending one.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> basinMask(const BasinTile& tile, std::span<const uint64_t> reaching) {
  std::vector<uint8_t> mask(tile.end.size(), 0);
  for (size_t k = 0; k < mask.size(); ++k) {
    const int64_t e = tile.end[k];
    // The sign test keeps kEndsHere from being cast to a huge index.
    mask[k] = e == kReachesOutlet || (e >= 0 && std::binary_search(reaching.begin(), reaching.end(),
                                                                   static_cast<uint64_t>(e)));
  }
  return mask;
}

int64_t basinEdgeCells(const GridGeometry& g, const BasinTile& tile, std::span<const int16_t> p,
                       std::span<const uint8_t> mask, int64_t outlet) {
  const TileBox& b = tile.box;
  const HaloIndex h{b};
  int64_t count = 0;
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) {
      if (!mask[inBox(b, c, r)] || static_cast<int64_t>(g.index(b.col0 + c, b.row0 + r)) == outlet) continue;
      bool edge = false;
      // Reads the halo too, so a tile's border does not itself count as an edge.
      for (int k = 1; k <= 8 && !edge; ++k) edge = p[h.at(c + kD8ColumnOffset[k], r + kD8RowOffset[k])] < 0;
      count += edge ? 1 : 0;
    }
  return count;
}

}  // namespace ct::terrain
