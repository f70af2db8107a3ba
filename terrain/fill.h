// The tiled level fill, exposed so that tests can force its tiles and threads,
// and the outlets every fill floods from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace ct::terrain {

// fillDepressions(g, z, Fill::Level) on blocks of tileColumns columns flooded
// side by side on up to threads threads; the result is the same for every
// tiling.
void fillLevelTiled(const GridGeometry& g, std::span<float> z, int32_t tileColumns, size_t threads);

// Whether cell i = (c, r), with data, lies on the edge of the data: on the
// grid's outermost ring or beside a cell without data.
bool isEdgeOfData(const GridGeometry& g, std::span<const float> z, int32_t c, int32_t r, size_t i);

}  // namespace ct::terrain
