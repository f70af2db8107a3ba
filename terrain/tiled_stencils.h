// The stencils on one tile with its halo of one cell (tiles.h's
// HaloIndex layout), for the steps that run tile by tile: each gives the
// tile's cells exactly what the whole-grid step gives them. g is the whole
// grid's geometry (the lengths of the steps depend on its rows in latitude
// and longitude); the halo beyond the grid holds no data (NaN elevations,
// -1 codes), so that the grid's edge is an edge of the data, as there.
#pragma once

#include <cstdint>
#include <span>

#include "grid/grid.h"
#include "terrain/dinf.h"
#include "terrain/tiles.h"

namespace ct::terrain {

// flowDirections for the tile's cells of p; z with its halo from the
// neighbouring tiles. Flats keep code 0 until resolved across tiles.
void tileFlowDirections(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<int16_t> p);

// slopes for the tile's cells of s; z and p with their halos.
void tileSlopes(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<const int16_t> p,
                std::span<float> s);

// dinfFlow for the tile's cells of f, which it sizes to the halo layout
// (the halo as without data, for the neighbours' flow to be put in); z with
// its halo, p the tile's resolved D8 codes.
void tileDinfFlow(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<const int16_t> p,
                  DinfFlow& f);

// isEdgeOfData for the tile's cell (c, r), in the tile's columns and rows,
// from z with its halo.
bool tileEdgeOfData(const TileBox& box, std::span<const float> z, int32_t c, int32_t r);

}  // namespace ct::terrain
