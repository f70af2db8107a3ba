// Depression filling: Barnes, Lehman & Mulla 2014, "Priority-flood: An
// optimal depression-filling and watershed-labeling algorithm for digital
// elevation models" (Computers & Geosciences 62), by level or +epsilon; the
// level fill on tiles side by side after Barnes 2016, "Parallel
// priority-flood depression filling for trillion cell digital elevation
// models on desktops or clusters" (Computers & Geosciences 96).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"

namespace ct::terrain {

// Raises every cell that cannot drain to the edge of the data so that each
// cell has a strictly lower neighbour or lies on that edge (Epsilon), or to
// the level of its spill point, leaving flats level for resolveFlats (Level).
// Cells holding NaN have no data; cells next to them or on the grid's edge
// are the outlets. Level, whose result does not depend on the order of the
// flood, runs on several threads on a large grid; Epsilon on one.
enum class Fill { Epsilon, Level };
void fillDepressions(const GridGeometry& g, std::span<float> z, Fill fill = Fill::Epsilon,
                     const Context& ctx = defaultContext());

// The tiled level fill, exposed so that tests can force its tiles and threads:
// fillDepressions(g, z, Fill::Level) on blocks of tileColumns columns flooded
// side by side on up to threads threads; the result is the same for every
// tiling.
void fillLevelTiled(const GridGeometry& g, std::span<float> z, int32_t tileColumns, size_t threads,
                    const Context& ctx = defaultContext());

// Whether cell i = (c, r), with data, lies on the edge of the data: on the
// grid's outermost ring or beside a cell without data.
bool isEdgeOfData(const GridGeometry& g, std::span<const float> z, int32_t c, int32_t r, size_t i);

}  // namespace ct::terrain
