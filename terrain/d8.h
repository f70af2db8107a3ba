// D8 routing: O'Callaghan & Mark 1984, "The extraction of drainage networks
// from digital elevation data" (Computer Vision, Graphics, and Image
// Processing 28). Directions, contributing areas (in cells, or true areas on
// a grid in latitude and longitude), slopes, basins and their edge cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"
#include "terrain/cells.h"

namespace ct::terrain {

// Steepest-descent D8 codes on a filled surface (ties: the lowest code); a
// cell without a lower neighbour points out of the grid or into a no-data
// cell, a cardinal move first; no-data cells get -1. Only an unfilled
// surface has cells with neither, which get 0.
std::vector<int16_t> flowDirections(const GridGeometry& g, std::span<const float> z,
                                    const Context& ctx = defaultContext());
// The same into p, every cell set on the threads, so that a grid left unset
// (Cells) is never cleared by one.
void flowDirections(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                    const Context& ctx = defaultContext());

// The cell that cell i drains into, or -1 when it drains out of the data
// (off the grid, into a no-data cell) or has no direction.
int64_t downstream(const GridGeometry& g, std::span<const int16_t> p, size_t i);
int64_t downstreamAt(const GridGeometry& g, std::span<const int16_t> p, int32_t c, int32_t r);

// D8 contributing area in cells, the cell itself included; -1 without data.
Cells<int32_t> contributingArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread = {},
                                const Context& ctx = defaultContext());

// The D8 contributing area in square metres of a grid in latitude and
// longitude (each cell's own area on the ellipsoid, by row), in whole units
// of unit square metres so that the sums are the same whatever the threads;
// 0 without data.
struct TrueArea {
  Cells<uint64_t> units;
  double unit = 0;
  double at(size_t i) const { return static_cast<double>(units[i]) * unit; }
};
TrueArea trueArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread = {},
                  const Context& ctx = defaultContext());
// Each row's cell area in those units, largestArea / 2^31 square metres
// (at least 1), and the unit.
struct AreaUnits {
  std::vector<uint64_t> perRow;
  double unit = 0;
};
AreaUnits trueAreaUnits(const GridGeometry& g);

// The cells whose D8 flow path reaches the cell outlet, the outlet included.
std::vector<bool> basinOf(const GridGeometry& g, std::span<const int16_t> p, size_t outlet);

// The cells of a basin, other than its outlet, on the grid's outermost ring
// or beside a cell without data (of the eight): where the basin may go on
// beyond what the DEM holds. None: the basin is whole.
int64_t edgeCells(const GridGeometry& g, std::span<const int16_t> p, const std::vector<bool>& basin, size_t outlet);

// Drop over distance to the downstream cell; 0 for cells that drain out of the
// data (no drop can be measured there); -1 without data.
Cells<float> slopes(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                    const Context& ctx = defaultContext());

}  // namespace ct::terrain
