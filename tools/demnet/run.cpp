// demnet's run: the DEM read through the grid module, the steps, and every
// output written in the DEM's form (ASCII grid or raster).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <ostream>

#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tools/demnet/demnet.h"

namespace ct::demnet {

namespace {

const char* const kUsage = "Usage: demnet <dem_grid> <threshold_cells> [<filename_prefix>]";

double parseThreshold(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end != begin + text.size() || errno == ERANGE || !std::isfinite(v) || !(v > 0))
    throw Fatal("demnet: the channel threshold '" + text + "' is not a positive number of cells");
  return v;
}

}  // namespace

Settings parseArguments(const std::vector<std::string>& args) {
  if (const Request r = requestOf(args); r != Request::Run) {
    Settings s;
    s.request = r;
    return s;
  }
  if (args.size() < 2 || args.size() > 3) throw Fatal(kUsage, 2);
  Settings s;
  s.demFile = args[0];
  s.thresholdText = args[1];
  if (args.size() == 3) s.prefix = args[2];
  return s;
}

int answerRequest(Request request, std::ostream& console) {
  return ct::answerRequest(request, "demnet", std::string(kUsage) + "\n", console);
}

void run(const Settings& settings, std::ostream& console) { run(settings, console, systemGridIO()); }

void run(const Settings& settings, std::ostream& console, GridIO& io) {
  const double threshold = parseThreshold(settings.thresholdText);
  const std::string& dem = settings.demFile;
  std::error_code ec;
  if (!std::filesystem::exists(dem, ec)) throw Fatal("demnet: cannot open the DEM '" + dem + "': no such file");

  Grid<float> demGrid = readGrid<float>(dem, io);
  GridGeometry g = demGrid.geometry;
  if (g.ncols <= 0 || g.nrows <= 0 || !(g.cellsize > 0) || !std::isfinite(g.cellsize))
    throw Fatal("demnet: '" + dem + "' is not a grid (its header gives no rows, columns or cell size)");
  if (g.cells() >= (size_t{1} << 32)) throw Fatal("demnet: the DEM '" + dem + "' has too many cells");

  // A grid without a no-data value (NaN) marks no cell missing.
  const float nodata = g.nodata;
  std::vector<float> z(g.cells());
  const float* block = demGrid.data();
  size_t withData = 0;
  for (size_t i = 0; i < z.size(); ++i) {
    const float v = block[i];
    const bool missing = std::isnan(v) || v == nodata;
    z[i] = missing ? std::numeric_limits<float>::quiet_NaN() : v;
    withData += missing ? 0 : 1;
  }
  demGrid = Grid<float>();  // the surface lives on in z
  if (withData == 0) throw Fatal("demnet: the DEM '" + dem + "' has no cell with data");

  fillDepressions(g, z);
  std::vector<int16_t> p = flowDirections(g, z);
  std::vector<int32_t> ad8 = contributingArea(g, p);
  std::vector<float> sd8 = slopes(g, z, p);
  const Network net = buildNetwork(g, z, p, ad8, threshold);
  if (net.outlet < 0)
    throw Fatal("demnet: the DEM '" + dem + "' has no cell with data inside its outermost ring of cells");
  if (net.links.empty()) {
    char t[64];
    std::snprintf(t, sizeof t, "%g", threshold);
    throw Fatal("demnet: no basin of '" + dem + "' reaches the channel threshold of " + t +
                " cells (the largest drains " + std::to_string(net.basinCells) + ")");
  }

  const std::string& prefix = settings.prefix.empty() ? dem : settings.prefix;
  int stem = 0;
  const std::string pName = nameAdd(prefix, "p", &stem);
  const std::string ad8Name = nameAdd(prefix, "ad8");
  const std::string sd8Name = nameAdd(prefix, "sd8");
  const std::string treeName = stemName(prefix, stem, "tree.dat");
  const std::string coordName = stemName(prefix, stem, "coord.dat");

  g.nodata = kNoData;
  writeGrid(pName, g, std::span<const int16_t>(p), io);
  writeGrid(ad8Name, g, std::span<const int32_t>(ad8), io);
  writeGrid(sd8Name, g, std::span<const float>(sd8), io);
  writeNetwork(net, treeName, coordName);

  const size_t outlet = static_cast<size_t>(net.outlet);
  console << "DEM " << dem << ": " << g.ncols << " x " << g.nrows << " cells, " << withData << " with data\n";
  console << "Outlet at column " << g.column(outlet) << ", row " << g.row(outlet) << ", draining " << net.basinCells
          << " cells\n";
  console << "Channel network: " << net.links.size() << " links, " << net.sources << " sources, " << net.points.size()
          << " points, outlet order " << net.links[0].order << "\n";
  if (net.links[0].startPoint == net.links[0].endPoint)
    console << "Note: the outlet cell is itself a junction, so link 0 has a single point and wenlode gives it no "
               "subbasin of its own; another threshold moves the junction\n";
  if (net.links.size() > static_cast<size_t>(MAX_LINKS) || net.points.size() > static_cast<size_t>(MAX_POINTS))
    console << "Warning: the network programs read at most " << MAX_LINKS << " links and " << MAX_POINTS
            << " points; raise the threshold\n";
  for (const std::string* name : {&pName, &ad8Name, &sd8Name, &treeName, &coordName})
    console << "Wrote " << *name << "\n";
}

}  // namespace ct::demnet
