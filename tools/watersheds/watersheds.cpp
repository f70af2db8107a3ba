// watersheds' command line, its points from CSV, the labelling of every
// outlet's basin in one pass, and the table.
#include "tools/watersheds/watersheds.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>

#include "common/fatal.h"
#include "common/output.h"
#include "common/parse.h"
#include "grid/labels.h"
#include "grid/metric.h"
#include "terrain/routing.h"

namespace ct::watersheds {
namespace {

namespace fs = std::filesystem;

using cli::Kind;

// Describes the command line and does the work between reading the grids and writing the results.
// parseArguments derives the default output names from the directions' name. delineate sorts the
// points by id and from then on works by row: row k, outlets[k] and label k + 1 belong together,
// and labelBasins spreads those labels upstream. The labels in a Result are therefore row numbers,
// which idGrid turns into ids for the written grid. hasData and drainsInto settle for the
// labelling which cells count and where they drain.
const cli::Table kTable{
    .tool = "watersheds",
    .purpose = "the basins of many outlets at once (gauges, sampling points), each snapped to the channel, as a "
               "grid, polygons and a table.",
    .positionals = {{.name = "<p_grid>", .meaning = "D8 directions (demnet's <stem>p grid), ASCII grid or raster"},
                    {.name = "<points>",
                     .meaning = "the outlets: a point layer GDAL reads (GeoPackage, Shapefile, GeoJSON, ...), "
                                "reprojected onto the grid, or a CSV with columns x, y and optionally id in the "
                                "grid's coordinates"}},
    .options = {{.flag = "-snap",
                 .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
                 .values = "cells",
                 .meaning = "each outlet is the cell of largest D8 area this near its point (0: the point's cell)",
                 .unit = "cells",
                 .fallback = "0"},
                {.flag = "-area",
                 .rule = {.kind = Kind::Name},
                 .values = "ad8_grid",
                 .meaning = "the D8 contributing area grid the snapping reads (demnet's <stem>ad8)",
                 .fallback = "computed from the directions when -snap is above 0"},
                {.flag = "-o",
                 .rule = {.kind = Kind::Name},
                 .values = "output",
                 .meaning = "the polygons' file, its format chosen by its extension (.gpkg, .geojson, .shp, ...)",
                 .fallback = "<stem>ws.gpkg"}},
    .examplePrefix = "demp.tif",
    .reads = {{"demp.tif", "the D8 directions (and their coordinate system)"},
              {"gauges.gpkg or gauges.csv", "the points"},
              {"demad8.tif", "the D8 area (with -area)"}},
    .writes = {{"demws.tif", "the basins: each cell holds the id of its basin, 0 outside every basin"},
               {"demws.gpkg", "a polygon per basin with the table's fields (or -o's name)"},
               {"demws.csv", "the table: id, outlet_x, outlet_y, moved_m, cells, area_km2, downstream_id, complete"},
               {"demwatersheds.json", "the run record"}},
    .example = "watersheds demp.tif gauges.gpkg -snap 3 -area demad8.tif",
    .readme = "Tools: watersheds"};

[[noreturn]] void refuse(const std::string& line) { throw Fatal("watersheds: " + line); }

// The shortest decimal that reads back as the same double, without an
// exponent for the sizes coordinates, distances and areas have.
std::string exact(double v) {
  char text[64];
  const double size = std::fabs(v);
  // Fixed form is kept to sizes whose digits fit the buffer; 1e300 would need 301 of them. Within
  // the range 0.00002 stays 0.00002, where the plain form would give 2e-05.
  const auto r = size == 0 || (size >= 1e-5 && size < 1e15)
                     ? std::to_chars(text, text + sizeof text, v, std::chars_format::fixed)
                     : std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Quotes go with the blanks, so a quoted number still parses, and the carriage return goes so that
// files with Windows line ends read the same. A line of nothing but these comes out empty and is
// treated as blank.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Splits at every comma, quoted or not. Empty fields are kept so that the later columns hold their
// places: '3,,5' gives three fields, and a trailing comma adds an empty last one.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    out.push_back(trimmed(std::string_view(line).substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const cli::Table& argumentTable() { return kTable; }

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  const cli::Parsed p = cli::parse(kTable, args);
  s.request = p.request;
  // For these requests the file names stay unset, so a caller has to look at request before using
  // them.
  if (s.request != Request::Run) return s;
  s.flowFile = p.positional(0);
  s.pointsFile = p.positional(1);
  p.take("-snap", s.snap);
  p.take("-area", s.areaFile);
  p.take("-o", s.polygonFile);
  int stem = 0;
  // Called for the position it leaves in stem, not for the name it returns: demp.tif is split
  // there into demp and .tif.
  nameAdd(s.flowFile, "", &stem);
  std::string base = s.flowFile.substr(0, static_cast<size_t>(stem));
  const std::string ext = s.flowFile.substr(static_cast<size_t>(stem));
  const size_t slash = base.rfind('/');
  const size_t nameLength = base.size() - (slash == std::string::npos ? 0 : slash + 1);
  // demp loses its p, so the outputs become demws.tif, demws.csv and demwatersheds.json. The
  // length is that of the name without its folder: out/p has length 1 and keeps its p, since
  // dropping it would leave no name at all.
  if (nameLength > 1 && base.back() == 'p') base.pop_back();
  s.stem = base;
  s.gridFile = base + "ws" + ext;
  if (s.polygonFile.empty()) s.polygonFile = base + "ws.gpkg";
  s.tableFile = base + "ws.csv";
  s.recordFile = base + "watersheds.json";
  // The run's file guard tells files apart that exist; these may not yet.
  const auto same = [](const std::string& a, const std::string& b) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so
    // ./demws.csv and demws.csv compare equal before either is there.
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec), y = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return x == y;
  };
  for (const std::string* other : {&s.gridFile, &s.tableFile, &s.recordFile})
    if (same(s.polygonFile, *other))
      cli::refuse(kTable, "-o '" + shown(s.polygonFile) + "' names another output of the run (" + shown(*other) + ")");
  return s;
}

