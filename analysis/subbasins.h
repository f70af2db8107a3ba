// Subbasins of the reaches of a channel network at a Strahler order
// threshold, painted on its D8 flow-direction grid: after the partition of
// Band (1986), "Topographic partition of watersheds with digital elevation
// models" (Water Resources Research 22), each reach's basin the cells that
// drain to its lowest cell. wenlode, netstats and netexport all label so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"
#include "network/network.h"

namespace ct::analysis {

// ---------------------------------------------------------------------------
// Reach selection: the walk from link 0 with the inclusive order test.

Subnetwork reachselect(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                       int32_t orderthresh, const std::string& linkFileName);

// ---------------------------------------------------------------------------
// Labelling.

// Cell of a point on the flow-direction grid (west edge bndbox[0], north
// edge bndbox[3]), floored in double; col and row are whole numbers, or not
// finite for a point far outside.
struct PointCell {
  double col;
  double row;
  bool inside;
};
PointCell pointCell(const GridGeometry& grid, const PointRecord& p);

struct GridCell {
  int32_t col;
  int32_t row;
};

// One fill of the labelling: paint from this cell with this number.
struct Fill {
  int32_t col;
  int32_t row;
  int32_t number;
};

// Where subbasin b (origins[b - 1]) comes from: the reach that took the
// number, the reach number the walk gave it, and the point its fill starts
// from (-1 when none was found).
struct BasinOrigin {
  int32_t reach;
  int64_t reachNumber;
  int32_t point;
};

struct LabelPlan {
  std::vector<Fill> fills;  // in the order the reach walk asks for them
  std::vector<BasinOrigin> origins;  // one per subbasin number
  int64_t basins = 0;        // basin counter at the end
  int64_t highestReach = 0;  // reach-number counter at the end
};

struct LabelInput {
  std::span<const LinkRecord> links;
  std::span<const PointRecord> points;
  const Subnetwork* reaches = nullptr;
  GridGeometry grid;  // of the flow-direction grid
  std::string linkFileName;   // named when a link or point number is outside the tables
  std::string coordFileName;
};

// The pre-order walk over reaches from reach 1, with the basin counter at 0
// and the reach-number counter at 2N - 1: start cells, both counters, and
// the messages (one line each) to the context's sink. Fills whose start cell
// is outside the grid are left out (the reach keeps its number and paints
// nothing).
LabelPlan labelReaches(const LabelInput& in, const Context& ctx = defaultContext());

// Paints from (col, row) with number every cell that drains to it, entering
// no cell that is already painted (non-zero), no cell of the outer ring and
// no start cell coded -1. basin is zero where nothing is painted yet.
// The work lists of basinfill, kept from one fill to the next.
struct FillWork {
  std::vector<GridCell> level, next;
};

template <class Cell>
void basinfill(const Grid<int16_t>& flow, Grid<Cell>& basin, int32_t col, int32_t row, Cell number, FillWork& work);

// How paintSubbasins shares its work; the defaults serve the program.
struct PaintSettings {
  size_t threads = 0;               // 0: the context's threads
  size_t chunkCells = size_t{1} << 16;  // cells per task
};

// Leaves in basin (all zero before) exactly what the fills of plan, run in
// order with each repainting everything above its start cell, would leave:
// the largest number of the start cells on each cell's flow path, found for
// every cell on its own, so that threads share the cells.
template <class Cell>
void paintSubbasins(const Grid<int16_t>& flow, const LabelPlan& plan, Grid<Cell>& basin, PaintSettings how = {},
                    const Context& ctx = defaultContext());

}  // namespace ct::analysis
