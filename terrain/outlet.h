// The outlet near a given point: the cell of largest area around it, so that
// a point read off a map a few cells beside the channel still lands on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "grid/grid.h"
#include "terrain/tiles.h"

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

// A cell put forward by one part of the grid (a tile) for a rule that takes
// the largest area, the first in column-major order among equals: the
// parts' candidates, combined in any order by better, give the rule's cell
// on the whole grid. key is the area compared (cells, or true area units).
struct OutletCandidate {
  uint64_t key = 0;
  int64_t index = -1;  // in the whole grid; -1: none
};
OutletCandidate better(const OutletCandidate& a, const OutletCandidate& b);

// snapOutlet's rule over the cells of box alone; ad8 holds the box's cells,
// column-major.
OutletCandidate snapCandidate(const GridGeometry& g, const TileBox& box, std::span<const int32_t> ad8, double x,
                              double y, double radius, bool ring = false);

}  // namespace ct::terrain
