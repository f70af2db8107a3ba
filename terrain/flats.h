// Drainage over flats: Barnes, Lehman & Mulla 2014, "An efficient assignment
// of drainage direction over flat surfaces in raster digital elevation
// models" (Computers & Geosciences 62).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"

namespace ct::terrain {

// Gives every cell of a drainable flat a D8 code towards lower terrain and
// away from higher terrain. z is a depression-free surface whose flats are
// level (not raised by an epsilon) and p its flowDirections, 0 on the flats.
// Each 0 code inside a flat that touches a cell of the same elevation that
// drains is replaced; a 0 code elsewhere (a pit of an unfilled surface) stays.
// Returns the flat mask, the combined gradient 2 * towards + (highest away -
// away) of flat cells, 2 on the draining cells at their rim, 0 elsewhere.
std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                                  const Context& ctx = defaultContext());
// The same on the given threads, the flats labelled in blocks of the given
// number of columns; the result does not depend on either. The default takes
// one thread on a small grid, and blocks of 64 columns.
struct FlatSplit {
  size_t threads = 1;
  int32_t block = 64;
};
FlatSplit flatSplit(const GridGeometry& g, const Context& ctx = defaultContext());
std::vector<int32_t> resolveFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                                  FlatSplit split, const Context& ctx = defaultContext());
// The codes alone, the mask dropped.
void drainFlats(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p, FlatSplit split,
                const Context& ctx = defaultContext());

}  // namespace ct::terrain
