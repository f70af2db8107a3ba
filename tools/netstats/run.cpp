// netstats' settings and the run: load the whole network, walk the
// subnetwork, compute every statistic, write the files, print the summary.
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "common/options.h"
#include "common/output_lock.h"
#include "common/record.h"
#include "common/parse.h"
#include "common/run_files.h"
#include "grid/grid.h"
#include "network/options.h"
#include "network/walk.h"
#include "tools/netstats/netstats.h"

namespace ct::netstats {

using namespace ct::analysis;

namespace {

using cli::Kind;

// parseArguments hands this table to cli::parse and then takes each value by its flag, so a flag
// spelled here must match the one taken there, and a new entry changes nothing in a run until it
// is taken into Settings. The -window and -drop flags exclude each other because both end in
// Settings::windowLength.
const cli::Table kTable{
    .tool = "netstats",
    .purpose = "Horton ratios, slope-area fits, chi analysis, profiles and subbasin figures of a channel network.",
    .positionals = {kNetworkPrefix},
    .options =
        {
            kLinkNoOption,
            kMinAreaOption,
            {.flag = "-window",
             .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
             .values = "distance",
             .meaning = "channel slope over this length along the stream (0: from the two neighbours)",
             .unit = "map units",
             .fallback = "0"},
            {.flag = "-drop",
             .rule = {.kind = Kind::Real, .real = cli::above(0)},
             .values = "dz",
             .meaning = "channel slope over runs of this drop instead, from the bottom of each stream",
             .unit = "map units"},
            {.flag = "-pairs", .meaning = "fit tamrick's slope-area pairs of the prefix as well"},
            {.flag = "-pairs_area",
             .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
             .values = "area",
             .meaning = "the pairs of at least this area are channel cells",
             .unit = "map units squared",
             .fallback = "the smallest area of the subnetwork's points",
             .needs = "-pairs"},
            {.flag = "-floor",
             .rule = {.kind = Kind::Real, .real = cli::above(0)},
             .values = "slope",
             .meaning = "slopes below this are left out of the fits",
             .unit = "map units per map unit",
             .fallback = "0.0001"},
            {.flag = "-binwidth",
             .rule = {.kind = Kind::Real, .real = cli::atLeast(1e-4)},
             .values = "decades",
             .meaning = "width of the bins of log area for the binned fit",
             .unit = "decades of area",
             .fallback = "0.1"},
            {.flag = "-binmin",
             .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(1)},
             .values = "count",
             .meaning = "bins of fewer samples are left out of the binned fit",
             .unit = "samples",
             .fallback = "3"},
            {.flag = "-resamples",
             .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(0, 1000000)},
             .values = "n",
             .meaning = "bootstrap resamples for the 95% intervals",
             .fallback = "1000"},
            {.flag = "-seed",
             .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(0, std::numeric_limits<int64_t>::max())},
             .values = "n",
             .meaning = "seed of the bootstrap's generator",
             .fallback = "1"},
            {.flag = "-thetaref",
             .rule = {.kind = Kind::Real, .real = cli::between(0, 10)},
             .values = "theta",
             .meaning = "reference concavity of ksn and chi",
             .fallback = "0.45"},
            {.flag = "-thetascan",
             .rule = {.kind = Kind::Real, .real = cli::between(0, 10)},
             .values = "min max step",
             .meaning = "concavities scanned for the best collinearity in chi (min <= max, at most 100000 steps)",
             .fallback = "0.1 0.9 0.01"},
            {.flag = "-nohighest", .meaning = "Horton ratios without the highest order"},
            kOrderThresholdOption,
            kMinBinsOption,
            kMinPointsOption,
        },
    .exclusive = {{"-window", "-drop"}},
    .examplePrefix = "dem.asc",
    .reads = {{"demtree.dat, demcoord.dat", "the network"},
              {"demsaraw.dat", "tamrick's slope-area pairs (with -pairs)"},
              {"demp.asc", "the D8 directions (with -basins)"}},
    .writes = {{"demhorton.csv, demhortonratios.csv", "Horton figures per order and their ratios"},
               {"demstreams.csv, demlinks.csv", "per stream and per link"},
               {"demslopearea.csv, demconcavity.csv", "the slope-area fits and the concavity scan"},
               {"demmainstem.csv, demprofiles.csv", "the longitudinal profiles"},
               {"demsubbasins.csv", "per subbasin (with -basins)"},
               {"demstats.json", "the summary"}},
    .example = "netstats dem.asc -pairs -basins 3",
    .readme = "Methods: netstats"};

}  // namespace

const cli::Table& argumentTable() { return kTable; }

