// Breaching as its rule is written (terrain/breach.h), by relaxation
// until nothing moves: the reference for breachDepressions.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid.h"

namespace ct::test {

// z with the breach channels cut, every pit's key found by relaxing the
// whole square within length cells of it, the drains known by relaxation
// before each pit.
std::vector<float> plainBreach(const GridGeometry& g, std::vector<float> z, double depth, int32_t length);

}  // namespace ct::test
