// watersheds: the basins of many outlets at once (gauges, sampling points)
// on a D8 direction grid, each point snapped to the channel, nested basins
// kept apart. The labelling, the snapping, the table and the CSV points are
// built here without GDAL; points.cpp reads OGR layers and run.cpp writes
// the polygons through the shared vector writer.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "grid/grid.h"

namespace ct::watersheds {

struct Settings {
  Request request = Request::Run;
  std::string flowFile;
  std::string pointsFile;
  double snap = 0;          // -snap, in cells
  std::string areaFile;     // -area: the D8 area grid; empty: computed from the directions when snap > 0
  std::string stem;         // the start of every output's name
  std::string gridFile;     // <stem>ws<ext of the directions>
  std::string polygonFile;  // <stem>ws.gpkg unless -o names one
  std::string tableFile;    // <stem>ws.csv
  std::string recordFile;   // <stem>watersheds.json
  std::vector<std::string> commandLine{};  // for the run record
  bool operator==(const Settings&) const = default;
};

// By argumentTable(): "--help", "-h" or "--version" as a request, or
// <p grid> <points> [-snap cells] [-area ad8 grid] [-o output]; a refusal is
// a Fatal of status 2, its one line followed by the usage. The stem is the
// directions' name without its extension and the "p" demnet puts there
// (demp.asc gives dem, flow.tif gives flow).
Settings parseArguments(const std::vector<std::string>& args);
const cli::Table& argumentTable();
int answerRequest(Request request, std::ostream& console);

// A point in the grid's coordinates, with the id it was given (or its place
// among the points, from 1).
struct Point {
  double x = 0;
  double y = 0;
  int64_t id = 0;
};

// A CSV of points: a header naming the columns x and y (and id), in any
// order and case, then one point per line. Refused with one line naming the
// file and line: no x or y column, a value that is not a finite number, an
// id that is not a whole number from 1 to 2147483647, an id given twice.
std::vector<Point> readCsvPoints(const std::string& path);
// The ids' check every reader of points shares: from 1 to 2147483647, none
// twice; places[k] numbers point k's line or feature (unit) for the message.
void checkIds(const std::vector<Point>& points, const std::vector<size_t>& places, const std::string& file,
              const char* unit);

// The labels of outlets at once, in one pass over the grid: each cell takes
// the label (k + 1 for outlets[k]) of the first outlet its D8 path meets
// going downstream, the outlet's own cell included; 0 where the path leaves
// the data (off the grid, into a cell without data, a cell without a
// direction or a cycle) before meeting one. An outlet of -1 is skipped; of
// several outlets on one cell the first keeps it. Cells without data
// (below 0 or the grid's no-data value) are 0.
std::vector<int32_t> labelBasins(const Grid<int16_t>& flow, std::span<const int64_t> outlets);

// Whether a direction grid's cell has data.
bool hasData(const Grid<int16_t>& flow, size_t i);
// The cell cell i drains into, or -1 when its path leaves the data there.
int64_t drainsInto(const Grid<int16_t>& flow, size_t i);

// One row of the table, in the order of the ids. A point outside the grid or
// on a cell without data has no outlet (cell -1) and a problem.
struct BasinRow {
  int64_t id = 0;
  double x = 0, y = 0;  // as given, in the grid's coordinates
  int64_t cell = -1;    // the snapped outlet
  std::string problem;  // why there is no basin; empty when there is one
  double outletX = 0, outletY = 0;  // the outlet cell's centre
  double movedM = 0;    // from the point to the outlet cell's centre, metres (map units on a projected grid)
  int64_t cells = 0;
  double areaKm2 = 0;
  std::optional<int64_t> downstreamId;  // the basin the outlet drains into
  std::optional<bool> complete;         // no cell but the outlet at the edge of the data
  int64_t sharedWith = 0;  // the id whose outlet cell this point's is too, or 0
};

struct Result {
  std::vector<BasinRow> rows;
  Grid<int32_t> labels;  // row k's basin is label k + 1 (0: no basin)
  std::vector<std::string> warnings;  // one line each, in row order
};

// Snaps every point (radius 0: the cell holding it; above 0: the cell of
// largest D8 area within radius cells, ad8 of flow's size, the ring
// included) and labels the basins. ad8 may be empty when radius is 0 (a
// Fatal otherwise).
Result delineate(const Grid<int16_t>& flow, std::vector<Point> points, double radius, std::span<const int32_t> ad8);

// The grid written: each basin's cells hold its id, 0 elsewhere.
Grid<int32_t> idGrid(const Result& result);

// The table as CSV: id, outlet_x, outlet_y, moved_m, cells, area_km2,
// downstream_id, complete; empty fields where there is no value.
void writeTable(const Result& result, const std::string& path);

// The whole run: read, delineate, write the grid, the polygons, the table
// and the record, and report on console (a warning line per point without a
// basin).
void run(const Settings& settings, std::ostream& console);

}  // namespace ct::watersheds