// Derives every file name of a run from the prefix. With dem.asc the network files become
// demtree.dat and demcoord.dat and the pairs demsaraw.dat, while the direction grid keeps the
// extension as demp.asc, which is why it goes through nameAdd and not stemName.
Settings settingsFor(const std::string& prefix) {
  Settings s;
  s.prefix = prefix;
  int stem = 0;
  // Called only for the stem position it writes; the returned name is dropped. It has to come
  // before the stemName calls, which would otherwise cut the prefix at 0.
  nameAdd(prefix, "", &stem);
  s.linkFile = stemName(prefix, stem, "tree.dat");
  s.coordFile = stemName(prefix, stem, "coord.dat");
  s.outputStem = stemName(prefix, stem, "");
  s.pairsFile = stemName(prefix, stem, "saraw.dat");
  s.flowFile = nameAdd(prefix, "p");
  return s;
}

// Turns the arguments into Settings in two stages: file names from the prefix first, then the
// option values on top. For a request other than Run the result carries the request alone, without
// prefix or file names, so a caller has to look at request before passing it to run.
Settings parseArguments(const std::vector<std::string>& args) {
  const cli::Parsed p = cli::parse(kTable, args);
  if (p.request != Request::Run) {
    Settings s;
    s.request = p.request;
    return s;
  }
  Settings s = settingsFor(p.positional(0));
  p.take("-l", s.link_no);
  p.take("-am", s.min_area);
  p.take("-window", s.windowLength);
  // windowLength holds a distance along the stream or a drop in elevation, and window tells which.
  // The two are set together here, so that a drop is not read as a distance.
  if (p.has("-drop")) {
    s.window = SlopeWindow::Drop;
    p.take("-drop", s.windowLength);
  }
  p.take("-pairs", s.usePairs);
  p.take("-pairs_area", s.pairsMinArea);
  p.take("-floor", s.slopeFloor);
  p.take("-binwidth", s.binWidth);
  p.take("-binmin", s.binMinCount);
  p.take("-resamples", s.resamples);
  p.take("-seed", s.seed);
  p.take("-thetaref", s.thetaRef);
  // The last argument picks one of the flag's three values: 0 is min, 1 is max and 2 is the step.
  p.take("-thetascan", s.thetaMin, 0);
  p.take("-thetascan", s.thetaMax, 1);
  p.take("-thetascan", s.thetaStep, 2);
  // The table's rule looks at each number alone, so their relation is tested here. The negated
  // comparison also catches a NaN step, and testing the step first keeps the division from a zero
  // divisor. The fallback 0.1 0.9 0.01 gives about 80 steps; 0 10 0.00005 gives 200000 and is
  // refused. Equal min and max give 0 steps and pass.
  if (!(s.thetaStep > 0) || s.thetaMax < s.thetaMin || (s.thetaMax - s.thetaMin) / s.thetaStep > 100000)
    cli::refuse(kTable, "-thetascan needs min <= max and a step above 0 (at most 100000 steps)");
  p.take("-nohighest", s.leaveOutHighest);
  p.take("-basins", s.basinOrder);
  p.take("-minbins", s.rules.minBins);
  p.take("-minpoints", s.rules.minPoints);
  return s;
}

// Looks for the record of the demnet run that made the network, next to the link file. When the
// name has another ending, or the record cannot be had or names another tool, present is not set
// and the run goes on without it.
SourceRun readSourceRun(const std::string& linkFile) {
  SourceRun s;
  const std::string suffix = "tree.dat";
  // The length is tested first because the unsigned subtraction would wrap for a name shorter than
  // the suffix.
  if (linkFile.size() < suffix.size() || linkFile.compare(linkFile.size() - suffix.size(), suffix.size(), suffix) != 0)
    return s;
  // The stem is kept and the suffix swapped: demtree.dat leads to demdemnet.json. The name is
  // stored even if no record is found there, so it does not show that one exists; present does.
  s.record = linkFile.substr(0, linkFile.size() - suffix.size()) + "demnet.json";
  const std::optional<RecordJson> j = readRunRecord(s.record);
  if (!j || j->value("tool", "") != "demnet") return s;
  s.present = true;
  // A record of another shape than expected carries what it holds.
  auto number = [](const RecordJson& v) { return v.is_number() ? v.get<double>() : NAN; };
  const RecordJson settings = j->value("settings", RecordJson::object());
  s.dem = settings.value("dem", "");
  s.fill = settings.value("fill", "");
  // A missing key falls back to a null value, which number turns into NaN. NaN here means "not
  // recorded" and must not be taken for zero.
  s.thresholdCells = number(settings.value("threshold_cells", RecordJson()));
  s.area = number(settings.value("area", RecordJson()));
  s.clip = settings.value("clip", false);
  const RecordJson outlet = settings.value("outlet", RecordJson());
  // Only a list of two counts as an outlet. An entry that is not a number still leaves outletGiven
  // set, with NaN for that coordinate.
  if (outlet.is_array() && outlet.size() == 2) {
    s.outletGiven = true;
    s.outletX = number(outlet[0]);
    s.outletY = number(outlet[1]);
  }
  // Each level falls back to an empty object, so a record without results or without a basin ends
  // in a null edge count, which the integer test below skips.
  const RecordJson basin = j->value("results", RecordJson::object()).value("basin", RecordJson::object());
  const RecordJson edge = basin.value("edge_cells", RecordJson());
  if (edge.is_number_integer()) s.edgeCells = edge.get<int64_t>();
  return s;
}

