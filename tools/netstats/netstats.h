// netstats: statistics of a channel network for our own analyses: Horton
// ratios of the Strahler streams, slope-area fits with bootstrap intervals,
// chi analysis, longitudinal profiles and per-subbasin figures. The
// statistics themselves are the analysis library's; here are the command
// line, the tables read, the run and the files written (output.cpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "common/about.h"
#include "common/context.h"
#include "common/options.h"
#include "grid/grid.h"
#include "network/network.h"
#include "network/streams.h"

namespace ct::netstats {

// ---------------------------------------------------------------------------
// Settings.

// The least data of a reported fit, as netstats and netreport read it.
inline const cli::Option kMinBinsOption{
    .flag = "-minbins",
    .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(2, 1000000)},
    .values = "count",
    .meaning = "a slope-area fit is reported only from at least this many bins",
    .unit = "bins",
    .fallback = "5"};
inline const cli::Option kMinPointsOption{
    .flag = "-minpoints",
    .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(2, std::numeric_limits<int64_t>::max())},
    .values = "count",
    .meaning = "a slope-area or chi fit is reported only from at least this many points",
    .unit = "points",
    .fallback = "20"};

struct Settings {
  Request request = Request::Run;
  std::string prefix;
  std::string linkFile;
  std::string coordFile;
  std::string outputStem;  // the files are <outputStem>horton.csv, ...stats.json
  std::string pairsFile;   // tamrick's saraw.dat of the same prefix
  std::string flowFile;    // D8 directions, for -basins
  int32_t link_no = 0;
  float min_area = 0;
  analysis::SlopeWindow window = analysis::SlopeWindow::Distance;
  double windowLength = 0;  // distance window (map units; 0: the two neighbours) or drop
  bool usePairs = false;
  double pairsMinArea = -1;  // < 0: the smallest area on the subnetwork
  double slopeFloor = 1e-4;
  double binWidth = 0.1;  // decades of area
  int32_t binMinCount = 3;
  analysis::FitRules rules;  // the least data a reported fit is drawn from
  int32_t resamples = 1000;
  uint64_t seed = 1;
  double thetaRef = 0.45;
  double thetaMin = 0.10, thetaMax = 0.90, thetaStep = 0.01;
  bool leaveOutHighest = false;
  int32_t basinOrder = -1;  // >= 0: per-subbasin table with this order threshold
  std::vector<std::string> commandLine;  // for the run record; set in main
  bool operator==(const Settings&) const = default;
};

// The command line's arguments and options, their help and usage.
const cli::Table& argumentTable();
// The file names of a prefix and the defaults.
Settings settingsFor(const std::string& prefix);
// args: the arguments after the program name. Throws Fatal naming the
// argument at fault, followed by the usage.
Settings parseArguments(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// The network's tables.

// tamrick's raw table: the heading line, then an area and a slope per line.
// An area that is not a finite number above 0 stops with a Fatal naming the
// line; a pair whose slope is not (no-data or flat cells) is left out.
std::vector<analysis::SlopeAreaSample> readPairs(const std::string& path);

// tamrick's binned table: the heading line, then per bin the count, the
// geometric mean area, the mean slope and the slope variance. A line that
// does not hold them, or whose count is no whole number of at least 0,
// stops with a Fatal naming the line; a bin whose area or mean slope is not
// a finite number above 0 (the empty bin of a table without pairs), or
// whose variance is not finite, is left out.
struct BinnedRow {
  int64_t count = 0;
  double area = 0, slope = 0, variance = 0;
};
std::vector<BinnedRow> readBinnedTable(const std::string& path);

// ---------------------------------------------------------------------------
// The run.

struct SubbasinRow {
  int32_t number = 0;
  int64_t cells = 0;
  double area = 0;
  std::vector<int64_t> streamsByOrder;  // orders 1 .. highest of the whole subnetwork
  analysis::PowerLaw fit;                         // binned slope-area fit of its nodes
  bool complete = true;                 // no cell on the grid's edge or beside a cell without data
};

// What demnet's run record beside the network says of how it was made,
// carried into the summary and the report.
struct SourceRun {
  bool present = false;
  std::string record, dem, fill;
  double thresholdCells = NAN, area = NAN;  // NaN: not given
  bool outletGiven = false;
  double outletX = NAN, outletY = NAN;
  bool clip = false;
  int64_t edgeCells = -1;  // -1: not recorded
};

struct Results {
  Subnetwork sub;
  analysis::Channel channel;
  analysis::Horton horton;
  analysis::SlopeAreaFit points;
  bool hasPairs = false;
  double pairsMinArea = 0;
  analysis::SlopeAreaFit pairs;
  double chiThetaRef = 0;
  analysis::ConcavityScan concavity;
  analysis::LineFit ksnRef, ksnBest;  // the whole network's z against chi
  analysis::ChiSteepness steepnessRef;
  std::vector<analysis::StreamFigures> streams;
  std::vector<analysis::ProfileRow> mainStem, profiles;
  bool hasSubbasins = false;
  std::vector<SubbasinRow> subbasins;
  SourceRun source;
};

// demnet's record of the network, read when it is there.
SourceRun readSourceRun(const std::string& linkFile);

// Messages of the subbasin labelling go to console.
Results analyse(const Settings& settings, const Context& ctx);
// The same on a network already loaded (without demnet's record of it).
Results analyse(const Settings& settings, const ChannelNetwork& net, const Context& ctx);

// wenlode's subbasin grid at settings.basinOrder on settings.flowFile:
// cells numbered 1 .. count, 0 outside every subbasin.
struct Subbasins {
  Grid<int32_t> basin;
  int64_t count = 0;
  std::vector<bool> atEdge;  // by number, from 1
};
Subbasins subbasinGrid(const ChannelNetwork& net, const Settings& settings, const Context& ctx);

// The subbasins of wenlode's reaches at settings.basinOrder, on the D8 grid
// settings.flowFile; the channel's nodes are assigned by the cell they lie in.
std::vector<SubbasinRow> subbasinRows(const ChannelNetwork& net, const analysis::Channel& ch, const Settings& settings,
                                      const Context& ctx);

// Refuses, with the reason, a name too long for its folder's file system,
// before anything is written (the temporary would be made, the rename not).
void checkNameFits(const std::string& path, const std::string& what);

// The names of the files writeResults writes.
std::vector<std::string> outputFiles(const Settings& settings);
// The JSON summary's text.
std::string summaryJson(const Settings& s, const Results& r);
// Writes every table and the JSON summary, replacing files of those names.
void writeResults(const Settings& settings, const Results& results);
// The short human summary.
void printSummary(const Settings& settings, const Results& results, std::ostream& out);

void run(const Settings& settings, std::ostream& console);

}  // namespace ct::netstats
