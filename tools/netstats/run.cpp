// netstats' settings and the run: load the whole network, walk the
// subnetwork, compute every statistic, write the files, print the summary.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "common/record.h"
#include "common/parse.h"
#include "grid/grid.h"
#include "network/walk.h"
#include "programs/frontend/frontend.h"
#include "tools/netstats/netstats.h"

namespace ct::netstats {

const char* const kUsage =
    "Usage: netstats <prefix> [-l link_no] [-am min_area] [-window distance | -drop dz] [-pairs]\n"
    "       [-pairs_area area] [-floor slope] [-binwidth decades] [-binmin count] [-resamples n]\n"
    "       [-seed n] [-thetaref theta] [-thetascan min max step] [-nohighest] [-basins orderthresh]\n";

namespace {

[[noreturn]] void refuse(const std::string& what) { throw Fatal("netstats: " + what + "\n" + kUsage, 2); }

double realValue(const std::string& option, const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    refuse("the value '" + shown(text) + "' of " + option + " is not a number");
  return v;
}

int64_t intValue(const std::string& option, const std::string& text) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    refuse("the value '" + shown(text) + "' of " + option + " is not a whole number");
  return v;
}

const NetworkProgramInfo kSelection{
    "netstats", "stats.json", "", {{"-l", NetworkOption::LinkNo}, {"-am", NetworkOption::MinArea}}, {}, ""};

}  // namespace

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  if (const Request r = requestOf(args); r != Request::Run) {
    s.request = r;
    return s;
  }
  if (args.empty()) refuse("no network prefix given");
  // The subnetwork is chosen as the network programs choose it.
  const NetworkSettings selection = parseNetworkArgs(kSelection, args);
  s.prefix = args[0];
  s.linkFile = selection.linkFile;
  s.coordFile = selection.coordFile;
  s.link_no = selection.link_no;
  s.min_area = selection.min_area;
  int stem = 0;
  nameAdd(s.prefix, "", &stem);
  s.outputStem = stemName(s.prefix, stem, "");
  s.pairsFile = stemName(s.prefix, stem, "saraw.dat");
  s.flowFile = nameAdd(s.prefix, "p");

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) refuse(a + " needs a value");
      return args[++i];
    };
    if (a == "-l" || a == "-am") {
      if (i + 1 < args.size()) ++i;
    } else if (a == "-window") {
      s.window = SlopeWindow::Distance;
      s.windowLength = realValue(a, value());
      if (s.windowLength < 0) refuse("the distance window must be 0 or more");
    } else if (a == "-drop") {
      s.window = SlopeWindow::Drop;
      s.windowLength = realValue(a, value());
      if (!(s.windowLength > 0)) refuse("the drop must be above 0");
    } else if (a == "-pairs") {
      s.usePairs = true;
    } else if (a == "-pairs_area") {
      s.pairsMinArea = realValue(a, value());
    } else if (a == "-floor") {
      s.slopeFloor = realValue(a, value());
    } else if (a == "-binwidth") {
      s.binWidth = realValue(a, value());
      if (!(s.binWidth > 0)) refuse("the bin width must be above 0");
    } else if (a == "-binmin") {
      s.binMinCount = static_cast<int32_t>(std::clamp<int64_t>(intValue(a, value()), 1, INT32_MAX));
    } else if (a == "-resamples") {
      const int64_t n = intValue(a, value());
      if (n < 0 || n > 1000000) refuse("the number of resamples must be 0 to 1000000");
      s.resamples = static_cast<int32_t>(n);
    } else if (a == "-seed") {
      const int64_t n = intValue(a, value());
      if (n < 0) refuse("the seed must be 0 or more");
      s.seed = static_cast<uint64_t>(n);
    } else if (a == "-thetaref") {
      s.thetaRef = realValue(a, value());
    } else if (a == "-thetascan") {
      s.thetaMin = realValue(a, value());
      s.thetaMax = realValue(a, value());
      s.thetaStep = realValue(a, value());
      if (!(s.thetaStep > 0) || s.thetaMax < s.thetaMin || (s.thetaMax - s.thetaMin) / s.thetaStep > 100000)
        refuse("the concavity scan needs min <= max and a step above 0 (at most 100000 steps)");
    } else if (a == "-nohighest") {
      s.leaveOutHighest = true;
    } else if (a == "-basins") {
      const int64_t n = intValue(a, value());
      if (n < 0 || n > INT32_MAX) refuse("the order threshold must be 0 or more");
      s.basinOrder = static_cast<int32_t>(n);
    } else {
      refuse("unknown option '" + shown(a) + "'");
    }
  }
  return s;
}

