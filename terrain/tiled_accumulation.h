// D8 and D-infinity accumulation tile by tile, equal to the whole grid's to
// the last bit. D8 after Barnes 2017, "Parallel non-divergent flow
// accumulation for trillion cell digital elevation models on desktops or
// clusters" (Environmental Modelling & Software 92): each tile accumulates
// with the water from other tiles left out and links the border cells that
// receive it to where it leaves; one solve over those links gives every
// tile its in-flows, and a second pass adds them. D-infinity divides water,
// so sums of parts would not round as the whole grid's do: there a tile
// sums a cell only once its upstream neighbours are finished, in the order
// of their codes, and the finished areas of border cells travel between
// tiles in rounds.
//
// Every call sees one tile: its cells with a halo of one cell (HaloIndex),
// and what the other tiles sent. The records that travel are plain structs,
// sent as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "grid/metric.h"
#include "terrain/cells.h"
#include "terrain/dinf.h"
#include "terrain/tiles.h"

namespace ct::terrain {

// D8. Codes are those of flowDirections over the tile's halo; halo cells
// beyond the whole grid are never read. The weight of a cell is 1 (the area
// in cells) or, with rowUnits (one a row of the whole grid, trueAreaUnits),
// its row's area in trueArea's units.

// A tile cell that drains into a cell with data of another tile, with its
// area from the tile's own cells.
struct D8Exit {
  uint64_t cell = 0, target = 0;  // whole-grid indices
  uint64_t area = 0;
};
// A tile cell that cells of other tiles drain into, and the exit its path
// leaves the tile by: -1 when the path ends in the tile (off the data, no
// code, or a loop of codes).
struct D8Entry {
  uint64_t cell = 0;
  int64_t exit = -1;
};
struct D8TileSummary {
  std::vector<D8Exit> exits;
  std::vector<D8Entry> entries;
};
// What a tile cell receives from other tiles: the finished areas of the
// cells that drain into it, and how many of them never finish (they lie on
// a loop of codes through tiles, which the whole grid never finishes either).
struct D8Inflow {
  uint64_t cell = 0;
  uint64_t area = 0;
  uint32_t waiting = 0;
  uint32_t unused = 0;  // no padding bytes left unset in what is sent
};
static_assert(std::is_trivially_copyable_v<D8Exit> && std::is_trivially_copyable_v<D8Entry> &&
              std::is_trivially_copyable_v<D8Inflow>);

D8TileSummary d8TileSummary(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                            std::span<const uint64_t> rowUnits = {});
// The in-flows of every tile from the summaries of all tiles (summaries[t]
// of tile t), each tile's sorted by cell.
std::vector<std::vector<D8Inflow>> solveD8Tiles(const Tiling& tiling, std::span<const D8TileSummary> summaries);
// The tile's cells of contributingArea (over its box, column-major), and of
// trueArea's units, from its in-flows as the solve gives them.
Cells<int32_t> d8TileArea(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                          std::span<const D8Inflow> inflows);
Cells<uint64_t> d8TileUnits(const Tiling& tiling, size_t tile, std::span<const int16_t> codes,
                            std::span<const uint64_t> rowUnits, std::span<const D8Inflow> inflows);

// D-infinity. The finished area (in cells, or square metres on a grid in
// latitude and longitude) of a cell whose water reaches tile `tile`.
struct DinfBorderArea {
  uint64_t tile = 0, cell = 0;
  double area = 0;
};
static_assert(std::is_trivially_copyable_v<DinfBorderArea>);

// One tile's D-infinity accumulation, held between the rounds: start()
// sums what needs no other tile, then receive() takes the areas other tiles
// finished and sums what they free. Each returns the areas this tile
// finished for others; once no tile has any to send, every cell holds the
// whole grid's value. The flow is dinfFlow's over the tile's halo (its
// slope unused; halo cells beyond the grid are never read). g and metric
// are the whole grid's and must outlive the object.
class DinfTileAccumulation {
 public:
  DinfTileAccumulation(const GridGeometry& g, const CellMetric& metric, const Tiling& tiling, size_t tile,
                       DinfFlow flow);
  std::vector<DinfBorderArea> start();
  std::vector<DinfBorderArea> receive(std::span<const DinfBorderArea> areas);
  // The tile's cells (over its box) of dinfCells and of dinfArea.
  std::vector<double> cells() const;
  Cells<float> specificArea() const;

 private:
  void walk(std::vector<uint32_t>& ready, std::vector<DinfBorderArea>& out);
  double weight(int32_t r) const;

  const GridGeometry& g_;
  const CellMetric& metric_;
  Tiling tiling_;
  size_t tile_;
  HaloIndex at_;
  DinfFlow flow_;
  std::vector<double> area_;  // over the halo: the tile's sums and the areas received
  std::vector<uint8_t> pending_, senders_;  // over the box
};

}  // namespace ct::terrain
