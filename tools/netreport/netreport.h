// netreport: one self-contained HTML page on a channel network: hillshade
// maps of the network by Strahler order and of each link's ksn, slope-area,
// Horton, profile and chi plots, and the tables, all computed through
// netstats' library.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "grid/grid.h"
#include "grid/metric.h"
#include "tools/netstats/netstats.h"

namespace ct::netreport {

struct Settings {
  Request request = Request::Run;
  netstats::Settings stats;  // the subnetwork, the pairs file, the subbasin order
  std::string demFile;       // -dem, else the prefix itself when it is a file; empty: no map background
  std::string binnedTable;   // tamrick's <stem>sa.dat when it is there
  std::string output;        // -o; default <stem>report.html
  std::vector<std::string> inputs;  // files read, for the settings table
  std::vector<std::string> commandLine;  // for the run record; set in main
  bool operator==(const Settings&) const = default;
};

// The command line's arguments and options, their help and usage.
const cli::Table& argumentTable();

// args: after the program name. Throws Fatal naming the argument at fault,
// followed by the usage.
Settings parseArguments(const std::vector<std::string>& args);

// An 8-bit image, rows top first; channels 2 (grey, alpha) or 4 (RGBA).
struct Image {
  int32_t width = 0, height = 0, channels = 2;
  std::vector<uint8_t> pixels;
};

// Hillshade (Horn 1981 slope and aspect; sun azimuth 315°, altitude 45°),
// sampled at every step-th cell so that the image is at most maxWidth wide;
// no-data cells are transparent, a missing neighbour takes the centre's value.
Image hillshade(const Grid<float>& dem, int32_t maxWidth);
// The grey value of one cell at full resolution (0 .. 255).
double hillshadeAt(const Grid<float>& dem, int32_t c, int32_t r);
double hillshadeAt(const Grid<float>& dem, int32_t c, int32_t r, const CellMetric& metric);

// PNG through libpng; a failure is a Fatal.
std::string encodePng(const Image& image);
std::string base64(std::string_view bytes);

// The spread drawn about one of tamrick's binned means: one standard
// deviation either side in log slope, of the lognormal law with the bin's
// mean and variance (so always above zero; the mean itself where the
// variance is 0, not finite, or the mean not above 0).
std::pair<double, double> logSpread(double mean, double variance);

// The whole page.
std::string buildReport(const Settings& settings, std::ostream& console);

// Writes the page through a temporary and prints its path on console.
void run(const Settings& settings, std::ostream& console);

}  // namespace ct::netreport
