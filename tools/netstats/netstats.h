// netstats: statistics of a channel network for our own analyses: Horton
// ratios of the Strahler streams, slope-area fits with bootstrap intervals,
// chi analysis, longitudinal profiles and per-subbasin figures. Every
// statistic is a pure function from plain inputs to a plain struct; the file
// writing lives apart (output.cpp), so that other tools can call them.
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "grid/grid.h"
#include "network/network.h"
#include "network/streams.h"

namespace ct::netstats {

// ---------------------------------------------------------------------------
// Settings.

enum class SlopeWindow { Distance, Drop };

// A fit is reported only when drawn from at least minBins bins and
// minPoints points, and never when its r2 is 1 from fewer than 3 distinct
// areas (or chi values): two points always lie on a line.
struct FitRules {
  int32_t minBins = 5;
  int64_t minPoints = 20;
  bool operator==(const FitRules&) const = default;
};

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
  SlopeWindow window = SlopeWindow::Distance;
  double windowLength = 0;  // distance window (map units; 0: the two neighbours) or drop
  bool usePairs = false;
  double pairsMinArea = -1;  // < 0: the smallest area on the subnetwork
  double slopeFloor = 1e-4;
  double binWidth = 0.1;  // decades of area
  int32_t binMinCount = 3;
  FitRules rules;  // the least data a reported fit is drawn from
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
// The channel as a tree of points.

struct ChannelNode {
  int32_t point = 0;    // point record
  int32_t down = -1;    // node downstream; -1 at the outlet; always a smaller index
  int32_t sublink = 0;  // SubnetworkLink (1 .. IT)
  double x = 0, y = 0;
  double distance = 0;  // as in the coordinate file (grows upstream)
  double elevation = 0;
  double area = 0;
};

struct Channel {
  std::vector<ChannelNode> nodes;     // by SubnetworkLink, each run downstream first
  std::vector<int32_t> begin, end;    // node range of SubnetworkLink k (index 1 .. IT)
  std::vector<int32_t> entry;         // node that the children of k drain into
  std::vector<int32_t> order;         // Strahler order of k
  std::vector<int32_t> child1, child2, parent;
  std::vector<Stream> streams;        // formStreams order; stream id = index + 1
  std::vector<int32_t> streamOf;      // stream id of SubnetworkLink k
};

// The points of every run from its top point (the first reaching min_area)
// down to its bottom; a junction point that repeats the point above is kept
// once; a run's lowest point other than the outlet's is the junction, which
// belongs to the run below.
Channel buildChannel(const ChannelNetwork& net, const Subnetwork& sub, float min_area);

// Nodes of a stream, downstream first.
std::vector<int32_t> streamNodes(const Channel& ch, int32_t stream);
// Outlet to source along the branch of larger area at every junction (the
// area at each branch's lowest point; child1 on a tie).
std::vector<int32_t> mainStem(const Channel& ch);

// ---------------------------------------------------------------------------
// Least squares and the bootstrap generator.

struct LineFit {
  double slope = 0, intercept = 0, r2 = 0;
  int64_t n = 0;
  bool valid = false;  // n >= 2 and x not constant
  std::string reason;  // where FitRules were applied: why the fit is not reported
};

LineFit leastSquares(std::span<const double> x, std::span<const double> y);

// xoshiro256** 1.0 (Blackman & Vigna 2018) seeded by SplitMix64 from one
// 64-bit seed: the same numbers on every machine.
class Random {
 public:
  explicit Random(uint64_t seed);
  uint64_t next();
  // Uniform in [0, n), n >= 1: Lemire's multiply-shift with rejection.
  uint64_t below(uint64_t n);

