// demnet's run: the DEM read through the grid module, the steps, and every
// output written in the DEM's form (ASCII grid or raster).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <ostream>

#include "common/fatal.h"
#include "common/memory.h"
#include "common/options.h"
#include "common/output_lock.h"
#include "common/parallel.h"
#include "common/parse.h"
#include "common/record.h"
#include "common/run_files.h"
#include "grid/grid.h"
#include "grid/metric.h"
#include "platform/gridio/gridio.h"
#include "terrain/breach.h"
#include "terrain/derive.h"
#include "terrain/progress.h"
#include "terrain/routing.h"
#include "tools/demnet/beside.h"
#include "tools/demnet/demnet.h"

namespace ct::demnet {

namespace {

// A run's peak per cell: the D8 steps hold the surface 4, the directions 2
// and the area 4 with its counts 1 or the flats' work (the network's
// records, the writers' buffers and the heap's slack beside them); the
// D-infinity area holds the shares 4 and the counts 4, and its double areas
// only along the front of the walks. Measured as the whole process's
// resident peak on generated GeoTIFF DEMs of 4000 x 4000 and 10000 x 10000
// cells: 11.5 to 13 and 10.9 bytes a cell above the program with the raster
// layer loaded (about 58 MB), 11.2 on the ASCII grid of 4000 x 4000.
constexpr double kBytesPerCell = 12;

// Besides the cells: two stacks a thread (the steps' threads with the
// writer's beside them, or those glibc keeps for reuse once they end) and
// the program's own heap. Measured at 2, 4 and 8 threads: 36, 68 and 141 MB.
uint64_t runFloor() {
  rlimit stack{};
  const uint64_t stackBytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                  ? static_cast<uint64_t>(stack.rlim_cur)
                                  : uint64_t{8} << 20;
  return (uint64_t{16} << 20) + 2 * ct::threadCount() * stackBytes;
}

constexpr double kFloatMax = std::numeric_limits<float>::max();



// The least and greatest elevation with data, and the first cell (in
// column-major order) whose value is no finite number.
// Slopes are drops over at least one cell size; the epsilon fill raises a
// cell by one float step per cell it passes over at most.
void checkElevationsFit(const GridGeometry& g, const terrain::Elevations& e, const std::string& dem, bool epsilonFill) {
  if (e.firstInfinite != std::numeric_limits<size_t>::max())
    throw Fatal("demnet: the DEM '" + dem + "' holds an infinite elevation at column " +
                std::to_string(g.column(e.firstInfinite)) + ", row " + std::to_string(g.row(e.firstInfinite)));
  const double drop = e.high - e.low;
  if (!(drop / g.cellsize <= kFloatMax))
    throw Fatal("demnet: the elevations of the DEM '" + dem + "' span " + shortNumber(drop) + " over cells of " +
                shortNumber(g.cellsize) + ": their slopes would overflow the outputs' floats");
  const double top = std::max(std::fabs(e.high), std::fabs(e.low));
  if (epsilonFill && !(top + static_cast<double>(g.cells()) * top * std::ldexp(1.0, -23) <= kFloatMax))
    throw Fatal("demnet: the elevations of the DEM '" + dem + "' reach " + shortNumber(top) +
                ": the epsilon fill would raise them past the largest float");
}

using cli::Kind;

const cli::Table kTable{
    .tool = "demnet",
    .purpose = "D8 and D-infinity grids and the channel network of the largest basin (or an outlet's) from a DEM.",
    .positionals =
        {{.name = "<dem_grid>", .meaning = "the DEM: an ASCII grid, or a raster GDAL reads"},
         {.name = "<threshold_cells>",
          .rule = {.kind = Kind::Real, .real = cli::above(0)},
          .meaning = "channels drain at least this many cells",
          .alternative = "-area"},
         {.name = "<filename_prefix>",
          .meaning = "the name the outputs are named from (default the DEM's)",
          .required = false}},
    .options = {{.flag = "-area",
                 .rule = {.kind = Kind::Real, .real = cli::above(0)},
                 .values = "map_units_squared",
                 .meaning = "channels drain at least this area, in place of <threshold_cells>",
                 .unit = "map units squared"},
                {.flag = "-outlet",
                 .rule = {.kind = Kind::Real},
                 .values = "x y",
                 .meaning = "the network of the outlet nearest this point",
                 .unit = "map units",
                 .fallback = "the outlet of the largest basin"},
                {.flag = "-snap",
                 .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
                 .values = "cells",
                 .meaning = "the outlet is the cell of largest area this near the point (0: the point's cell)",
                 .unit = "cells",
                 .fallback = "3",
                 .needs = "-outlet"},
                {.flag = "-fill",
                 .rule = {.kind = Kind::Choice, .choices = "level|epsilon|breach"},
                 .meaning = "depressions filled level (flats drain along their middle), each filled cell just "
                            "above its neighbour (a flat drains to its nearest spill point), or breached by "
                            "least-cost channels first and the rest filled level (Lindsay 2016)",
                 .fallback = "level"},
                {.flag = "-breach_depth",
                 .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
                 .values = "z_units",
                 .meaning = "with -fill breach: no channel cuts deeper than this below the cells it crosses",
                 .unit = "elevation units",
                 .fallback = "10",
                 .needs = "-fill"},
                {.flag = "-breach_length",
                 .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(1)},
                 .values = "cells",
                 .meaning = "with -fill breach: a channel stays within this many cells of its pit in rows and columns",
                 .unit = "cells",
                 .fallback = "100",
                 .needs = "-fill"},
                {.flag = "-clip", .meaning = "area and slope grids without data outside the outlet's basin"}},
    .examplePrefix = "dem.tif",
    .reads = {{"dem.tif", "the DEM (and its .prj or the raster's coordinate system)"}},
    .writes = {{"demp.tif, demad8.tif, demsd8.tif", "D8 directions, contributing area in cells, slope"},
               {"demsca.tif, demslp.tif", "D-infinity specific catchment area and slope"},
               {"demtree.dat, demcoord.dat", "the channel network's links and points"},
               {"dem.prj", "the coordinate system, when the DEM has one"}},
    .example = "demnet dem.tif -area 1e6 -outlet 650000 3700000",
    .readme = "Tools"};


}  // namespace

