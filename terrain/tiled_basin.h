// The basin of one outlet tile by tile (basinOf and edgeCells of the whole
// grid): each tile follows its cells' D8 paths as far as its own cells
// reach, and the cells that other tiles drain into (its entries) are
// resolved once, from every tile's entries, into those whose paths reach
// the outlet. The exit-graph idea of the tiled D8 accumulation, for one
// bit a cell.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "grid/grid.h"
#include "terrain/tiles.h"

namespace ct::terrain {

// Where a tile cell's path goes: it reaches the outlet in the tile, ends in
// the tile (off the data, no code, a loop), or leaves it for the cell with
// that whole-grid index.
constexpr int64_t kReachesOutlet = -2;
constexpr int64_t kEndsHere = -1;

struct BasinTile {
  TileBox box;
  std::vector<int64_t> end;  // over the box, column-major
};
// p: the tile's D8 codes with a halo of one cell (HaloIndex), -1 beyond the
// grid and without data.
BasinTile basinTile(const GridGeometry& g, const TileBox& box, std::span<const int16_t> p, int64_t outlet);

// A tile cell that a cell of another tile drains into, and where its path
// goes from there.
struct BasinEntry {
  uint64_t cell = 0;
  int64_t end = kEndsHere;
};
static_assert(std::is_trivially_copyable_v<BasinEntry>);
std::vector<BasinEntry> basinEntries(const GridGeometry& g, const BasinTile& tile, std::span<const int16_t> p);

// Every tile's entries, in any order, into the entry cells whose paths
// reach the outlet, ascending.
std::vector<uint64_t> solveBasinEntries(std::span<const BasinEntry> entries);

// The tile's cells (over its box) in the basin, from the solve.
std::vector<uint8_t> basinMask(const BasinTile& tile, std::span<const uint64_t> reaching);
// edgeCells over the tile's cells.
int64_t basinEdgeCells(const GridGeometry& g, const BasinTile& tile, std::span<const int16_t> p,
                       std::span<const uint8_t> mask, int64_t outlet);

}  // namespace ct::terrain
