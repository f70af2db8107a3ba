// demnet: the terrain preparation that the six programs take as input. From a
// DEM it derives D8 flow directions on a depression-free surface, D8
// contributing area and slope, and the channel network of the largest basin
// as link and coordinate records.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "grid/grid.h"
#include "terrain/terrain.h"

namespace ct {
class GridIO;
}

namespace ct::demnet {

// The link file and the coordinate file of a network.
void writeNetwork(const terrain::Network& net, const std::string& treeFile, const std::string& coordFile);
void writeNetwork(const terrain::NetworkText& text, const std::string& treeFile, const std::string& coordFile);

struct Settings {
  std::string demFile;
  std::string thresholdText;  // as given, checked by run(); empty when areaText is given
  std::string prefix;         // empty: the DEM's file name
  std::string areaText{};     // -area: the channel threshold in map units squared
  bool outletGiven = false;   // -outlet x y, in map units
  std::string outletText[2]{};
  std::string snapText = "3";  // -snap: the outlet's search radius in cells
  bool epsilonFill = false;    // -fill epsilon: flats drain to their nearest spill point
  bool breachFill = false;     // -fill breach: channels cut through barriers, then the level fill
  std::string breachDepthText = "10";    // -breach_depth: the deepest cut, in elevation units
  std::string breachLengthText = "100";  // -breach_length: a channel's reach from its pit in cells
  bool clip = false;           // -clip: area and slope grids without data outside the outlet's basin
  Request request = Request::Run;
  bool operator==(const Settings&) const = default;
  std::vector<std::string> commandLine{};  // for the run record: the program's name and its arguments
};

// Parses the command line (without the program name) by argumentTable():
// "--help", "-h" or "--version" as a request, else the grid and threshold;
// a refusal is a Fatal of status 2, its one line followed by the usage.
// The values stay as typed; run() reads them.
Settings parseArguments(const std::vector<std::string>& args);
// The same by a table that holds demnet's own (a tool that takes demnet's
// arguments and more), whose further options the caller reads.
Settings parseArguments(const cli::Table& table, const std::vector<std::string>& args);
const cli::Table& argumentTable();
// The help or the version for a request other than Run; returns 0.
int answerRequest(Request request, std::ostream& console);

// The D8 area grid in the type tamrick reads it, float, where every count is
// exact in one (all below 2^24) and the grid goes out as a raster; else (an
// ASCII grid, whose text is the same either way below a million cells and
// exact only as integers beyond, or a count of 2^24 or more) in 32-bit
// integers.
bool areaAsFloat(const GridGeometry& out, std::span<const int32_t> ad8);
void writeAreaGrid(const std::string& name, const GridGeometry& out, std::span<const int32_t> ad8, GridIO& io);
// The same, turning the cells into floats in place when they are written so.
void writeAreaGridInPlace(const std::string& name, const GridGeometry& out, std::span<int32_t> ad8, GridIO& io,
                          const Context& ctx = defaultContext());

// The whole run: read the DEM, derive and write every output (the grids in
// the DEM's form, ASCII grid or raster), report on console. Throws Fatal on
// bad input. The raster layer is the system's unless io is given.
void run(const Settings& settings, std::ostream& console);
void run(const Settings& settings, std::ostream& console, GridIO& io);

// What demnet-mpi shares with demnet's run, its messages naming tool: "%g"
// of v; the whole text as a finite number, or false; a positive number or
// the refusal naming what and its unit; the refusal of a grid whose area,
// path lengths or edges would overflow the outputs' floats.
std::string shortNumber(double v);
bool parseNumber(const std::string& text, double& v);
double parsePositive(const std::string& tool, const std::string& text, const std::string& what,
                     const std::string& unit);
void checkGeometryFits(const std::string& tool, const GridGeometry& g, const std::string& dem);

}  // namespace ct::demnet