const cli::Table& argumentTable() { return kTable; }

std::string shortNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The whole text as a finite number, or false.
bool parseNumber(const std::string& text, double& v) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  v = std::strtod(begin, &end);
  return !text.empty() && end == begin + text.size() && errno != ERANGE && std::isfinite(v);
}

double parsePositive(const std::string& tool, const std::string& text, const std::string& what,
                     const std::string& unit) {
  double v = 0;
  if (!parseNumber(text, v) || !(v > 0))
    throw Fatal(tool + ": the " + what + " '" + text + "' is not a positive number of " + unit);
  return v;
}

// Every figure of the outputs is a float: the area of the whole grid (the
// largest D8 area), its cells times the cell size (the largest D-infinity
// area), the longest path (every cell on it, each a diagonal step) and the
// coordinates of the cells must stay below the largest float, or the files
// would hold inf.
void checkGeometryFits(const std::string& tool, const GridGeometry& g, const std::string& dem) {
  const double cells = static_cast<double>(g.cells()), size = g.cellsize;
  const double largest = std::max({cells * size * size, cells * size, cells * size * std::sqrt(2.0)});
  if (!(largest <= kFloatMax))
    throw Fatal(tool + ": the cell size " + shortNumber(size) + " of the DEM '" + dem + "' is too large for its " +
                std::to_string(g.cells()) + " cells: their area or path lengths (up to " + shortNumber(largest) +
                ") would overflow the outputs' floats");
  for (const double edge : g.bndbox)
    if (!(std::fabs(edge) <= kFloatMax))
      throw Fatal(tool + ": the DEM '" + dem + "' has an edge at " + shortNumber(edge) +
                  ", a coordinate that would overflow the outputs' floats");
}


Settings parseArguments(const std::vector<std::string>& args) { return parseArguments(kTable, args); }

