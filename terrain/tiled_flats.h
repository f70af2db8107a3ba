// Drainage over flats by tiles (Barnes, Lehman & Mulla 2014, as drainFlats
// works it on the whole grid): per-tile calls that see a tile's cells with a
// halo of one cell and small summaries of the other tiles, each a plain
// vector that a message-passing run sends as bytes. The codes are those of
// drainFlats on the whole grid, whatever the tiling.
//
// A tile's z and p come in the layout of HaloIndex, the halo beyond the grid
// without data (NaN, -1), p the flowDirections of the whole grid. The calls,
// in order, for every tile:
//   beginFlats                        the sets of one elevation and both
//                                     distances from the tile's own cells;
//   flatLabelSides                    sent once to the tiles around, for the
//                                     summaries;
//   flatDistanceSides, relaxFlats     rounds: each tile sends its sides, takes
//                                     those of the tiles around and relaxes;
//                                     the rounds end after one in which no
//                                     tile's sides changed (a reduction). A
//                                     tile whose sides did not change need
//                                     not send them again, and one beside
//                                     none that changed need not relax;
//   summariseFlats, solveFlatHighest  the sets merged across tiles and the
//                                     largest away distance of each, solved
//                                     once from all tiles' summaries;
//   codeFlats                         the codes of the tile's flat cells.
// The largest away distance adds the same to every cell of a flat that
// reaches higher ground, and a flat cell's mask is at least 4 against its
// low edges' 2, so the codes do not depend on it: a run that wants the
// codes alone skips the labels' sides and the summaries (codeFlats with an
// empty FlatHighest); the mask of resolveFlats needs them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "terrain/tiles.h"

namespace ct::terrain {

// The tiles around tile t by D8 code k (index 1 .. 8, as the cells' codes),
// -1 beyond the grid; index 0 unused.
std::array<int64_t, 9> tilesAround(const Tiling& tiling, size_t t);

// A tile's sides: the values of its outermost cells as the tiles around read
// them into their halos: the west column and the east column (rows 0 ..
// nrows - 1), then the north row and the south row (columns 0 .. ncols - 1),
// the corners twice. around[k] is the sides of the tile at code k, empty
// beyond the grid.
template <class T>
using AroundSides = std::array<std::span<const T>, 9>;

// What a tile keeps from one call to the next: plain vectors, so that it can
// be moved out of memory between the rounds. A tile with its halo holds
// fewer than 2^32 cells.
struct FlatTile {
  static constexpr uint32_t kNoSet = std::numeric_limits<uint32_t>::max();
  static constexpr int32_t kFar = std::numeric_limits<int32_t>::max();  // not reached
  static constexpr uint64_t kNoLabel = std::numeric_limits<uint64_t>::max();

  Tiling tiling;
  size_t tile = 0;
  HaloIndex halo;
  // Per tile cell (column-major over the tile): its set of one elevation, or
  // kNoSet for a cell with no neighbour of its elevation.
  std::vector<uint32_t> set;
  // Per set: the whole-grid index of its first cell, its label across tiles;
  // and whether it meets a cell of its elevation in the halo.
  std::vector<uint64_t> label;
  std::vector<uint8_t> crosses;
  // Per cell of the halo layout: the towards-lower and away-from-higher
  // distances of flat cells (kFar when not reached), the halo's as the tiles
  // around last sent them.
  std::vector<int32_t> towards, away;
};

FlatTile beginFlats(const Tiling& tiling, size_t t, std::span<const float> z, std::span<const int16_t> p);

// The sides of the sets' labels (kNoLabel where a cell has none).
std::vector<uint64_t> flatLabelSides(const FlatTile& tile);
// The sides of the towards distances followed by those of the away distances.
std::vector<int32_t> flatDistanceSides(const FlatTile& tile);

// Takes the distances of the tiles around into the halo and carries every
// one that is shorter into the tile. True when the tile's own sides changed,
// so that the tiles around need another round. around[k] may be empty for a
// tile whose sides the caller has not got.
bool relaxFlats(FlatTile& tile, std::span<const float> z, std::span<const int16_t> p,
                const AroundSides<int32_t>& around);

// Once no distance changes: the pairs of labels of sets that meet across the
// tile's borders, and the largest away distance within the tile of each set
// that crosses (0 when it has none).
struct FlatSummary {
  std::vector<uint64_t> links;  // pairs: this tile's label, the other tile's
  std::vector<uint64_t> labels;
  std::vector<int32_t> highest;
};
FlatSummary summariseFlats(const FlatTile& tile, std::span<const float> z, std::span<const int16_t> p,
                           const AroundSides<uint64_t>& aroundLabels);

// The largest away distance of each merged set, for every label of a set
// that crosses a tile border; labels ascending.
struct FlatHighest {
  std::vector<uint64_t> labels;
  std::vector<int32_t> highest;
};
FlatHighest solveFlatHighest(std::span<const FlatSummary> summaries);
// What one tile needs of it: the sets of its own summary, so that a run can
// send each tile its part rather than the whole.
FlatHighest solvedFor(const FlatHighest& solved, const FlatSummary& summary);

// The codes of the tile's flat cells into p (its tile cells; the halo is
// read only), as drainFlats chooses them; and, when mask is not empty, the
// tile's cells (column-major over the tile) of the mask resolveFlats gives.
// A set missing from solved takes its largest away distance within the tile.
void codeFlats(const FlatTile& tile, std::span<const float> z, std::span<int16_t> p, const FlatHighest& solved,
               std::span<int32_t> mask = {});

// The whole sequence in one process, the tiles worked one after the other
// and the exchanges made in memory: the codes and the mask of resolveFlats,
// and the number of rounds of relaxFlats, the last one the round that
// changed nothing.
struct TiledFlats {
  std::vector<int32_t> mask;
  size_t rounds = 0;
};
TiledFlats resolveFlatsByTiles(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                               const Tiling& tiling);
// The codes alone, without the summaries; the number of rounds.
size_t drainFlatsByTiles(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p,
                         const Tiling& tiling);

}  // namespace ct::terrain
