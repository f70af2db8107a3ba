// The terrain steps from a DEM to the channel network: depression filling,
// flat resolution, D8 and D-infinity routing, contributing areas (true areas
// on a grid in latitude and longitude), slopes, outlets and basins, and the
// network's link and point records. Grids come in and go out as plain values
// of a GridGeometry's cells in column-major order; nothing here prints,
// names a file or ends the process.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "grid/grid.h"
#include "network/network.h"

namespace ct::terrain {

// The value written for cells without data in every output grid.
constexpr float kNoData = -1.0f;

// Every step takes grids of fewer than 2^32 cells.

// An allocator whose resize leaves plain cells unset, for grids whose every
// cell a step's threads write: no pass of one thread clears them first, and
// their pages are first touched where they are filled.
template <class T>
struct Unset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <class U>
  Unset(const Unset<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Cells = std::vector<T, Unset<T>>;

// How a step that walks the flow graph from many starts at once splits the
// grid: blocks of block columns, taken by threads threads; 0 threads means
// one on a small grid and ascii::threadCount() on a large one. The result
// never depends on it; tests force narrow blocks and many threads so that
// the blocks meet everywhere.
struct Spread {
  size_t threads = 0;
  int32_t block = 16;
};

// Raises every cell that cannot drain to the edge of the data so that each
// cell has a strictly lower neighbour or lies on that edge (Epsilon), or to
// the level of its spill point, leaving flats level for resolveFlats (Level).
// Cells holding NaN have no data; cells next to them or on the grid's edge
// are the outlets. Level, whose result does not depend on the order of the
// flood, runs on several threads on a large grid; Epsilon on one.
enum class Fill { Epsilon, Level };
void fillDepressions(const GridGeometry& g, std::span<float> z, Fill fill = Fill::Epsilon);

// Steepest-descent D8 codes on a filled surface (ties: the lowest code); a
// cell without a lower neighbour points out of the grid or into a no-data
// cell, a cardinal move first; no-data cells get -1. Only an unfilled
// surface has cells with neither, which get 0.
std::vector<int16_t> flowDirections(const GridGeometry& g, std::span<const float> z);
// The same into p, every cell set on the threads, so that a grid left unset
// (Cells) is never cleared by one.
void flowDirections(const GridGeometry& g, std::span<const float> z, std::span<int16_t> p);

// The cell that cell i drains into, or -1 when it drains out of the data
// (off the grid, into a no-data cell) or has no direction.
int64_t downstream(const GridGeometry& g, std::span<const int16_t> p, size_t i);
int64_t downstreamAt(const GridGeometry& g, std::span<const int16_t> p, int32_t c, int32_t r);

// D8 contributing area in cells, the cell itself included; -1 without data.
Cells<int32_t> contributingArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread = {});

// The D8 contributing area in square metres of a grid in latitude and
// longitude (each cell's own area on the ellipsoid, by row), in whole units
// of unit square metres so that the sums are the same whatever the threads;
// 0 without data.
struct TrueArea {
  Cells<uint64_t> units;
  double unit = 0;
  double at(size_t i) const { return static_cast<double>(units[i]) * unit; }
};
TrueArea trueArea(const GridGeometry& g, std::span<const int16_t> p, Spread spread = {});

// The cells whose D8 flow path reaches the cell outlet, the outlet included.
std::vector<bool> basinOf(const GridGeometry& g, std::span<const int16_t> p, size_t outlet);

// The cells of a basin, other than its outlet, on the grid's outermost ring
// or beside a cell without data (of the eight): where the basin may go on
// beyond what the DEM holds. None: the basin is whole.
int64_t edgeCells(const GridGeometry& g, std::span<const int16_t> p, const std::vector<bool>& basin, size_t outlet);

// Drop over distance to the downstream cell; 0 for cells that drain out of the
// data (no drop can be measured there); -1 without data.
Cells<float> slopes(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p);

struct Network {
  std::vector<LinkRecord> links;  // empty when the outlet's area is below the threshold
  std::vector<PointRecord> points;
  int64_t outlet = -1;  // cell of link 0's last point; -1 when no cell off the ring has data
  int32_t sources = 0;
  int32_t basinCells = 0;  // the outlet's contributing area in cells
};

// The channel network of the largest basin: channel cells are those off the
// grid's outermost ring with contributing area >= threshold (in cells) whose
// flow path reaches the outlet without touching the ring. The outlet is the
// given cell (off the ring) or, when given is -1, the cell, off the
// grid's outermost ring, with the largest area among those whose downstream
// cell is on the ring or outside the data (the first in column-major order
// among equals). Link 0 ends there; links are numbered upstream; at a
// junction of k channels, k - 2 links of one point (the junction cell) join
// them two at a time, highest Strahler order and largest area first, so each
// link's order is that of the junction it leaves. The outlet is looked for
// on threads as spread gives them; the network never depends on it.
Network buildNetwork(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                     std::span<const int32_t> ad8, double threshold, int64_t given = -1, Spread spread = {});
// On a grid in latitude and longitude: distances in metres along the
// geodesics between cell centres, the points' areas the true areas, and the
// outlet and the order of branches at a junction by true area; the channel
// cells those of at least threshold cells, or with areaThreshold (square
// metres) those of at least that true area.
Network buildNetwork(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                     std::span<const int32_t> ad8, const TrueArea& area, double threshold, bool areaThreshold,
                     int64_t given = -1, Spread spread = {});

// The text of the link file and the coordinate file, made on threads for a
// large network.
struct NetworkText {
  std::string tree, coord;
};
NetworkText networkText(const Network& net);

}  // namespace ct::terrain
