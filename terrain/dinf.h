// D-infinity flow: Tarboton 1997, "A new method for the determination of
// flow directions and upslope areas in grid digital elevation models" (Water
// Resources Research 33(2)): directions, slopes and specific catchment area.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"
#include "terrain/cells.h"

namespace ct::terrain {

// D-infinity flow of every cell: the share (1 - share) goes to the neighbour
// of D8 code first, share to the neighbour of code second. first is -1
// without data, 0 when the cell drains nowhere (a pit of an unfilled
// surface); a cell that drains off the grid or into a cell without data
// names that neighbour, and its water leaves the data.
struct DinfFlow {
  Cells<int8_t> first, second;
  Cells<float> share;
  Cells<float> slope;  // kNoData without data
};

// The steepest downward slope over the eight triangular facets around each
// cell and the flow split between the facet's two cells by angle. A facet
// counts only when both its cells have data. Where no facet descends (a flat,
// or the edge of the data), the cell takes its D8 code in p whole, with the
// D8 slope, or 0 when that code leaves the data.
DinfFlow dinfFlow(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                  const Context& ctx = defaultContext());

// D-infinity specific catchment area: the area draining through each cell,
// its own included, per unit of contour width (the cell size), so cells x
// cellsize in map units; kNoData without data. A cell's area in cells is 1
// plus, by the D8 codes of its neighbours in order, each upstream
// neighbour's part times its area, summed once all of them are known: the
// same sums whatever the threads.
Cells<float> dinfArea(const GridGeometry& g, const DinfFlow& f, Spread spread = {}, const Context& ctx = defaultContext());
// The same, freeing the flow before the result is made.
Cells<float> dinfArea(const GridGeometry& g, DinfFlow&& f, Spread spread = {}, const Context& ctx = defaultContext());
// The area before the scaling, in cells (square metres on a grid in latitude
// and longitude): at least a cell's on every cell with data, 0 without.
std::vector<double> dinfCells(const GridGeometry& g, const DinfFlow& f, Spread spread = {},
                              const Context& ctx = defaultContext());

// The slope of dinfFlow alone.
Cells<float> dinfSlope(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                       const Context& ctx = defaultContext());
// dinfArea(g, dinfFlow(g, z, p), spread) to the bit, the same sums in the
// same order, in far less memory: z and p are freed once the flow is packed
// into a byte and a float a cell, the counts take 4 bytes a cell, and the
// areas in double precision are held only while cells they reach are still
// to be summed (at most 8 bytes a cell more, and little along the walks).
Cells<float> dinfAreaOf(const GridGeometry& g, Cells<float>&& z, Cells<int16_t>&& p, Spread spread = {},
                        const Context& ctx = defaultContext());

}  // namespace ct::terrain