// The source record is put in after the analysis because the overload it calls starts from fresh
// Results and does not fill source itself.
Results analyse(const Settings& settings, const Context& ctx) {
  const SourceRun source = readSourceRun(settings.linkFile);
  Results r = analyse(settings, loadWholeNetwork(settings.linkFile, settings.coordFile), ctx);
  r.source = source;
  return r;
}

// Works on a network already in memory, but still reads the pairs file and the direction grid when
// the settings ask for them. The steps build on each other: the walk gives the subnetwork,
// buildChannel turns it into nodes and streams, and every later figure is drawn from that one
// channel.
Results analyse(const Settings& settings, const ChannelNetwork& net, const Context& ctx) {
  Results r;
  if (net.links.empty()) throw Fatal("link file '" + settings.linkFile + "' holds no link");
  r.sub = walkNetwork(net, settings.link_no, settings.min_area, WalkLimits::Whole);
  r.channel = buildChannel(net, r.sub, settings.min_area);
  const Channel& ch = r.channel;

  r.streams = streamFigures(net, r.sub, ch, settings.min_area);
  r.horton = hortonAnalysis(r.streams, settings.leaveOutHighest);

  // One set of fit settings serves the channel points and tamrick's pairs, so both fits use the
  // same bins, resample count and seed and can be compared.
  FitSettings fit;
  fit.binWidth = settings.binWidth;
  fit.binMinCount = settings.binMinCount;
  fit.resamples = settings.resamples;
  fit.seed = settings.seed;
  fit.thetaRef = settings.thetaRef;
  // These slopes go to the profiles. The floor is passed to pointSamples but not here, so it thins
  // out the fits without touching the profile slopes.
  const std::vector<double> slope = nodeSlopes(ch, settings.window, settings.windowLength);
  r.points = fitSlopeArea(pointSamples(ch, settings.window, settings.windowLength, settings.slopeFloor), fit);
  applyFitRules(r.points, settings.rules);
  if (settings.usePairs) {
    r.hasPairs = true;
    r.pairsMinArea = settings.pairsMinArea;
    // A negative value stands for "not given", as the table admits only 0 or more. The threshold
    // is settled in the results and the settings stay as they were, so later readers should use
    // r.pairsMinArea.
    if (r.pairsMinArea < 0) {
      // The smallest area on the channels: the threshold that made them.
      r.pairsMinArea = std::numeric_limits<double>::infinity();
      // Starting from infinity lets the first node set the value: areas of 900, 450 and 1200 end
      // at 450.
      for (const ChannelNode& n : ch.nodes) r.pairsMinArea = std::min(r.pairsMinArea, n.area);
    }
    r.pairs = fitSlopeArea(channelPairs(readPairs(settings.pairsFile), r.pairsMinArea, settings.slopeFloor), fit);
    applyFitRules(r.pairs, settings.rules);
  }

  // Computed once and shared by the fit, the steepness and the profiles, so all of them rest on
  // the same reference concavity.
  const std::vector<double> chiRef = chiValues(ch, settings.thetaRef);
  const std::vector<int32_t> stem = mainStem(ch);
  // The scan runs along the main stem only, whereas the two fits of elevation against chi below
  // take in every node.
  r.concavity = scanConcavity(ch, stem, settings.thetaMin, settings.thetaMax, settings.thetaStep);
  std::vector<int32_t> all(ch.nodes.size());
  // elevationAgainstChi works on a list of node indexes; listing 0 to n-1 makes it cover the whole
  // channel.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  r.ksnRef = elevationAgainstChi(ch, all, chiRef);
  applyFitRules(r.ksnRef, chiRef, settings.rules);
  // Without a valid scan there is no concavity to compute chi from, so the fit is skipped and its
  // reason says why.
  if (r.concavity.valid) {
    const std::vector<double> chiBest = chiValues(ch, r.concavity.best);
    r.ksnBest = elevationAgainstChi(ch, all, chiBest);
    applyFitRules(r.ksnBest, chiBest, settings.rules);
  } else {
    r.ksnBest.reason = "no best-fit concavity";
  }
  r.steepnessRef = chiSteepness(ch, chiRef);

  r.mainStem = profileRows(ch, stem, chiRef, slope);
  // Stream numbers start at 1, hence the inclusive bound. Rows are appended stream by stream,
  // which keeps those of one stream together.
  for (int32_t s = 1; s <= static_cast<int32_t>(ch.streams.size()); ++s) {
    const std::vector<ProfileRow> rows = profileRows(ch, streamNodes(ch, s), chiRef, slope);
    r.profiles.insert(r.profiles.end(), rows.begin(), rows.end());
  }
  // A negative order means no subbasins were asked for; 0 is a real threshold. The same test
  // decides in run whether the direction grid is an input, so the two must stay in step.
  if (settings.basinOrder >= 0) {
    r.hasSubbasins = true;
    r.subbasins = subbasinRows(net, ch, settings, ctx);
  }
  return r;
}

