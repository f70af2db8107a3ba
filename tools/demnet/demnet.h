// demnet: the terrain preparation that the six programs take as input. From a
// DEM it derives D8 flow directions on a depression-free surface, D8
// contributing area and slope, and the channel network of the largest basin
// as link and coordinate records.
#pragma once

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "network/network.h"

namespace ct {
class GridIO;
}

namespace ct::demnet {

// Geometry of a grid held column-major like the grid module's matrices: the
// cell in column c (0 = west) and row r (0 = north) is element c * nrows + r.
struct GridShape {
  int32_t ncols = 0;
  int32_t nrows = 0;
  double bndbox[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax (outer edges)
  double cellsize = 1;

  size_t cells() const { return static_cast<size_t>(ncols) * static_cast<size_t>(nrows); }
  size_t index(int32_t c, int32_t r) const {
    return static_cast<size_t>(c) * static_cast<size_t>(nrows) + static_cast<size_t>(r);
  }
  int32_t column(size_t i) const { return static_cast<int32_t>(i / static_cast<size_t>(nrows)); }
  int32_t row(size_t i) const { return static_cast<int32_t>(i % static_cast<size_t>(nrows)); }
  bool onRing(size_t i) const {
    const int32_t c = column(i), r = row(i);
    return c == 0 || r == 0 || c == ncols - 1 || r == nrows - 1;
  }
};

// The value written for cells without data in every output grid.
constexpr float kNoData = -1.0f;

// D8 code k (1 east, 2 north-east, ..., 8 south-east) moves by these offsets.
constexpr int kColumnOffset[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kRowOffset[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};

// The cell that code k of the cell in column c, row r points to, or -1 when
// it leaves the grid. Without a division: this runs eight times per cell.
inline int64_t neighbourAt(const GridShape& g, int32_t c, int32_t r, int k) {
  assert(k >= 1 && k <= 8);
  c += kColumnOffset[k];
  r += kRowOffset[k];
  if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows) return -1;
  return static_cast<int64_t>(g.index(c, r));
}
inline int64_t neighbour(const GridShape& g, size_t i, int k) { return neighbourAt(g, g.column(i), g.row(i), k); }

// Every step takes grids of fewer than 2^32 cells.

// Raises every cell that cannot drain to the edge of the data so that each
// cell has a strictly lower neighbour or lies on that edge (Epsilon), or to
// the level of its spill point, leaving flats level for resolveFlats (Level).
// Cells holding NaN have no data; cells next to them or on the grid's edge
// are the outlets.
enum class Fill { Epsilon, Level };
void fillDepressions(const GridShape& g, std::vector<float>& z, Fill fill = Fill::Epsilon);

// Steepest-descent D8 codes on a filled surface (ties: the lowest code); a
// cell without a lower neighbour points out of the grid or into a no-data
// cell, a cardinal move first; no-data cells get -1. Only an unfilled
// surface has cells with neither, which get 0.
std::vector<int16_t> flowDirections(const GridShape& g, const std::vector<float>& z);

// The cell that cell i drains into, or -1 when it drains out of the data
// (off the grid, into a no-data cell) or has no direction.
int64_t downstream(const GridShape& g, const std::vector<int16_t>& p, size_t i);
int64_t downstreamAt(const GridShape& g, const std::vector<int16_t>& p, int32_t c, int32_t r);

// D8 contributing area in cells, the cell itself included; -1 without data.
std::vector<int32_t> contributingArea(const GridShape& g, const std::vector<int16_t>& p);

// Drop over distance to the downstream cell; 0 for cells that drain out of the
// data (no drop can be measured there); -1 without data.
std::vector<float> slopes(const GridShape& g, const std::vector<float>& z, const std::vector<int16_t>& p);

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
// link's order is that of the junction it leaves.
Network buildNetwork(const GridShape& g, const std::vector<float>& z, const std::vector<int16_t>& p,
                     const std::vector<int32_t>& ad8, double threshold, int64_t given = -1);

// The link file and the coordinate file of a network.
void writeNetwork(const Network& net, const std::string& treeFile, const std::string& coordFile);

struct Settings {
  std::string demFile;
  std::string thresholdText;  // as given, checked by run(); empty when areaText is given
  std::string prefix;         // empty: the DEM's file name
  std::string areaText{};     // -area: the channel threshold in map units squared
  bool outletGiven = false;   // -outlet x y, in map units
  std::string outletText[2]{};
  std::string snapText = "3";  // -snap: the outlet's search radius in cells
  bool epsilonFill = false;    // -fill epsilon: flats drain to their nearest spill point
};

// Parses the command line (without the program name); throws Fatal with the
// usage text when it does not fit.
Settings parseArguments(const std::vector<std::string>& args);

// The whole run: read the DEM, derive and write every output (the grids in
// the DEM's form, ASCII grid or raster), report on console. Throws Fatal on
// bad input. The raster layer is the system's unless io is given.
void run(const Settings& settings, std::ostream& console);
void run(const Settings& settings, std::ostream& console, GridIO& io);

}  // namespace ct::demnet