SourceRun readSourceRun(const std::string& linkFile) {
  SourceRun s;
  const std::string suffix = "tree.dat";
  if (linkFile.size() < suffix.size() || linkFile.compare(linkFile.size() - suffix.size(), suffix.size(), suffix) != 0)
    return s;
  s.record = linkFile.substr(0, linkFile.size() - suffix.size()) + "demnet.json";
  const std::optional<RecordJson> j = readRunRecord(s.record);
  if (!j || j->value("tool", "") != "demnet") return s;
  s.present = true;
  // A record of another shape than expected carries what it holds.
  auto number = [](const RecordJson& v) { return v.is_number() ? v.get<double>() : NAN; };
  const RecordJson settings = j->value("settings", RecordJson::object());
  s.dem = settings.value("dem", "");
  s.fill = settings.value("fill", "");
  s.thresholdCells = number(settings.value("threshold_cells", RecordJson()));
  s.area = number(settings.value("area", RecordJson()));
  s.clip = settings.value("clip", false);
  const RecordJson outlet = settings.value("outlet", RecordJson());
  if (outlet.is_array() && outlet.size() == 2) {
    s.outletGiven = true;
    s.outletX = number(outlet[0]);
    s.outletY = number(outlet[1]);
  }
  const RecordJson basin = j->value("results", RecordJson::object()).value("basin", RecordJson::object());
  const RecordJson edge = basin.value("edge_cells", RecordJson());
  if (edge.is_number_integer()) s.edgeCells = edge.get<int64_t>();
  return s;
}

Results analyse(const Settings& settings, std::ostream& console) {
  Results r;
  r.source = readSourceRun(settings.linkFile);
  const ChannelNetwork net = loadWholeNetwork(settings.linkFile, settings.coordFile);
  if (net.links.empty()) throw Fatal("link file '" + settings.linkFile + "' holds no link");
  r.sub = walkNetwork(net, settings.link_no, settings.min_area, WalkLimits::Whole);
  r.channel = buildChannel(net, r.sub, settings.min_area);
  const Channel& ch = r.channel;

  r.streams = streamFigures(net, r.sub, ch, settings.min_area);
  r.horton = hortonAnalysis(r.streams, settings.leaveOutHighest);

  FitSettings fit;
  fit.binWidth = settings.binWidth;
  fit.binMinCount = settings.binMinCount;
  fit.resamples = settings.resamples;
  fit.seed = settings.seed;
  fit.thetaRef = settings.thetaRef;
  const std::vector<double> slope = nodeSlopes(ch, settings.window, settings.windowLength);
  r.points = fitSlopeArea(pointSamples(ch, settings.window, settings.windowLength, settings.slopeFloor), fit);
  if (settings.usePairs) {
    r.hasPairs = true;
    r.pairsMinArea = settings.pairsMinArea;
    if (r.pairsMinArea < 0) {
      // The smallest area on the channels: the threshold that made them.
      r.pairsMinArea = std::numeric_limits<double>::infinity();
      for (const ChannelNode& n : ch.nodes) r.pairsMinArea = std::min(r.pairsMinArea, n.area);
    }
    r.pairs = fitSlopeArea(channelPairs(readPairs(settings.pairsFile), r.pairsMinArea, settings.slopeFloor), fit);
  }

  const std::vector<double> chiRef = chiValues(ch, settings.thetaRef);
  const std::vector<int32_t> stem = mainStem(ch);
  r.concavity = scanConcavity(ch, stem, settings.thetaMin, settings.thetaMax, settings.thetaStep);
  std::vector<int32_t> all(ch.nodes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  r.ksnRef = elevationAgainstChi(ch, all, chiRef);
  if (r.concavity.valid) r.ksnBest = elevationAgainstChi(ch, all, chiValues(ch, r.concavity.best));
  r.steepnessRef = chiSteepness(ch, chiRef);

  r.mainStem = profileRows(ch, stem, chiRef, slope);
  for (int32_t s = 1; s <= static_cast<int32_t>(ch.streams.size()); ++s) {
    const std::vector<ProfileRow> rows = profileRows(ch, streamNodes(ch, s), chiRef, slope);
    r.profiles.insert(r.profiles.end(), rows.begin(), rows.end());
  }
  if (settings.basinOrder >= 0) {
    r.hasSubbasins = true;
    r.subbasins = subbasinRows(net, ch, settings, console);
  }
  return r;
}

void run(const Settings& settings, std::ostream& console) {
  const Results r = analyse(settings, console);
  writeResults(settings, r);
  printSummary(settings, r, console);
}

}  // namespace ct::netstats