Settings parseArguments(const cli::Table& table, const std::vector<std::string>& args) {
  Settings s;
  const cli::Parsed p = cli::parse(table, args);
  s.request = p.request;
  if (s.request != Request::Run) return s;
  s.demFile = p.positional(0);
  // With -area the threshold in cells is not given: the DEM, then the prefix.
  const size_t cells = p.has("-area") ? 0 : 1;
  if (cells == 1) s.thresholdText = p.positional(1);
  s.prefix = p.positional(1 + cells);
  // A number where the prefix would stand is a threshold given twice.
  double number = 0;
  if (cells == 0 && parseNumber(s.prefix, number))
    cli::refuse(table, "<threshold_cells> '" + shown(s.prefix) + "' and -area exclude each other");
  s.areaText = p.text("-area");
  s.outletGiven = p.has("-outlet");
  s.outletText[0] = p.text("-outlet", 0);
  s.outletText[1] = p.text("-outlet", 1);
  if (p.has("-snap")) s.snapText = p.text("-snap");
  s.epsilonFill = p.text("-fill") == "epsilon";
  s.breachFill = p.text("-fill") == "breach";
  if (p.has("-breach_depth")) s.breachDepthText = p.text("-breach_depth");
  if (p.has("-breach_length")) s.breachLengthText = p.text("-breach_length");
  if (!s.breachFill && (p.has("-breach_depth") || p.has("-breach_length")))
    cli::refuse(table, std::string(p.has("-breach_depth") ? "-breach_depth" : "-breach_length") +
                            " goes with -fill breach");
  p.take("-clip", s.clip);
  return s;
}

int answerRequest(Request request, std::ostream& console) { return cli::answer(request, kTable, console); }

void run(const Settings& settings, std::ostream& console) { run(settings, console, systemGridIO()); }

bool areaAsFloat(const GridGeometry& out, std::span<const int32_t> ad8) {
  if (out.filetype == GRID_ASCII) return false;
  constexpr int32_t kExact = 1 << 24;
  return std::all_of(ad8.begin(), ad8.end(), [](int32_t v) { return v < kExact; });
}

void writeAreaGrid(const std::string& name, const GridGeometry& out, std::span<const int32_t> ad8, GridIO& io) {
  if (!areaAsFloat(out, ad8)) {
    writeGrid(name, out, ad8, io);
    return;
  }
  const std::vector<float> cells(ad8.begin(), ad8.end());
  writeGrid(name, out, std::span<const float>(cells), io);
}

void writeAreaGridInPlace(const std::string& name, const GridGeometry& out, std::span<int32_t> ad8, GridIO& io,
                          const Context& ctx) {
  if (!areaAsFloat(out, ad8)) {
    writeGrid(name, out, std::span<const int32_t>(ad8), io);
    return;
  }
  // Each float is exact and as wide as the count it replaces.
  terrain::forBlocks(out, terrain::Spread{}, [&](int32_t first, int32_t end) {
    const size_t top = out.index(first, 0), stop = top + static_cast<size_t>(end - first) * static_cast<size_t>(out.nrows);
    for (size_t i = top; i < stop; ++i) ad8[i] = std::bit_cast<int32_t>(static_cast<float>(ad8[i]));
  }, ctx);
  writeGrid(name, out, std::span<const float>(reinterpret_cast<const float*>(ad8.data()), ad8.size()), io);
}

