// The channel network of the largest basin as the network core's link and
// point records, with the Strahler orders (Strahler 1957) of its links.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/context.h"
#include "grid/grid.h"
#include "network/network.h"
#include "terrain/cells.h"
#include "terrain/d8.h"
#include "terrain/outlet.h"
#include "terrain/tiles.h"

namespace ct::terrain {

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
                     std::span<const int32_t> ad8, double threshold, int64_t given = -1, Spread spread = {},
                     const Context& ctx = defaultContext());
// On a grid in latitude and longitude: distances in metres along the
// geodesics between cell centres, the points' areas the true areas, and the
// outlet and the order of branches at a junction by true area; the channel
// cells those of at least threshold cells, or with areaThreshold (square
// metres) those of at least that true area.
Network buildNetwork(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                     std::span<const int32_t> ad8, const TrueArea& area, double threshold, bool areaThreshold,
                     int64_t given = -1, Spread spread = {}, const Context& ctx = defaultContext());

// The network traced from its channel cells alone, for grids held in parts
// (tiles on the ranks of a message-passing run): every cell that
// isChannelCell takes, and the outlet, each with its code, D8 area, true
// area units (on a grid in latitude and longitude) and elevation, sorted by
// index. The outlet is found beforehand (a reduction over the parts); the
// network is buildNetwork's on the whole grids, record for record.
struct ChannelCell {
  uint64_t index = 0;  // in the whole grid
  int16_t p = 0;
  int32_t ad8 = 0;
  uint64_t units = 0;  // TrueArea::units on a geographic grid, else 0
  float z = 0;
};
// buildNetwork's outlet of the largest basin (no outlet given) over the
// cells of box alone: p the box's codes with a halo of one cell (HaloIndex),
// keys the areas compared for the box's cells (D8 cells, or true area
// units), column-major. Combined with better over every box.
OutletCandidate largestOutletCandidate(const GridGeometry& g, const TileBox& box, std::span<const int16_t> pHalo,
                                       std::span<const uint64_t> keys);
struct ChannelRule {
  double threshold = 0;     // cells, or with byArea square metres
  bool geographic = false;  // true areas in units of unit square metres
  bool byArea = false;
  double unit = 0;
};
bool isChannelCell(int32_t ad8, uint64_t units, const ChannelRule& rule);
Network buildNetwork(const GridGeometry& g, std::span<const ChannelCell> cells, const ChannelRule& rule,
                     int64_t outlet, const Context& ctx = defaultContext());

// The text of the link file and the coordinate file, made on threads for a
// large network.
struct NetworkText {
  std::string tree, coord;
};
NetworkText networkText(const Network& net, const Context& ctx = defaultContext());

}  // namespace ct::terrain
