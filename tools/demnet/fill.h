// The tiled level fill, exposed so that tests can force its tiles and threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/grid.h"

namespace ct::demnet {

// fillDepressions(g, z, Fill::Level) on blocks of tileColumns columns flooded
// side by side on up to threads threads; the result is the same for every
// tiling.
void fillLevelTiled(const GridGeometry& g, std::span<float> z, int32_t tileColumns, size_t threads);

}  // namespace ct::demnet