// Declares the inputs and outputs, takes the lock, and only then analyses and writes. The run
// record comes last, so an exception from the analysis or from writing the results leaves this run
// without one.
void run(const Settings& settings, std::ostream& console) {
  RunFiles files("netstats");
  files.input(settings.linkFile).input(settings.coordFile);
  if (settings.usePairs) files.input(settings.pairsFile);
  if (settings.basinOrder >= 0) {
    files.input(settings.flowFile);
    for (const std::string& side : gridSideFiles(settings.flowFile)) files.input(side);
  }
  for (const std::string& out : outputFiles(settings)) files.output(out);
  const std::string recordName = settings.outputStem + "netstats.json";
  files.output(recordName);
  // Held as a named local until run returns, which covers the results and the record. An unnamed
  // temporary would be destroyed at the end of this statement.
  const OutputLock lock("netstats", settings.outputStem);
  RunRecord record;
  record.tool = "netstats";
  record.commandLine = settings.commandLine;
  const Results r = analyse(settings, linesTo(console));
  writeResults(settings, r);
  printSummary(settings, r, console);

  RecordJson& s = record.settings;
  s["prefix"] = settings.prefix;
  s["link_no"] = settings.link_no;
  s["min_area"] = settings.min_area;
  s["slope_window"] = settings.window == SlopeWindow::Drop ? "drop" : "distance";
  s["window_length"] = settings.windowLength;
  s["pairs"] = settings.usePairs;
  // Taken from the results because the setting may still hold the negative "not given" value. Null
  // records that no pairs were fitted.
  s["pairs_min_area"] = r.hasPairs ? RecordJson(r.pairsMinArea) : RecordJson(nullptr);
  s["slope_floor"] = settings.slopeFloor;
  s["bin_width"] = settings.binWidth;
  s["bin_min_count"] = settings.binMinCount;
  s["min_bins"] = settings.rules.minBins;
  s["min_points"] = settings.rules.minPoints;
  s["resamples"] = settings.resamples;
  s["seed"] = settings.seed;
  s["theta_ref"] = settings.thetaRef;
  s["theta_scan"] = {settings.thetaMin, settings.thetaMax, settings.thetaStep};
  s["leave_out_highest"] = settings.leaveOutHighest;
  s["basins"] = settings.basinOrder >= 0 ? RecordJson(settings.basinOrder) : RecordJson(nullptr);
  s["source"] = networkSource(settings.linkFile);
  record.inputs = {settings.linkFile, settings.coordFile};
  if (settings.usePairs) record.inputs.push_back(settings.pairsFile);
  if (settings.basinOrder >= 0) record.inputs.push_back(settings.flowFile);
  record.outputs = outputFiles(settings);
  record.crs = crsText(settings.outputStem + ".prj");
  // The edge count comes from demnet's record and describes the basin of the outlet, so the
  // warning is given only when link_no is 0.
  if (r.source.edgeCells > 0 && settings.link_no == 0)
    record.warnings.push_back("the basin of the outlet touches the edge of the data at " +
                              std::to_string(r.source.edgeCells) + " cells (" + r.source.record +
                              "): its area and the figures drawn from it may be incomplete");
  // The last four names are not set among the settings above; they are keys of demnet's record, as
  // read in readSourceRun.
  record.units = {{"min_area", "map units squared"}, {"window_length", "map units"},
                  {"pairs_min_area", "map units squared"}, {"slope_floor", "map units per map unit"},
                  {"bin_width", "decades of area"}, {"bin_min_count", "samples"}, {"min_bins", "bins"},
                  {"min_points", "points"}, {"basins", "Strahler order"}, {"threshold_cells", "cells"},
                  {"area", "map units squared"}, {"outlet", "map units"}, {"edge_cells", "cells"}};
  writeRunRecord(recordName, record);
}

}  // namespace ct::netstats
