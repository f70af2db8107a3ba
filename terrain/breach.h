// Hybrid breaching of depressions: Lindsay 2016, "Efficient hybrid
// breaching-filling of sinks" (Hydrological Processes 30). A least-cost
// channel is cut from each pit to lower ground within a maximum depth and
// length; what cannot be breached so is left to the level fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/context.h"
#include "grid/grid.h"

namespace ct::terrain {

struct BreachLimits {
  double depth = 10;     // the deepest cut at any cell, in elevation units
  int32_t length = 100;  // how far a channel may reach from its pit, in rows and columns
};

// Cuts breach channels into z (NaN: no data), level with their pits; the
// surface still needs fillDepressions(Level) and the flats their drainage.
//
// A cell drains when it lies on the edge of the data, has a lower
// neighbour, or has a neighbour of its own elevation that drains. The pits
// are the cells that do not drain, taken lowest first in the DEM (ties in
// column-major order); a pit that drains at its turn, after the channels
// cut before it, is passed over. From pit p, at its elevation zp then, a
// path moves among the eight neighbours with data, within length cells of
// p in rows and columns, into cells v whose cut d(v) = max(0, z(v) - zp) is
// at most depth, and ends at the first drain it meets: a cell below zp or
// on the edge of the data. Its key is its cost, the sum of its cuts added
// from p in order (in double precision), then its number of steps, then
// how many of them are diagonal, compared in that order; a cell's key is
// the least of the paths that reach it. The drain is the one of least key,
// the lowest cell index among equals; the path is traced back from it, each
// cell's predecessor being the first neighbour in D8 code order, other
// than a drain, whose key followed by the step gives this cell's key.
// Every cell of the path after p is lowered to zp. A pit with no drain in
// reach is left as it is.
void breachDepressions(const GridGeometry& g, std::span<float> z, BreachLimits limits = {},
                       const Context& ctx = defaultContext());

// The same with the pits searched batch pits at a time on threads threads;
// the result is the same for every split (batch 1: one after another).
void breachDepressionsSplit(const GridGeometry& g, std::span<float> z, BreachLimits limits, size_t threads,
                            size_t batch, const Context& ctx = defaultContext());

}  // namespace ct::terrain
