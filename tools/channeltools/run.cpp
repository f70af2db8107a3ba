// channeltools' command line and its list of programs.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/fatal.h"
#include "platform/platform.h"
#include "tools/channeltools/channeltools.h"

namespace ct::channeltools {

namespace {

namespace fs = std::filesystem;
using cli::Kind;

// One table serves the parser, the refusals and the help text. A flag added here must also be
// copied into Settings by parseArguments, or it is accepted and then dropped. The exclusive pair
// forbids -area together with -cells; that one of them is present is checked in parseArguments.
const cli::Table kTable{
    .tool = "channeltools run",
    .purpose = "the whole job from a DEM: grids, network, tables, GeoPackage, slope-area pairs, subbasins, "
               "statistics and the report, in one folder that appears only when every step succeeded.",
    .positionals = {{.name = "<dem>", .meaning = "the DEM: an ASCII grid, or a raster GDAL reads"}},
    .options = {{.flag = "-area",
                 .rule = {.kind = Kind::Real, .real = cli::above(0)},
                 .values = "m2",
                 .meaning = "channels drain at least this area (this or -cells)",
                 .unit = "map units squared (m2 on a grid in latitude and longitude)"},
                {.flag = "-cells",
                 .rule = {.kind = Kind::Real, .real = cli::above(0)},
                 .values = "n",
                 .meaning = "channels drain at least this many cells (this or -area)",
                 .unit = "cells"},
                {.flag = "-outlet",
                 .rule = {.kind = Kind::Real},
                 .values = "x y",
                 .meaning = "the network of the outlet nearest this point",
                 .unit = "map units",
                 .fallback = "the outlet of the largest basin"},
                {.flag = "-basins",
                 .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(0)},  // as every tool's -basins
                 .values = "orderthresh",
                 .meaning = "subbasins of the reaches of this Strahler order and above",
                 .fallback = "3, or the outlet's order when it is lower"},
                {.flag = "-fill",
                 .rule = {.kind = Kind::Choice, .choices = "level|epsilon|breach"},
                 .meaning = "how demnet treats depressions",
                 .fallback = "demnet's (level)"},
                {.flag = "-o",
                 .rule = {.kind = Kind::Name},
                 .values = "folder",
                 .meaning = "the output folder; an earlier one that channeltools made is replaced whole",
                 .fallback = "<dem stem>_channeltools beside the DEM"}},
    .exclusive = {{"-area", "-cells"}},
    .examplePrefix = "dem.tif",
    .reads = {{"dem.tif", "the DEM (and its .prj or the raster's coordinate system)"}},
    .writes = {{"dem_channeltools/", "every output, index.html (the report) and README.txt (what each file is)"}},
    .example = "channeltools run dem.tif -area 1e6 -basins 3",
    .readme = "Tools"};

// The name is what the user types and also the file name looked for in the program folder, so the
// two cannot differ.
struct Entry {
  const char* name;
  const char* what;
};
// The six programs, then our tools.
constexpr Entry kPrograms[] = {
    {"pellor", "link analysis table (li.dat) of a network"},
    {"quonder", "stream analysis table (st.dat) of a network"},
    {"kelvane", "link coverage (li.e00) of a network, and its GeoPackage with -i"},
    {"dorvish", "stream coverage (st.e00) of a network, and its GeoPackage with -i"},
    {"tamrick", "slope-area pairs (saraw.dat) and their bins (sa.dat) from area and slope grids"},
    {"wenlode", "subbasin grid (w) of the reaches of an order and above"},
    {"demnet", "D8 and D-infinity grids and the channel network from a DEM"},
    {"import71", "an E00 coverage as a GeoPackage"},
    {"netexport", "a network's links, streams, nodes and subbasins as a GeoPackage or CSV"},
    {"netstats", "Horton ratios, slope-area and chi fits, profiles and subbasin figures"},
    {"netreport", "one self-contained HTML report on a network"},
    {"netgen", "random channel networks for tests"},
    {"watersheds", "the watersheds of given outlets"},
};

}  // namespace

const cli::Table& argumentTable() { return kTable; }

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  const cli::Parsed p = cli::parse(kTable, args);
  s.request = p.request;
  // A help or version request leaves here, before a DEM or a threshold is asked for.
  if (s.request != Request::Run) return s;
  s.dem = p.positional(0);
  // The table can only refuse both flags together. With neither, the run would have no channel
  // threshold, so it is refused here.
  if (!p.has("-area") && !p.has("-cells")) cli::refuse(kTable, "-area or -cells is needed: the channel threshold");
  s.areaText = p.text("-area");
  s.cellsText = p.text("-cells");
  s.outletGiven = p.has("-outlet");
  // The index picks the value after the flag: `-outlet 500 1200` gives outletText[0] = "500" and
  // outletText[1] = "1200".
  s.outletText[0] = p.text("-outlet", 0);
  s.outletText[1] = p.text("-outlet", 1);
  p.take("-basins", s.basinOrder);
  p.take("-fill", s.fill);
  p.take("-o", s.output);
  return s;
}

// programFolder reports failure as an empty string. It becomes a Fatal here because main joins the
// folder and a name with a slash: an empty folder would turn netgen into /netgen, at the root of
// the file system.
std::string binaryFolder() {
  const std::string folder = programFolder();
  if (folder.empty()) throw Fatal("channeltools: cannot find the folder it runs from, where its programs are");
  return folder;
}

// An exact match, case included. main asks this before it builds a path, so a first argument such
// as `../x` never reaches execv.
bool isProgram(const std::string& name) {
  for (const Entry& e : kPrograms)
    if (name == e.name) return true;
  return false;
}

// The text is made anew on each call, since it looks in binDir for every listed program and marks
// those that are missing.
std::string overview(const std::string& binDir) {
  std::string s =
      "channeltools: channel networks and terrain grids from a DEM.\n\n"
      "Usage: channeltools run <dem> (-area <m2> | -cells <n>) [-outlet <x> <y>] [-basins <orderthresh>]\n"
      "                        [-fill level|epsilon|breach] [-o <folder>]\n"
      "       channeltools <program> <arguments>...\n"
      "       channeltools run --help         the job's options, files and an example\n\n"
      "  run         the whole job: demnet, pellor, quonder, tamrick, wenlode, netexport, netstats, netreport\n";
  for (const Entry& e : kPrograms) {
    // With an error code is_regular_file does not throw: a missing file or an unreadable folder
    // gives false, and the line says "(not built)".
    std::error_code ec;
    const bool built = fs::is_regular_file(fs::path(binDir) / e.name, ec);
    std::string line = "  " + std::string(e.name);
    // Pads to the column where the text of the `run` line above starts: "  pellor" has 8
    // characters and gets 6 spaces. resize also cuts, so a name of 12 letters or more would lose
    // its gap or its end.
    line.resize(14, ' ');
    s += line + e.what + (built ? "" : " (not built)") + "\n";
  }
  s += "\nEach program also runs by its own name (" + binDir +
       "); `<program> --help` explains it. README section: Tools.\n";
  return s;
}

}  // namespace ct::channeltools
