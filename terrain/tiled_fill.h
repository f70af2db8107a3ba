// The level fill tile by tile (Barnes 2016, "Parallel priority-flood
// depression filling for trillion cell digital elevation models on desktops
// or clusters"), as calls that a tile's owner makes on its own cells:
//   1. floodFillTile: the tile, with a halo of one cell, flooded from its
//      border cells and the outlets in it; it keeps a label a cell and
//      gives a small summary, the lowest spill between each pair of labels
//      that meet in the tile or across its border;
//   2. solveFillLevels: every tile's summary, anywhere (it is small), gives
//      each label the level water must reach to leave the data;
//   3. raiseFillTile: each cell raised to its label's level.
// The result is fillDepressions(g, z, Fill::Level)'s, bit for bit, for
// every tiling: the level fill is unique and only ever copies elevations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terrain/tiles.h"

namespace ct::terrain {

// Every border cell of a tile seeds a label of its own, named by its place
// in the whole grid (1 + its index), so that a tile names the labels of the
// cells in its halo without asking their owner: they are border cells of
// their own tiles. 0 is the outlets, the edge of the data.
using FillLabel = uint64_t;
constexpr FillLabel kOutletLabel = 0;

// Two labels (a < b) and the level at which water crosses between them.
struct LabelSpill {
  FillLabel a = 0, b = 0;
  float level = 0;
  uint32_t unused = 0;  // set, so that the bytes sent are all defined
};

// What a tile's owner keeps from the flood for the raise.
struct FloodedTile {
  TileBox box;
  std::vector<uint32_t> label;  // over the halo layout, the tile's own numbering
};

// Floods tile t of tiling (of fewer than 2^32 cells with its halo): z holds
// its cells and halo (HaloIndex layout, NaN for no data and beyond the grid). Raises the tile's cells in z to their
// level within the tile, and returns the tile's spills.
std::vector<LabelSpill> floodFillTile(const Tiling& tiling, size_t t, std::span<float> z, FloodedTile& kept);

// The level of each label, sorted by label.
struct FillLevels {
  std::vector<FillLabel> labels;
  std::vector<float> levels;
  float of(FillLabel label) const;
};

// All tiles' spills, in any order, into the level of each label.
FillLevels solveFillLevels(std::span<const LabelSpill> spills);

// The levels tile t needs from the solve: one a border cell, column-major,
// tileBorderCells(box) of them.
size_t tileBorderCells(const TileBox& box);
std::vector<float> tileFillLevels(const FillLevels& levels, const Tiling& tiling, size_t t);

// Raises the tile's cells in z (as given to floodFillTile) to their levels.
void raiseFillTile(std::span<float> z, const FloodedTile& kept, std::span<const float> borderLevels);

}  // namespace ct::terrain
