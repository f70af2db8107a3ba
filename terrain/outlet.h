// The outlet near a given point: the cell of largest area around it, so that
// a point read off a map a few cells beside the channel still lands on it.
#pragma once

#include <cstdint>
#include <span>

#include "grid/grid.h"

namespace ct::terrain {

// The cell holding the point (x, y) in map units (a point on a cell's west
// or north edge lies in it), or -1 outside the grid.
int64_t pointCell(const GridGeometry& g, double x, double y);

// The cell with the largest D8 area among the cells with data off the grid's
// outermost ring (or on it too, with ring) whose centres lie within radius
// cells of the centre of the cell holding the point (x, y) in map units; the
// first in column-major order among equals. -1 when the point lies outside
// the grid or no cell qualifies.
int64_t snapOutlet(const GridGeometry& g, std::span<const int32_t> ad8, double x, double y, double radius,
                   bool ring = false);

}  // namespace ct::terrain