void run(const Settings& settings, std::ostream& console, GridIO& io) {
  RunRecord record;
  record.tool = "demnet";
  record.commandLine = settings.commandLine;
  oneArenaUnderLimits();
  largeBlocksApart();
  const bool byArea = !settings.areaText.empty();
  const double given = byArea ? parsePositive("demnet", settings.areaText, "channel area", "map units squared")
                              : parsePositive("demnet", settings.thresholdText, "channel threshold", "cells");
  double outletAt[2] = {0, 0};
  for (int k = 0; k < 2 && settings.outletGiven; ++k)
    if (!parseNumber(settings.outletText[k], outletAt[k]))
      throw Fatal("demnet: the outlet coordinate '" + settings.outletText[k] + "' is not a number");
  double snap = 0;
  if (!parseNumber(settings.snapText, snap) || snap < 0)
    throw Fatal("demnet: the snap radius '" + settings.snapText + "' is not a number of cells of 0 or more");
  terrain::BreachLimits breach;
  if (!settings.breachDepthText.empty() &&
      (!parseNumber(settings.breachDepthText, breach.depth) || breach.depth < 0))
    throw Fatal("demnet: the breach depth '" + settings.breachDepthText + "' is not a number of 0 or more");
  if (!settings.breachLengthText.empty()) {
    double length = 0;
    if (!parseNumber(settings.breachLengthText, length) || length < 1 || length != std::floor(length))
      throw Fatal("demnet: the breach length '" + settings.breachLengthText +
                  "' is not a whole number of cells of 1 or more");
    breach.length = static_cast<int32_t>(std::min(length, 2147483647.0));
  }
  const std::string& dem = settings.demFile;
  const std::string& prefix = settings.prefix.empty() ? dem : settings.prefix;
  int stem = 0;
  const std::string pName = nameAdd(prefix, "p", &stem);
  const std::string ad8Name = nameAdd(prefix, "ad8");
  const std::string sd8Name = nameAdd(prefix, "sd8");
  const std::string scaName = nameAdd(prefix, "sca");
  const std::string slpName = nameAdd(prefix, "slp");
  const std::string treeName = stemName(prefix, stem, "tree.dat");
  const std::string coordName = stemName(prefix, stem, "coord.dat");
  const std::string prjName = stemName(prefix, stem, ".prj");
  // The DEM's coordinate system file is copied unchanged beside the grids
  // and the network, which may therefore replace it (the DEM's own name as
  // the prefix, the default).
  RunFiles files("demnet");
  files.input(dem);
  for (const std::string& side : gridSideFiles(dem)) files.carriedInput(side);
  for (const std::string* grid : {&pName, &ad8Name, &sd8Name, &scaName, &slpName})
    files.output(*grid, gridSideFiles(*grid));
  files.output(treeName).output(coordName).output(prjName, {}, true);
  const OutputLock lock("demnet", stemName(prefix, stem, ""));

  // The header alone decides whether the grid is one demnet can take and
  // whether the run fits, before a cell is read.
  bool headerRead = false;
  const GridSizeCheck check = [&](const GridGeometry& g) {
    headerRead = true;
    if (g.ncols <= 0 || g.nrows <= 0 || !(g.cellsize > 0) || !std::isfinite(g.cellsize))
      throw Fatal("demnet: '" + dem + "' is not a grid (its header gives no rows, columns or cell size)");
    if (g.cells() >= (size_t{1} << 32)) throw Fatal("demnet: the DEM '" + dem + "' has too many cells");
    checkGeometryFits("demnet", g, dem);
    checkMemory(MemoryNeed{"demnet", "the DEM '" + dem + "'", kBytesPerCell, g.cells(), 0, runFloor()});
  };
  Grid<float> demGrid;
  try {
    demGrid = readGrid<float>(dem, io, check);
  } catch (const Fatal&) {
    // A name that is no file and that the raster layer gave no reason for;
    // a name it refuses (a driver prefix, say) keeps the reader's line.
    std::error_code ec;
    if (!headerRead && !std::filesystem::exists(dem, ec) && io.LayerRefusal() == nullptr)
      throw Fatal("demnet: cannot open the DEM '" + dem + "': no such file");
    throw;
  }
  const GridGeometry g = demGrid.geometry;

  // A grid without a no-data value (NaN) marks no cell missing.
  terrain::Cells<float> z(g.cells());  // every cell set below, on the threads
  const float* block = demGrid.data();
  terrain::Elevations range;
  const size_t withData = terrain::surfaceOf(
      g, g.nodata, [&](int32_t c, int32_t r) { return block[g.index(c, r)]; }, std::span<float>(z), &range);
  demGrid = Grid<float>();  // the surface lives on in z
  returnFreed();
  if (withData == 0) throw Fatal("demnet: the DEM '" + dem + "' has no cell with data");
  checkElevationsFit(g, range, dem, settings.epsilonFill);

  // In cells, as the area grid counts; -area is turned at this DEM's cell
  // size, or on a grid in latitude and longitude compared with the true
  // areas in square metres.
  const CellMetric metric(g);
  const bool geographic = metric.geographic();
  terrain::NetworkRequest request;
  request.given = given;
  request.byArea = byArea;
  request.givenText = settings.areaText;
  request.outletGiven = settings.outletGiven;
  for (int k = 0; k < 2; ++k) {
    request.outletAt[k] = outletAt[k];
    request.outletText[k] = settings.outletText[k];
  }
  request.snap = snap;
  request.snapText = settings.snapText;
  if (!geographic && g.crs.empty() && g.filetype == GRID_ASCII && looksLikeDegrees(g)) {
    std::ostringstream w;
    w << "'" << dem << "' has no coordinate system and its header looks like degrees (cell size " << g.cellsize
      << "): it is taken as map units; a .prj beside it gives its system";
    std::cerr << "demnet: warning: " << w.str() << "\n";
    record.warnings.push_back(w.str());
  }

  terrain::Progress progress = terrain::Progress::onTerminal();
  Context ctx = linesTo(console);
  ctx.progress = progress.callback();
  terrain::D8Routing d8 = terrain::routeD8(g, z, settings.epsilonFill, settings.breachFill ? &breach : nullptr, ctx);
  terrain::Cells<int16_t>& p = d8.p;
  terrain::Cells<int32_t>& ad8 = d8.ad8;
  const terrain::Network net = terrain::traceNetwork(g, z, d8, request, dem, ctx);

  // The outlet's basin, a bit a cell: whether it reaches the edge of the
  // data, and with -clip the cells outside it lose their area and slope, so
  // that slope-area pairs made from the grids are the basin's.
  std::vector<bool> basin = terrain::basinOf(g, p, static_cast<size_t>(net.outlet));
  const int64_t edge = terrain::edgeCells(g, p, basin, static_cast<size_t>(net.outlet));
  if (!settings.clip) basin = std::vector<bool>();
  auto clipped = [&]<class T, class A>(std::vector<T, A>&& v) {
    if (!settings.clip) return std::move(v);
    terrain::forBlocks(g, terrain::Spread{}, [&](int32_t first, int32_t end) {
      const size_t top = g.index(first, 0), stop = top + static_cast<size_t>(end - first) * static_cast<size_t>(g.nrows);
      for (size_t i = top; i < stop; ++i)
        if (!basin[i]) v[i] = static_cast<T>(terrain::kNoData);
    }, ctx);
    return std::move(v);
  };

  // Every check is past: each grid is now written in the order of the
  // files and freed once written, so that few are held at once; the sca
  // while the network's text is made, as a write is mostly a wait for the
  // disk. The D8 area becomes floats in its own cells.
  progress.stage("writing D8 directions and area");
  GridGeometry out = g;
  out.nodata = terrain::kNoData;
  // The raster layer's blocks, freed once each grid is written, go back
  // to the system rather than stay in the heap under the next grids.
  writeGrid(pName, out, std::span<const int16_t>(p), io);
  returnFreed();
  ad8 = clipped(std::move(ad8));
  writeAreaGridInPlace(ad8Name, out, std::span<int32_t>(ad8), io, ctx);
  ad8 = terrain::Cells<int32_t>();
  returnFreed();
  progress.stage("D8 slope");
  {
    const terrain::Cells<float> sd8 = clipped(terrain::slopes(g, z, p, ctx));
    writeGrid(sd8Name, out, std::span<const float>(sd8), io);
  }
  returnFreed();
  // The D-infinity flow is made twice, for the slope and then packed for
  // the area, rather than held whole beside the surface.
  progress.stage("D-infinity flow, area and slope");
  {
    const terrain::Cells<float> slp = clipped(terrain::dinfSlope(g, z, p, ctx));
    writeGrid(slpName, out, std::span<const float>(slp), io);
  }
  returnFreed();
  terrain::Cells<float> sca = clipped(terrain::dinfAreaOf(g, std::move(z), std::move(p), {}, ctx));
  const terrain::NetworkText text = besideWrite([&] { writeGrid(scaName, out, std::span<const float>(sca), io); },
                                                [&] { return terrain::networkText(net, ctx); });
  sca = terrain::Cells<float>();
  progress.stage("writing the network");
  writeNetwork(text, treeName, coordName);
  // The network's coordinate system, for what is made from the network
  // alone (import71's GeoPackages).
  const std::string crsName = g.crs.empty() ? std::string() : prjName;
  if (!crsName.empty()) writeCrsFile(crsName, g.crs);
  progress.done();

  const size_t outlet = static_cast<size_t>(net.outlet);
  const LinkRecord& link0 = net.links[0];
  const PointRecord& end = net.points[static_cast<size_t>(link0.endPoint)];
  const size_t links = net.links.size(), points = net.points.size();
  const std::string recordName = stemName(prefix, stem, "demnet.json");
  const std::string edgeWarning = "the basin of the outlet touches the edge of the data at " + std::to_string(edge) +
                                  " cells: its area and the figures drawn from it may be incomplete";
  const std::string capacityWarning = "the network programs read at most " + std::to_string(MAX_LINKS) + " links and " +
                                      std::to_string(MAX_POINTS) + " points; raise the threshold";
  const bool overCapacity =
      links > static_cast<size_t>(MAX_LINKS) || points > static_cast<size_t>(MAX_POINTS);
  {
    const char* areaUnit = geographic ? "m2" : "map units squared";
    RecordJson& s = record.settings;
    s["dem"] = dem;
    s["prefix"] = prefix;
    s["threshold_cells"] = byArea ? RecordJson(nullptr) : RecordJson(given);
    s["area"] = byArea ? RecordJson(given) : RecordJson(nullptr);
    s["outlet"] = settings.outletGiven ? RecordJson::array({outletAt[0], outletAt[1]}) : RecordJson(nullptr);
    s["snap_cells"] = snap;
    s["fill"] = settings.epsilonFill ? "epsilon" : settings.breachFill ? "breach" : "level";
    if (settings.breachFill) {
      s["breach_depth"] = breach.depth;
      s["breach_length_cells"] = breach.length;
    }
    s["clip"] = settings.clip;
    RecordJson& r = record.results;
    r["grid"] = {{"ncols", g.ncols}, {"nrows", g.nrows}, {"cells_with_data", withData}, {"cellsize", g.cellsize},
                 {"geographic", geographic}};
    r["basin"] = {{"outlet_column", g.column(outlet)}, {"outlet_row", g.row(outlet)}, {"outlet_x", end.x},
                  {"outlet_y", end.y}, {"cells", net.basinCells}, {"area", end.area}, {"edge_cells", edge},
                  {"complete", edge == 0}};
    r["network"] = {{"links", links}, {"sources", net.sources}, {"points", points},
                    {"outlet_order", link0.order}};
    record.units = {{"threshold_cells", "cells"}, {"area", areaUnit}, {"outlet", "map units"},
                    {"breach_depth", "elevation units"}, {"breach_length_cells", "cells"},
                    {"snap_cells", "cells"}, {"cellsize", geographic ? "degrees" : "map units"},
                    {"outlet_x", "map units"}, {"outlet_y", "map units"}, {"cells", "cells"},
                    {"edge_cells", "cells"}, {"cells_with_data", "cells"}};
    record.inputs = {dem};
    record.outputs = {pName, ad8Name, sd8Name, scaName, slpName, treeName, coordName};
    if (!crsName.empty()) record.outputs.push_back(crsName);
    record.crs = g.crs;
    if (overCapacity) record.warnings.push_back(capacityWarning);
    if (edge > 0) record.warnings.push_back(edgeWarning);
  }
  writeRunRecord(recordName, record);
  console << "DEM " << dem << ": " << g.ncols << " x " << g.nrows << " cells, " << withData << " with data\n";
  if (geographic)
    console << "Latitude and longitude: lengths, slopes and areas in metres on the ellipsoid of the DEM's datum\n";
  console << "Outlet at column " << g.column(outlet) << ", row " << g.row(outlet) << ", draining " << net.basinCells
          << " cells\n";
  console << "Channel network: " << links << " links, " << net.sources << " sources, " << points
          << " points, outlet order " << link0.order << "\n";
  if (link0.startPoint == link0.endPoint)
    console << "Note: the outlet cell is itself a junction, so link 0 has a single point and wenlode gives it no "
               "subbasin of its own; another threshold moves the junction\n";
  if (overCapacity) console << "Warning: " << capacityWarning << "\n";
  if (settings.clip)
    console << "Area and slope grids without data outside the outlet's " << net.basinCells << " cells\n";
  if (edge > 0) console << "Warning: " << edgeWarning << "\n";
  for (const std::string* name : {&pName, &ad8Name, &sd8Name, &scaName, &slpName, &treeName, &coordName})
    console << "Wrote " << *name << "\n";
  if (!crsName.empty()) console << "Wrote " << crsName << "\n";
  console << "Wrote " << recordName << "\n";
}

}  // namespace ct::demnet