int answerRequest(Request request, std::ostream& console) { return cli::answer(request, kTable, console); }

// Stops at the first id out of range or used before. places runs parallel to points and holds the
// line or feature number of each, so that a message leads back to the user's file even where blank
// lines were skipped.
void checkIds(const std::vector<Point>& points, const std::vector<size_t>& places, const std::string& file,
              const char* unit) {
  std::map<int64_t, size_t> seen;
  for (size_t k = 0; k < points.size(); ++k) {
    const int64_t id = points[k].id;
    // 0 is taken by the cells outside every basin, and idGrid stores the ids as int32, which sets
    // the upper end.
    if (id < 1 || id > INT32_MAX)
      refuse(std::string(unit) + " " + std::to_string(places[k]) + " of '" + shown(file) + "': the id " +
             std::to_string(id) + " is not from 1 to 2147483647");
    // emplace leaves an existing entry alone, so at->second still holds the place where the id was
    // first used.
    const auto [at, fresh] = seen.emplace(id, places[k]);
    if (!fresh)
      refuse("'" + shown(file) + "' gives the id " + std::to_string(id) + " twice (" + unit + "s " +
             std::to_string(at->second) + " and " + std::to_string(places[k]) + ")");
  }
}

// Finds the columns by name, so they may stand in any order and other columns are ignored. Blank
// lines are skipped but counted, which keeps the line numbers in messages true to the file.
std::vector<Point> readCsvPoints(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("cannot read the points '" + shown(path) + "'");
  std::string line;
  size_t lineNo = 0;
  // The header: the first line that is not blank.
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!trimmed(line).empty()) {
      // A UTF-8 byte order mark would otherwise stick to the first column's name, and a leading x
      // column would not be recognised.
      if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      header = fieldsOf(line);
      break;
    }
  }
  int xAt = -1, yAt = -1, idAt = -1;
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string name = lower(header[i]);
    // Each slot is -1 until its column is found, so a second one of the same name is caught
    // whatever its case, as with x and X.
    int* slot = name == "x" ? &xAt : name == "y" ? &yAt : name == "id" ? &idAt : nullptr;
    if (!slot) continue;
    if (*slot >= 0) refuse("the points '" + shown(path) + "' have two columns named '" + header[i] + "'");
    *slot = static_cast<int>(i);
  }
  // An empty file ends here too, since its header was never filled.
  if (xAt < 0 || yAt < 0)
    refuse("the points '" + shown(path) + "' have no x and y columns (line " + std::to_string(lineNo) + ": '" +
           shown(trimmed(line)) + "')");
  std::vector<Point> points;
  std::vector<size_t> lines;
  while (std::getline(in, line)) {
    ++lineNo;
    if (trimmed(line).empty()) continue;
    const std::vector<std::string> f = fieldsOf(line);
    const std::string where = "line " + std::to_string(lineNo) + " of '" + shown(path) + "'";
    // A row need only reach the last column used: with x, y and id at 0, 1 and 4 it needs 5
    // fields. Without an id column, idAt is -1 and has no effect on the maximum.
    const size_t need = static_cast<size_t>(std::max({xAt, yAt, idAt})) + 1;
    if (f.size() < need)
      refuse(where + " has " + std::to_string(f.size()) + " fields, the header " + std::to_string(header.size()));
    Point pt;
    const auto real = [&](int at, const char* name) {
      const std::string& t = f[static_cast<size_t>(at)];
      double v = 0;
      const char* end = t.data() + t.size();
      // from_chars accepts a minus but no plus, so a leading plus is stepped over. It also reads
      // inf and nan, which is why the value is tested for being finite.
      const auto r = std::from_chars(t.data() + (!t.empty() && t[0] == '+' ? 1 : 0), end, v);
      if (t.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        refuse(where + ": the " + name + " '" + shown(t) + "' is not a finite number");
      return v;
    };
    pt.x = real(xAt, "x");
    pt.y = real(yAt, "y");
    if (idAt >= 0) {
      const std::string& t = f[static_cast<size_t>(idAt)];
      const auto r = std::from_chars(t.data(), t.data() + t.size(), pt.id);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        refuse(where + ": the id '" + shown(t) + "' is not a whole number");
    } else {
      // Counted by points, not lines, so blank lines leave no gaps in the ids.
      pt.id = static_cast<int64_t>(points.size()) + 1;
    }
    points.push_back(pt);
    lines.push_back(lineNo);
  }
  // getline ends the loop at the end of the file and on a read error alike; bad() tells the two
  // apart.
  if (in.bad()) refuse("cannot read the points '" + shown(path) + "'");
  checkIds(points, lines, path, "line");
  return points;
}