 private:
  uint64_t s_[4];
};

// ---------------------------------------------------------------------------
// Horton analysis.

struct StreamFigures {
  int32_t order = 0;
  double length = 0, drop = 0, area = 0;
  int32_t firstLink = 0, lastLink = 0;  // network links, for the tables
};

struct OrderFigures {
  int32_t order = 0;
  int64_t count = 0;
  double totalLength = 0, meanLength = 0, meanArea = 0, meanSlope = 0, meanDrop = 0;
};

struct Ratio {
  double value = 0, r2 = 0;
  bool valid = false;
};

struct SuccessiveRatios {
  int32_t order = 0;  // the ratios of order and order + 1
  double Rb = 0, Rl = 0, Ra = 0, Rs = 0;
};

struct Horton {
  std::vector<OrderFigures> orders;  // orders 1 .. highest, every one present
  Ratio Rb, Rl, Ra, Rs;
  int32_t fittedOrders = 0;  // orders 1 .. fittedOrders entered the fits
  std::vector<SuccessiveRatios> successive;
};

// A stream's slope is drop / length; streams of length 0 add no slope.
Horton hortonAnalysis(std::span<const StreamFigures> streams, bool leaveOutHighest);

// The streams of the channel measured as the stream table measures them.
std::vector<StreamFigures> streamFigures(const ChannelNetwork& net, const Subnetwork& sub, const Channel& ch,
                                         float min_area);

// ---------------------------------------------------------------------------
// Slope-area fits.

struct SlopeAreaSample {
  double area = 0, slope = 0;
};

struct FitSettings {
  double binWidth = 0.1;
  int32_t binMinCount = 3;
  int32_t resamples = 1000;
  uint64_t seed = 1;
  double thetaRef = 0.45;
};

struct PowerLaw {
  double theta = 0, ks = 0, ksn = 0, r2 = 0;
  int64_t n = 0;  // pairs, or bins for the binned fit
  bool valid = false;
  // What the fit is drawn from: the samples, the bins that enter the fit
  // (every bin holding a sample for the fit of all pairs, the bins used for
  // the binned one) and its distinct areas (the bins' medians when binned).
  int64_t points = 0, bins = 0, distinct = 0;
  std::string reason;  // why the fit is not reported (see FitRules)
};

struct Interval {
  double low = 0, high = 0;
  bool valid = false;
};

struct PowerLawWithIntervals {
  PowerLaw fit;
  Interval theta, ks, ksn;
};

struct AreaBin {
  int32_t index = 0;  // floor((log10 A - log10 Amin) / width)
  int64_t count = 0;
  double medianArea = 0, medianSlope = 0;
  bool used = false;  // count >= binMinCount
};

struct SlopeAreaFit {
  int64_t samples = 0;
  std::vector<AreaBin> bins;
  PowerLawWithIntervals binned, all;
  int32_t resamples = 0;  // bootstrap resamples that gave both fits
};

// At most this many bins of area: more is refused before anything is allocated.
constexpr int64_t kMaxAreaBins = 1000000;

// Samples whose area or slope is not a finite number above 0 have no
// logarithm and are left out of every fit. More than kMaxAreaBins bins over
// the samples' areas is a Fatal naming the count.
SlopeAreaFit fitSlopeArea(std::span<const SlopeAreaSample> samples, const FitSettings& settings);

// The point estimate alone (no bootstrap), on the same samples and bins.
struct PointFits {
  std::vector<AreaBin> bins;
  PowerLaw binned, all;
};
PointFits fitPowerLaws(std::span<const SlopeAreaSample> samples, double binWidth, int32_t binMinCount,
                       double thetaRef);

// Clears a fit that breaks the FitRules (valid false, intervals dropped) and
// gives the reason.
void applyFitRules(PowerLaw& fit, const FitRules& rules);
void applyFitRules(PowerLawWithIntervals& fit, const FitRules& rules);
void applyFitRules(SlopeAreaFit& fit, const FitRules& rules);
// A line of elevation against chi: x holds the chi of its points.
void applyFitRules(LineFit& fit, std::span<const double> x, const FitRules& rules);

// The percentile interval of values: the sorted values at ranks
// round(0.025 (m - 1)) and round(0.975 (m - 1)), m finite values.
Interval percentileInterval(std::vector<double> values);

// Channel slope at each node (NaN where no window can be formed), measured
// along each stream: over a distance window centred on the node (at least
// one neighbour each way), or over runs of the given drop.
std::vector<double> nodeSlopes(const Channel& ch, SlopeWindow window, double length);
// One sample per node (distance window) or per run of the drop (area the
// geometric mean of its ends), slope at least floor.
// lowerNodes: when given, receives the node of each sample (the lower end of
// a run of the drop).
std::vector<SlopeAreaSample> pointSamples(const Channel& ch, SlopeWindow window, double length, double floor,
                                          std::vector<int32_t>* lowerNodes = nullptr);

// tamrick's raw table: the heading line, then an area and a slope per line.
// An area that is not a finite number above 0 stops with a Fatal naming the
// line; a pair whose slope is not (no-data or flat cells) is left out.
std::vector<SlopeAreaSample> readPairs(const std::string& path);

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
// Pairs with area >= minArea and slope >= floor.
std::vector<SlopeAreaSample> channelPairs(std::span<const SlopeAreaSample> pairs, double minArea, double floor);

// ---------------------------------------------------------------------------
// Chi analysis (A0 = 1).

// Chi at every node, integrated from the outlet by the trapezoid rule over
// the distance between each node and the node below.
std::vector<double> chiValues(const Channel& ch, double theta);

// RMS of the elevations of the nodes off the main stem about the main
// stem's elevation at the same chi (linear between its nodes), over the
// nodes whose chi lies within the main stem's.
double collinearityMisfit(const Channel& ch, std::span<const int32_t> stem, std::span<const double> chi);

struct ConcavityScan {
  std::vector<double> theta, misfit;
  double best = 0;
  bool valid = false;
};
ConcavityScan scanConcavity(const Channel& ch, std::span<const int32_t> stem, double min, double max, double step);

// Least-squares slope of elevation against chi over the nodes of each
// SubnetworkLink (with the node it drains into) and of each stream.
struct ChiSteepness {
  std::vector<LineFit> links;    // index 1 .. IT
  std::vector<LineFit> streams;  // index 1 .. stream count
};
ChiSteepness chiSteepness(const Channel& ch, std::span<const double> chi);
LineFit elevationAgainstChi(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi);

// ---------------------------------------------------------------------------
// Profiles.

struct ProfileRow {
  int32_t stream = 0;
  double distance = 0;  // from the subnetwork's outlet
  double elevation = 0, area = 0, chi = 0, slope = 0;
};

std::vector<ProfileRow> profileRows(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi,
                                    std::span<const double> slope);

// ---------------------------------------------------------------------------
// The run.

struct SubbasinRow {
  int32_t number = 0;
  int64_t cells = 0;
  double area = 0;
  std::vector<int64_t> streamsByOrder;  // orders 1 .. highest of the whole subnetwork
  PowerLaw fit;                         // binned slope-area fit of its nodes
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
  Channel channel;
  Horton horton;
  SlopeAreaFit points;
  bool hasPairs = false;
  double pairsMinArea = 0;
  SlopeAreaFit pairs;
  double chiThetaRef = 0;
  ConcavityScan concavity;
  LineFit ksnRef, ksnBest;  // the whole network's z against chi
  ChiSteepness steepnessRef;
  std::vector<StreamFigures> streams;
  std::vector<ProfileRow> mainStem, profiles;
  bool hasSubbasins = false;
  std::vector<SubbasinRow> subbasins;
  SourceRun source;
};

// demnet's record of the network, read when it is there.
SourceRun readSourceRun(const std::string& linkFile);

// Messages of the subbasin labelling go to console.
Results analyse(const Settings& settings, std::ostream& console);
// The same on a network already loaded (without demnet's record of it).
Results analyse(const Settings& settings, const ChannelNetwork& net, std::ostream& console);

// wenlode's subbasin grid at settings.basinOrder on settings.flowFile:
// cells numbered 1 .. count, 0 outside every subbasin.
struct Subbasins {
  Grid<int32_t> basin;
  int64_t count = 0;
  std::vector<bool> atEdge;  // by number, from 1
};
Subbasins subbasinGrid(const ChannelNetwork& net, const Settings& settings, std::ostream& console);

// The subbasins of wenlode's reaches at settings.basinOrder, on the D8 grid
// settings.flowFile; the channel's nodes are assigned by the cell they lie in.
std::vector<SubbasinRow> subbasinRows(const ChannelNetwork& net, const Channel& ch, const Settings& settings,
                                      std::ostream& console);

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
