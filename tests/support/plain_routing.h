// demnet's routing rules as they are written, by relaxation until nothing
// moves: the references for the level fill, the flat resolution and the
// D-infinity area.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/routing.h"

namespace ct::test {

// The level water would stand at: for each cell the least, over paths to the
// edge of the data, of the highest cell on the path. NaN stays NaN.
std::vector<float> plainLevelFill(const GridGeometry& g, const std::vector<float>& z);

// The flat mask of resolveFlats from its definition: on each connected set
// of cells of one elevation that holds a draining cell beside a flat cell,
// towards = 1 + steps to the nearest such draining cell, away = 1 + steps
// from the nearest flat cell beside higher ground (0 if none is reached),
// both through flat cells; mask = 2 towards + (largest away of the set -
// away), or 2 towards without away. p is left as given.
std::vector<int32_t> plainFlatMask(const GridGeometry& g, const std::vector<float>& z,
                                   const std::vector<int16_t>& p);

// p with each flat cell of a mask set turned to the lowest code of the
// neighbours of its set with the least mask below its own.
std::vector<int16_t> plainFlatDirections(const GridGeometry& g, const std::vector<float>& z,
                                         const std::vector<int16_t>& p, const std::vector<int32_t>& mask);

// D-infinity flow as Tarboton writes it: on each facet whose two cells have
// data, the angle atan2(s2, s1) of the steepest descent, s1 towards the
// cardinal cell e1 and s2 from e1 to the diagonal cell e2, clamped to the
// facet's edges (0 with slope s1, pi/4 with the slope to e2) or else slope
// hypot(s1, s2); the first steepest facet above 0 wins. Without one, the
// D8 code of p (0 for none) whole, with its D8 slope or 0 off the data.
terrain::DinfFlow plainDinfFlow(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p);

// D-infinity area in cells: 1 plus the parts of the upstream neighbours'
// areas, added in the order of their D8 codes from the cell, by sweeps until
// no cell changes.
std::vector<double> plainDinfCells(const GridGeometry& g, const terrain::DinfFlow& f);

// D8 area in cells: each cell with data counted on every cell of its flow
// path, followed code by code until it leaves the data; -1 without data.
std::vector<int32_t> plainD8Area(const GridGeometry& g, const std::vector<int16_t>& p);

}  // namespace ct::test
