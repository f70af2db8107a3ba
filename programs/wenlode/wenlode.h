// wenlode: subbasins of the reaches of a channel network, painted on its D8
// flow-direction grid. Front end and loader, reach selection, labelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/about.h"
#include "common/buffer.h"
#include "grid/grid.h"
#include "network/network.h"

namespace ct {

// ---------------------------------------------------------------------------
// Front end.

struct WenlodeSettings {
  Request request = Request::Run;
  std::string gridFile;    // D8 flow directions (input)
  std::string outputFile;  // subbasin grid
  std::string linkFile;
  std::string coordFile;
  int32_t orderthresh = 0;
  // Arguments past the threshold, which the run passes over.
  std::vector<std::string> warnings;
};

// "--help" or "--version" alone; else from the command line (two or more
// arguments after the program name) or, with fewer, from the dialogue on
// in/console.
WenlodeSettings parseWenlode(const std::vector<std::string>& args, std::istream& in, std::ostream& console);
// The usage or the version for a request other than Run; returns 0.
int answerWenlodeRequest(Request request, std::ostream& console);

// A decimal integer with an optional sign and nothing else, or a Fatal.
int32_t parseOrderThreshold(std::string_view text);
// The warning for a threshold above every link's order (the whole network
// is then one reach, one subbasin); empty when it is not.
std::string orderThresholdWarning(std::span<const LinkRecord> links, int32_t orderthresh);

// The whole run; returns 0. A grid that cannot be read or written stops with
// gridread's or gridwrite's message and status.
int runWenlode(const WenlodeSettings& settings, std::ostream& console);

// ---------------------------------------------------------------------------
// Loader: line counts with readline, then the values as one stream.

// Number of lines ending in a line end, counted with readline.
int64_t countLines(std::FILE* file);

// Reads the values of the first `lines` lines of a file as a stream separated
// by white space, in blocks of a fixed size. Values past the last counted
// line end are never read.
class ValueStream {
 public:
  // No number runs this long; a longer token is cut and read as none.
  static constexpr size_t kMaxToken = size_t{1} << 20;

  ValueStream(std::FILE* file, int64_t lines, size_t blockSize = size_t{1} << 20);
  // The next value's text; false when the counted lines hold no more.
  bool next(std::string_view& token);
  // Line (from 1) of the token last returned.
  int64_t line() const { return newlines_ + 1; }
  // The token last returned reached kMaxToken: it was cut there.
  bool cut() const { return cut_; }

 private:
  bool refill();
  std::FILE* file_;
  int64_t limit_;
  ReadBuffer buf_;
  size_t pos_ = 0, end_ = 0;
  int64_t newlines_ = 0;
  bool eof_ = false, cut_ = false;
};

// The two network files as this program reads them. A missing file prints
// "Unable to open treefile" ("Unable to open coordfile"); a file that runs
// out of values or holds a non-number stops with a line naming it.
std::vector<LinkRecord> loadTreeFile(const std::string& path);
std::vector<PointRecord> loadCoordFile(const std::string& path);

// ---------------------------------------------------------------------------
// Reach selection: the walk from link 0 with the inclusive order test.

Subnetwork reachselect(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                       int32_t orderthresh, const std::string& linkFileName);

// ---------------------------------------------------------------------------
// Labelling.

// Cell of a point on the flow-direction grid (west edge bndbox[0], north
// edge bndbox[3]), floored in double; col and row are whole numbers, or not
// finite for a point far outside.
struct PointCell {
  double col;
  double row;
  bool inside;
};
PointCell pointCell(const GridGeometry& grid, const PointRecord& p);

struct GridCell {
  int32_t col;
  int32_t row;
};

// One fill of the labelling: paint from this cell with this number.
struct Fill {
  int32_t col;
  int32_t row;
  int32_t number;
};

// Where subbasin b (origins[b - 1]) comes from: the reach that took the
// number, the reach number the walk gave it, and the point its fill starts
// from (-1 when none was found).
struct BasinOrigin {
  int32_t reach;
  int64_t reachNumber;
  int32_t point;
};

struct LabelPlan {
  std::vector<Fill> fills;  // in the order the reach walk asks for them
  std::vector<BasinOrigin> origins;  // one per subbasin number
  int64_t basins = 0;        // basin counter at the end
  int64_t highestReach = 0;  // reach-number counter at the end
};

struct LabelInput {
  std::span<const LinkRecord> links;
  std::span<const PointRecord> points;
  const Subnetwork* reaches = nullptr;
  GridGeometry grid;  // of the flow-direction grid
  std::string linkFileName;   // named when a link or point number is outside the tables
  std::string coordFileName;
};

// The pre-order walk over reaches from reach 1, with the basin counter at 0
// and the reach-number counter at 2N - 1: start cells, messages on console,
// both counters. Fills whose start cell is outside the grid are left out (the
// reach keeps its number and paints nothing).
LabelPlan labelReaches(const LabelInput& in, std::ostream& console);

// Paints from (col, row) with number every cell that drains to it, entering
// no cell that is already painted (non-zero), no cell of the outer ring and
// no start cell coded -1. basin is zero where nothing is painted yet.
// The work lists of basinfill, kept from one fill to the next.
struct FillWork {
  std::vector<GridCell> level, next;
};

template <class Cell>
void basinfill(const Grid<int16_t>& flow, Grid<Cell>& basin, int32_t col, int32_t row, Cell number, FillWork& work);

// How paintSubbasins shares its work; the defaults serve the program.
struct PaintSettings {
  size_t threads = 0;               // 0: the cores, at most 8
  size_t chunkCells = size_t{1} << 16;  // cells per task
};

// Leaves in basin (all zero before) exactly what the fills of plan, run in
// order with each repainting everything above its start cell, would leave:
// the largest number of the start cells on each cell's flow path, found for
// every cell on its own, so that threads share the cells.
template <class Cell>
void paintSubbasins(const Grid<int16_t>& flow, const LabelPlan& plan, Grid<Cell>& basin, PaintSettings how = {});

}  // namespace ct