// A direction of 0 counts as data, although such a cell drains nowhere, unless 0 is the grid's
// nodata. Negative values do not count, whatever nodata the grid names.
bool hasData(const Grid<int16_t>& flow, size_t i) {
  const int16_t v = flow[i];
  const float nodata = flow.geometry.nodata;
  return v >= 0 && (std::isnan(nodata) || v != nodata);
}

// Gives -1 for a code outside 1 to 8, for a step with no neighbour and for a step onto a cell
// without data. A result of 0 or more can therefore be used as an index without another test.
int64_t drainsInto(const Grid<int16_t>& flow, size_t i) {
  const int code = flow[i];
  if (code < 1 || code > 8) return -1;
  const int64_t j = d8Neighbour(flow.geometry, i, code);
  if (j < 0 || !hasData(flow, static_cast<size_t>(j))) return -1;
  return j;
}

// Gives a cell the number k + 1 of the first outlet met on its way downstream, itself included, or
// 0 if it meets none. Nested basins are thus cut apart: with outlet 1 upstream of outlet 2 on one
// channel, the cells above outlet 1 get 1 and those between the two get 2, not both.
std::vector<int32_t> labelBasins(const Grid<int16_t>& flow, std::span<const int64_t> outlets) {
  // While the walks run, 0 means not yet visited and kNone means settled without a basin. The two
  // become one only in the last loop, where the negative marks turn into 0.
  constexpr int32_t kUnknown = 0, kNone = -1, kOnPath = -2;
  const size_t n = flow.cells();
  std::vector<int32_t> label(n, kUnknown);
  for (size_t i = 0; i < n; ++i)
    if (!hasData(flow, i)) label[i] = kNone;
  for (size_t k = 0; k < outlets.size(); ++k) {
    const int64_t o = outlets[k];
    // Outlets are labelled before any walk starts, so a walk stops at the nearest one. An entry of
    // -1 is passed over but uses up its number, which keeps label k + 1 tied to row k.
    if (o >= 0 && label[static_cast<size_t>(o)] == kUnknown) label[static_cast<size_t>(o)] = static_cast<int32_t>(k + 1);
  }
  // Each cell's path is followed only until it meets a cell already known,
  // and every cell on it then takes that cell's label: each cell is walked
  // once.
  std::vector<size_t> path;
  for (size_t i = 0; i < n; ++i) {
    if (label[i] != kUnknown) continue;
    path.clear();
    int64_t j = static_cast<int64_t>(i);
    // Holds if the walk leaves the data or reaches a cell that drains nowhere.
    int32_t found = kNone;
    while (j >= 0) {
      const size_t at = static_cast<size_t>(j);
      if (label[at] != kUnknown) {
        found = label[at] == kOnPath ? kNone : label[at];  // a cycle meets no outlet
        break;
      }
      // The mark ends a walk that runs in a circle. For cells 5, 6, 7 and back to 6, the second
      // visit to 6 finds kOnPath, and all three are then set to kNone; without the mark the loop
      // would not end.
      label[at] = kOnPath;
      path.push_back(at);
      j = drainsInto(flow, at);
    }
    for (size_t at : path) label[at] = found;
  }
  for (int32_t& v : label)
    if (v < 0) v = 0;
  return label;
}

