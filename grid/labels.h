// Labelled areas of a grid (subbasins, watersheds) against the edge of the
// data, where an area may go on beyond what the grid holds.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid.h"

namespace ct {

// For labels 1 .. count of labels, whether any of its cells lies on the
// grid's outermost ring, beside (of the eight) a cell of flow without data
// (its no-data value, or below 0), or beside a ring cell whose D8 code
// drains into it (the labels leave the ring out, though water from beyond
// the grid may come through it). Index 0 is unused. Both grids have one
// geometry.
std::vector<bool> labelsAtEdge(const Grid<int32_t>& labels, int64_t count, const Grid<int16_t>& flow);

}  // namespace ct
