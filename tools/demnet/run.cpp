// demnet's run: the DEM read through the grid module, the steps, and every
// output written in the DEM's form (ASCII grid or raster).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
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

// Column pointers over a column-major vector, the matrix form gridwrite takes.
template <typename T>
std::vector<void*> columns(const GridShape& g, std::vector<T>& v) {
  std::vector<void*> cols(static_cast<size_t>(g.ncols));
  for (int32_t c = 0; c < g.ncols; ++c) cols[static_cast<size_t>(c)] = v.data() + g.index(c, 0);
  return cols;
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

  void** matrix = nullptr;
  int32_t ncols = -1, nrows = -1, filetype = -1;
  float dx = 0, dy = 0;
  float nodata = std::numeric_limits<float>::quiet_NaN();
  GridShape g;
  g.cellsize = 0;
  const int status = gridReadWith(io, dem.c_str(), &matrix, GRID_FLOAT, &ncols, &nrows, &dx, &dy, g.bndbox, &g.cellsize,
                                  &nodata, &filetype);
  const std::unique_ptr<void*, void (*)(void**)> owned(matrix, freeMatrix);
  // gridread has printed the reason when it failed; this line is the verdict.
  if (status != 0 || matrix == nullptr) throw Fatal("demnet: cannot read the DEM grid '" + dem + "'");
  if (ncols <= 0 || nrows <= 0 || !(g.cellsize > 0) || !std::isfinite(g.cellsize))
    throw Fatal("demnet: '" + dem + "' is not a grid (its header gives no rows, columns or cell size)");
  g.ncols = ncols;
  g.nrows = nrows;
  if (g.cells() >= (size_t{1} << 32)) throw Fatal("demnet: the DEM '" + dem + "' has too many cells");

  std::vector<float> z(g.cells());
  const float* block = static_cast<const float*>(matrix[0]);
  size_t withData = 0;
  for (size_t i = 0; i < z.size(); ++i) {
    const float v = block[i];
    const bool missing = std::isnan(v) || v == nodata;
    z[i] = missing ? std::numeric_limits<float>::quiet_NaN() : v;
    withData += missing ? 0 : 1;
  }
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

  auto write = [&](const std::string& name, std::vector<void*> cols, int datatype) {
    if (gridWriteWith(io, name.c_str(), cols.data(), datatype, g.ncols, g.nrows, dx, dy, g.bndbox, g.cellsize, kNoData,
                      filetype) != 0)
      throw Fatal("demnet: cannot write the grid '" + name + "'");
  };
  write(pName, columns(g, p), GRID_SHORT);
  write(ad8Name, columns(g, ad8), GRID_INT);
  write(sd8Name, columns(g, sd8), GRID_FLOAT);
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