// Works in three stages: each point gets an outlet cell or a problem, the basins are labelled and
// measured together, and the rows are then completed. A point that cannot be placed becomes a
// warning and keeps its row, so the others still get their basins. ad8 may be empty when radius is
// 0.
Result delineate(const Grid<int16_t>& flow, std::vector<Point> points, double radius, std::span<const int32_t> ad8) {
  const GridGeometry& g = flow.geometry;
  if (radius > 0 && ad8.size() != g.cells())
    throw Fatal("watersheds: snapping needs the D8 area of each of the " + std::to_string(g.cells()) + " cells");
  // Rows come out in id order whatever the order of the file, and the lowest id comes first where
  // points share an outlet cell.
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.id < b.id; });
  Result out;
  out.rows.resize(points.size());
  std::vector<int64_t> outlets(points.size(), -1);
  std::map<int64_t, size_t> holder;  // outlet cell -> row
  const GeographicFrame frame = geographicFrame(g.crs);
  const GeographicLib::Geodesic geodesic(frame.a, frame.f);
  for (size_t k = 0; k < points.size(); ++k) {
    BasinRow& row = out.rows[k];
    row.id = points[k].id;
    row.x = points[k].x;
    row.y = points[k].y;
    const int64_t at = terrain::pointCell(g, row.x, row.y);
    // A point off the grid is given up before snapping, even if a cell lies within the radius.
    if (at < 0) {
      row.problem = "lies outside the grid";
      continue;
    }
    int64_t cell = at;
    if (radius > 0) cell = terrain::snapOutlet(g, ad8, row.x, row.y, radius, true);
    // Checked after snapping as well, because the area may come from another grid and have values
    // where the directions have none.
    if (cell < 0 || !hasData(flow, static_cast<size_t>(cell))) {
      row.problem = radius > 0 ? "has no cell with data within " + exact(radius) + " cells"
                               : std::string("lies on a cell without data");
      continue;
    }
    row.cell = cell;
    const size_t c = static_cast<size_t>(cell);
    // The centre of the cell: with a left edge of 100 and cells of 10, column 2 gives 100 + 2.5 *
    // 10 = 125. Rows count downwards from the top edge, hence the minus for y.
    row.outletX = g.bndbox[0] + (g.column(c) + 0.5) * g.cellsize;
    row.outletY = g.bndbox[3] - (g.row(c) + 0.5) * g.cellsize;
    if (frame.geographic) {
      // Inverse takes latitude before longitude, both in degrees, so y goes first and the factor
      // converts the grid's angular unit.
      const double d = frame.degreesPerUnit;
      geodesic.Inverse(row.y * d, row.x * d, row.outletY * d, row.outletX * d, row.movedM);
    } else {
      row.movedM = std::hypot(row.outletX - row.x, row.outletY - row.y);
    }
    // The first row to reach a cell keeps it. If points 4 and 9 land on one cell, 4 gets the
    // basin, and 9 gets sharedWith 4 while its outlets entry stays -1, so no label is spread for
    // it.
    const auto [first, fresh] = holder.emplace(cell, k);
    if (!fresh) {
      row.sharedWith = out.rows[first->second].id;
      continue;
    }
    outlets[k] = cell;
  }

  GridGeometry labelled = g;
  labelled.nodata = 0;
  out.labels = Grid<int32_t>(labelled);
  {
    const std::vector<int32_t> labels = labelBasins(flow, outlets);
    std::copy(labels.begin(), labels.end(), out.labels.data());
  }
  const CellMetric metric(g);
  // One slot more than there are points, so that a label is its own index; slot 0 stays unused.
  std::vector<double> m2(points.size() + 1, 0);
  std::vector<int64_t> cells(points.size() + 1, 0);
  for (size_t i = 0; i < out.labels.cells(); ++i) {
    const int32_t b = out.labels[i];
    if (b <= 0) continue;
    ++cells[static_cast<size_t>(b)];
    // The area is asked for by row because cells of a geographic grid shrink towards the poles.
    m2[static_cast<size_t>(b)] += metric.area(g.row(i));
  }
  // The outlet's own cell may sit on the edge of the data (a gauge at the
  // coast or on the DEM's border) without the basin going on beyond it.
  for (int64_t o : outlets)
    if (o >= 0) out.labels[static_cast<size_t>(o)] = 0;
  // The outlet cells are missing from the labels for this call only. They were counted above and
  // must be back before the downstream ids are looked up below.
  const std::vector<bool> atEdge = labelsAtEdge(out.labels, static_cast<int64_t>(points.size()), flow);
  for (size_t k = 0; k < outlets.size(); ++k)
    if (outlets[k] >= 0) out.labels[static_cast<size_t>(outlets[k])] = static_cast<int32_t>(k + 1);

  for (size_t k = 0; k < out.rows.size(); ++k) {
    BasinRow& row = out.rows[k];
    const std::string at = "point " + std::to_string(row.id) + " (" + exact(row.x) + ", " + exact(row.y) + ")";
    if (row.cell < 0) {
      out.warnings.push_back(at + " " + row.problem + ": no basin");
      continue;
    }
    if (row.sharedWith != 0) {
      out.warnings.push_back(at + " has the outlet cell of point " + std::to_string(row.sharedWith) +
                             ": its basin is that one");
      continue;
    }
    // Only rows with a basin of their own get this far; for the others downstreamId and complete
    // stay without a value.
    row.cells = cells[k + 1];
    row.areaKm2 = m2[k + 1] / 1e6;
    row.complete = !atEdge[k + 1];
    // One step below the outlet is enough, since that cell already carries the label of its own
    // basin, however far down that basin's outlet lies. A label of 3 there leads to rows[2].
    const int64_t below = drainsInto(flow, static_cast<size_t>(row.cell));
    if (below >= 0 && out.labels[static_cast<size_t>(below)] > 0)
      row.downstreamId = out.rows[static_cast<size_t>(out.labels[static_cast<size_t>(below)] - 1)].id;
  }
  return out;
}

