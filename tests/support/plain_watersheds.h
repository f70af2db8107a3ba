// The basins of many outlets as the rule reads, outlet by outlet: the
// reference for watersheds' one-pass labelling.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid.h"

namespace ct::test {

// Label k + 1 on the cells of outlets[k]'s basin, traced upstream from the
// outlet on its own: every cell with data whose D8 code points at a cell
// already in, never through another outlet's cell; 0 elsewhere. An outlet of
// -1 or on a cell without data (below 0 or the grid's no-data value) has no
// basin; of outlets on one cell the first has it.
std::vector<int32_t> plainWatersheds(const GridGeometry& g, const std::vector<int16_t>& p,
                                     const std::vector<int64_t>& outlets);

}  // namespace ct::test