Grid<int32_t> idGrid(const Result& result) {
  Grid<int32_t> ids(result.labels.geometry);
  for (size_t i = 0; i < ids.cells(); ++i) {
    const int32_t b = result.labels[i];
    // With rows of ids 4, 9 and 12, label 2 becomes 9. The cast keeps the value for ids that
    // passed checkIds.
    ids[i] = b > 0 ? static_cast<int32_t>(result.rows[static_cast<size_t>(b - 1)].id) : 0;
  }
  return ids;
}

void writeTable(const Result& result, const std::string& path) {
  OutputFile out(path, OutputFile::Mode::Replace, "watershed table");
  out.line("id,outlet_x,outlet_y,moved_m,cells,area_km2,downstream_id,complete");
  for (const BasinRow& r : result.rows) {
    std::string line = std::to_string(r.id);
    // The test is for an outlet cell, not a basin: a point that shares another's outlet still has
    // its position and distance written, with downstream_id and complete left empty.
    if (r.cell >= 0) {
      line += "," + exact(r.outletX) + "," + exact(r.outletY) + "," + exact(r.movedM) + "," + std::to_string(r.cells) +
              "," + exact(r.areaKm2) + "," + (r.downstreamId ? std::to_string(*r.downstreamId) : std::string()) + "," +
              (r.complete ? (*r.complete ? "true" : "false") : "");
    } else {
      // Seven commas for the seven columns after id, so the line has as many fields as the header.
      line += ",,,,,,,";
    }
    out.line(line);
  }
  out.close();
}

}  // namespace ct::watersheds
