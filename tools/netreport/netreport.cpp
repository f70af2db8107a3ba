// netreport's settings, the figures drawn from netstats' results, and the run.
#include "tools/netreport/netreport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <ostream>
#include <sstream>

#include <GeographicLib/Geodesic.hpp>

#include "common/output.h"
#include "common/parse.h"
#include "common/record.h"
#include "common/run_files.h"
#include "grid/metric.h"
#include "network/options.h"
#include "network/walk.h"
#include "tools/netreport/html.h"
#include "tools/netreport/svg.h"

namespace ct::netreport {

namespace {

const cli::Table kTable{
    .tool = "netreport",
    .purpose = "one self-contained HTML page on a channel network: map, slope-area, Horton, profile and chi plots.",
    .positionals = {kNetworkPrefix},
    .options = {kLinkNoOption,
                kMinAreaOption,
                kOrderThresholdOption,
                {.flag = "-dem",
                 .rule = {.kind = cli::Kind::Name},
                 .values = "dem_grid",
                 .meaning = "the DEM under the map",
                 .fallback = "the prefix itself when it is a grid file, else no map background"},
                {.flag = "-o",
                 .rule = {.kind = cli::Kind::Name},
                 .values = "report.html",
                 .meaning = "the page written",
                 .fallback = "<stem>report.html"},
                netstats::kMinBinsOption,
                netstats::kMinPointsOption},
    .examplePrefix = "dem.asc",
    .reads = {{"demtree.dat, demcoord.dat", "the network"},
              {"dem.asc or -dem's grid, and its .prj", "the map's background and coordinate system"},
              {"demsaraw.dat, demsa.dat", "tamrick's pairs and binned means, when they are there"},
              {"demp.asc", "the D8 directions (with -basins)"}},
    .writes = {{"demreport.html", "the report (or -o's name)"}},
    .example = "netreport dem.asc -basins 3 -o report.html",
    .readme = "Tools"};

constexpr int32_t kMapImageWidth = 1500;
// More resamples add little to the drawn band and cost most of the run.
constexpr int32_t kResamples = 200;

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

const cli::Table& argumentTable() { return kTable; }

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  const cli::Parsed p = cli::parse(kTable, args);
  s.request = p.request;
  if (s.request != Request::Run) return s;
  const std::string& prefix = p.positional(0);
  // The selection and the subbasin order as netstats reads them.
  s.stats = netstats::settingsFor(prefix);
  p.take("-l", s.stats.link_no);
  p.take("-am", s.stats.min_area);
  p.take("-basins", s.stats.basinOrder);
  p.take("-minbins", s.stats.rules.minBins);
  p.take("-minpoints", s.stats.rules.minPoints);
  p.take("-dem", s.demFile);
  p.take("-o", s.output);
  int stem = 0;
  nameAdd(prefix, "", &stem);
  s.stats.usePairs = exists(s.stats.pairsFile);
  if (const std::string binned = stemName(prefix, stem, "sa.dat"); exists(binned)) s.binnedTable = binned;
  s.stats.resamples = kResamples;
  if (s.output.empty()) s.output = stemName(prefix, stem, "report.html");
  if (s.demFile.empty() && exists(prefix) && prefix.size() > 4 && prefix.substr(prefix.size() - 4) != ".dat") s.demFile = prefix;
  s.inputs = {s.stats.linkFile, s.stats.coordFile};
  if (!s.demFile.empty()) s.inputs.push_back(s.demFile);
  if (s.stats.usePairs) s.inputs.push_back(s.stats.pairsFile);
  if (!s.binnedTable.empty()) s.inputs.push_back(s.binnedTable);
  if (s.stats.basinOrder >= 0) s.inputs.push_back(s.stats.flowFile);
  return s;
}

namespace {

const char* const kOrderColours[] = {"#9ecae1", "#4292c6", "#2171b5", "#08519c", "#08306b",
                                     "#54278f", "#3f007d", "#000000"};
const char* orderColour(int32_t order) { return kOrderColours[std::clamp(order, 1, 8) - 1]; }
double orderWidth(int32_t order) { return 0.6 + 0.7 * std::clamp(order, 1, 10); }

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The coordinate system's name from the .prj beside the DEM (WKT: the first
// quoted name), or why there is none.
std::string crsName(const std::string& demFile, const std::string& prefix, bool* metres, GeographicFrame* frame) {
  *metres = false;
  *frame = GeographicFrame{};
  // The DEM's own .prj, else the one demnet writes beside the network.
  std::filesystem::path prj = std::filesystem::path(prefix).replace_extension(".prj");
  if (!demFile.empty() && exists(std::filesystem::path(demFile).replace_extension(".prj").string()))
    prj = std::filesystem::path(demFile).replace_extension(".prj");
  if (!exists(prj.string())) return "not given (no " + prj.filename().string() + ")";
  const std::string wkt = readText(prj.string());
  *metres = wkt.find("\"metre\"") != std::string::npos || wkt.find("\"Meter\"") != std::string::npos;
  *frame = geographicFrame(wkt);
  if (frame->geographic) *metres = false;
  const size_t q = wkt.find('"');
  const size_t e = q == std::string::npos ? q : wkt.find('"', q + 1);
  if (e == std::string::npos) return "unnamed (" + prj.filename().string() + ")";
  return wkt.substr(q + 1, e - q - 1);
}

double niceLength(double target) {
  const double mag = std::pow(10.0, std::floor(std::log10(target)));
  for (const double m : {5.0, 2.0, 1.0})
    if (m * mag <= target) return m * mag;
  return mag;
}

struct MapFrame {
  double xmin, ymin, xmax, ymax;
  double width = 1000, height;
  double px(double x) const { return (x - xmin) / (xmax - xmin) * width; }
  double py(double y) const { return (ymax - y) / (ymax - ymin) * height; }
};

// Subbasin edges painted into the image: a pixel whose label differs from the
// one to its east or south (in the sampled grid) takes the boundary colour.
void paintBoundaries(Image& im, const Grid<int32_t>& basin, int32_t step) {
  const GridGeometry& g = basin.geometry;
  auto label = [&](int32_t x, int32_t y) {
    return basin.at(std::min(g.ncols - 1, x * step + step / 2), std::min(g.nrows - 1, y * step + step / 2));
  };
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      const int32_t v = label(x, y);
      const bool edge = (x + 1 < im.width && label(x + 1, y) != v) || (y + 1 < im.height && label(x, y + 1) != v);
      if (!edge) continue;
      uint8_t* p = &im.pixels[(static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 4];
      p[0] = 230, p[1] = 85, p[2] = 13, p[3] = 255;
    }
}

std::string mapFigure(const Settings& settings, const netstats::Results& r, const ChannelNetwork& net,
                      std::ostream& console, std::string* crsNote) {
  const netstats::Channel& ch = r.channel;
  Grid<float> dem;
  if (!settings.demFile.empty()) dem = readGrid<float>(settings.demFile);
  netstats::Subbasins basins;
  if (settings.stats.basinOrder >= 0) basins = netstats::subbasinGrid(net, settings.stats, console);

  MapFrame f{};
  const GridGeometry* g = dem.data() ? &dem.geometry : (basins.basin.data() ? &basins.basin.geometry : nullptr);
  if (g) {
    f.xmin = g->bndbox[0], f.ymin = g->bndbox[1], f.xmax = g->bndbox[2], f.ymax = g->bndbox[3];
  } else {
    f.xmin = f.ymin = INFINITY, f.xmax = f.ymax = -INFINITY;
    for (const auto& n : ch.nodes) {
      f.xmin = std::min(f.xmin, n.x), f.xmax = std::max(f.xmax, n.x);
      f.ymin = std::min(f.ymin, n.y), f.ymax = std::max(f.ymax, n.y);
    }
    const double pad = 0.05 * std::max({f.xmax - f.xmin, f.ymax - f.ymin, 1.0});
    f.xmin -= pad, f.xmax += pad, f.ymin -= pad, f.ymax += pad;
  }
  bool metres = false;
  GeographicFrame frame;
  *crsNote = crsName(settings.demFile, settings.stats.prefix, &metres, &frame);
  // Latitude and longitude are drawn with a degree of longitude shortened
  // by the cosine of the middle latitude, and the scale bar in metres along
  // that parallel.
  const double middle = (f.ymin + f.ymax) / 2 * frame.degreesPerUnit;
  double metresPerUnit = 1;
  if (frame.geographic && std::abs(middle) < 90) {
    double s = 0;
    GeographicLib::Geodesic(frame.a, frame.f).Inverse(middle, 0, middle, 0.01 * frame.degreesPerUnit, s);
    metresPerUnit = s / 0.01;
  }
  const double squash = frame.geographic ? std::cos(middle * std::numbers::pi / 180) : 1;
  f.height = std::max(200.0, f.width * (f.ymax - f.ymin) / ((f.xmax - f.xmin) * squash));
  const double legendWidth = 200;
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"map\" class=\"map\" width=\"" +
                  num(f.width + legendWidth) + "\" height=\"" + num(f.height) + "\" viewBox=\"0 0 " +
                  num(f.width + legendWidth) + " " + num(f.height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + num(f.width) + "\" height=\"" + num(f.height) + "\" fill=\"#f4f4f0\"/>\n";
  if (g) {
    Image im;
    const int32_t step = std::max<int32_t>(1, (g->ncols + kMapImageWidth - 1) / kMapImageWidth);
    if (dem.data()) {
      im = hillshade(dem, kMapImageWidth);
    } else {
      im.width = (g->ncols + step - 1) / step, im.height = (g->nrows + step - 1) / step, im.channels = 4;
      im.pixels.assign(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4, 0);
    }
    if (basins.basin.data() && basins.basin.ncols() == g->ncols && basins.basin.nrows() == g->nrows)
      paintBoundaries(im, basins.basin, step);
    s += "<image id=\"background\" class=\"mark\" x=\"0\" y=\"0\" width=\"" + num(f.width) + "\" height=\"" +
         num(f.height) + "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64," + base64(encodePng(im)) +
         "\"/>\n";
  }

  // The network, lowest orders first so that the trunk lies on top; points
  // closer than half a pixel to the last one drawn are left out.
  const int32_t IT = r.sub.IT;
  std::map<int32_t, std::string> byOrder;
  for (int32_t k = 1; k <= IT; ++k) {
    const auto b = static_cast<size_t>(ch.begin[static_cast<size_t>(k)]);
    const auto e = static_cast<size_t>(ch.end[static_cast<size_t>(k)]);
    if (b >= e) continue;
    std::string pts;
    double lx = -1e9, ly = -1e9;
    auto add = [&](const netstats::ChannelNode& n, bool force) {
      const double x = f.px(n.x), y = f.py(n.y);
      if (!force && std::hypot(x - lx, y - ly) < 0.5) return;
      pts += num(x) + "," + num(y) + " ";
      lx = x, ly = y;
    };
    if (ch.nodes[b].down >= 0) add(ch.nodes[static_cast<size_t>(ch.nodes[b].down)], true);
    for (size_t i = b; i < e; ++i) add(ch.nodes[i], i + 1 == e);
    byOrder[ch.order[static_cast<size_t>(k)]] += "<polyline points=\"" + pts + "\"/>\n";
  }
  for (const auto& [order, lines] : byOrder)
    s += "<g class=\"mark network\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke=\"" +
         std::string(orderColour(order)) + "\" stroke-width=\"" + num(orderWidth(order)) + "\">\n" + lines + "</g>\n";

  // Sources and junctions are marked while they stay readable.
  std::string sources, junctions;
  int64_t nSources = 0, nJunctions = 0;
  for (int32_t k = 1; k <= IT; ++k) {
    const auto b = static_cast<size_t>(ch.begin[static_cast<size_t>(k)]);
    const auto e = static_cast<size_t>(ch.end[static_cast<size_t>(k)]);
    if (b >= e) continue;
    if (ch.child1[static_cast<size_t>(k)] == 0 && ch.child2[static_cast<size_t>(k)] == 0) {
      ++nSources;
      sources += "<circle cx=\"" + num(f.px(ch.nodes[e - 1].x)) + "\" cy=\"" + num(f.py(ch.nodes[e - 1].y)) + "\" r=\"2.5\"/>\n";
    } else if (ch.entry[static_cast<size_t>(k)] >= 0) {
      ++nJunctions;
      const auto& n = ch.nodes[static_cast<size_t>(ch.entry[static_cast<size_t>(k)])];
      junctions += "<circle cx=\"" + num(f.px(n.x)) + "\" cy=\"" + num(f.py(n.y)) + "\" r=\"2.5\"/>\n";
    }
  }
  constexpr int64_t kMostMarks = 4000;
  if (nSources + nJunctions <= kMostMarks) {
    s += "<g class=\"mark sources\" fill=\"#2ca02c\">\n" + sources + "</g>\n";
    s += "<g class=\"mark junctions\" fill=\"white\" stroke=\"#333\" stroke-width=\"1\">\n" + junctions + "</g>\n";
  }
  if (!ch.nodes.empty())
    s += "<circle class=\"mark outlet\" cx=\"" + num(f.px(ch.nodes[0].x)) + "\" cy=\"" + num(f.py(ch.nodes[0].y)) +
         "\" r=\"6\" fill=\"#d62728\" stroke=\"white\" stroke-width=\"1.5\"/>\n";

  // Subbasin numbers at each basin's centroid.
  if (basins.basin.data()) {
    const GridGeometry& bg = basins.basin.geometry;
    std::vector<double> sc(static_cast<size_t>(basins.count) + 1, 0), sr(sc.size(), 0), n(sc.size(), 0);
    for (int32_t c = 0; c < bg.ncols; ++c)
      for (int32_t row = 0; row < bg.nrows; ++row) {
        const int32_t v = basins.basin.at(c, row);
        if (v < 1 || v > basins.count) continue;
        sc[static_cast<size_t>(v)] += c, sr[static_cast<size_t>(v)] += row, n[static_cast<size_t>(v)] += 1;
      }
    s += "<g class=\"mark basins\" font-size=\"13\" font-weight=\"bold\" fill=\"#7f2704\" text-anchor=\"middle\" "
         "stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">\n";
    for (size_t b = 1; b < n.size(); ++b) {
      if (n[b] == 0) continue;
      const double x = bg.bndbox[0] + (sc[b] / n[b] + 0.5) * bg.cellsize;
      const double y = bg.bndbox[3] - (sr[b] / n[b] + 0.5) * bg.cellsize;
      s += "<text x=\"" + num(f.px(x)) + "\" y=\"" + num(f.py(y) + 4) + "\">" + std::to_string(b) + "</text>\n";
    }
    s += "</g>\n";
  }

  // Scale bar, north arrow, the coordinate system.
  if (frame.geographic) metres = true;
  const double bar = niceLength((f.xmax - f.xmin) * metresPerUnit / 5);
  const double barPx = f.px(f.xmin + bar / metresPerUnit);
  const std::string unit = metres ? (bar >= 1000 ? " km" : " m") : " map units";
  const double shown = metres && bar >= 1000 ? bar / 1000 : bar;
  s += "<g class=\"scale\"><rect x=\"16\" y=\"" + num(f.height - 34) + "\" width=\"" + num(barPx + 16) +
       "\" height=\"26\" fill=\"white\" fill-opacity=\"0.8\"/><rect x=\"24\" y=\"" + num(f.height - 18) +
       "\" width=\"" + num(barPx) + "\" height=\"5\" fill=\"#222\"/><text x=\"24\" y=\"" + num(f.height - 22) + "\">" +
       formatNumber(shown) + xmlEscape(unit) + "</text></g>\n";
  s += "<g class=\"north\"><polygon points=\"" + num(f.width - 30) + ",16 " + num(f.width - 40) + ",44 " +
       num(f.width - 30) + ",38 " + num(f.width - 20) + ",44\" fill=\"#222\"/><text x=\"" + num(f.width - 30) +
       "\" y=\"58\" text-anchor=\"middle\" font-weight=\"bold\">N</text></g>\n";

  // The legend, right of the map.
  const double lx = f.width + 14;
  double ly = 24;
  s += "<g class=\"legend\"><text x=\"" + num(lx) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">Strahler order</text>\n";
  const int32_t highest = IT >= 1 ? ch.order[1] : 0;
  for (int32_t o = 1; o <= highest; ++o) {
    ly += 18;
    s += "<line x1=\"" + num(lx) + "\" y1=\"" + num(ly - 4) + "\" x2=\"" + num(lx + 30) + "\" y2=\"" + num(ly - 4) +
         "\" stroke=\"" + orderColour(o) + "\" stroke-width=\"" + num(orderWidth(o)) + "\"/><text x=\"" +
         num(lx + 38) + "\" y=\"" + num(ly) + "\">" + std::to_string(o) + "</text>\n";
  }
  auto entry = [&](const std::string& swatch, const std::string& text) {
    ly += 20;
    s += swatch + "<text x=\"" + num(lx + 38) + "\" y=\"" + num(ly) + "\">" + xmlEscape(text) + "</text>\n";
  };
  if (nSources + nJunctions <= kMostMarks) {
    entry("<circle cx=\"" + num(lx + 15) + "\" cy=\"" + num(ly + 16) + "\" r=\"3\" fill=\"#2ca02c\"/>", "source");
    entry("<circle cx=\"" + num(lx + 15) + "\" cy=\"" + num(ly + 16) + "\" r=\"3\" fill=\"white\" stroke=\"#333\"/>",
          "junction");
  } else {
    entry("", "sources, junctions: too many to mark");
  }
  entry("<circle cx=\"" + num(lx + 15) + "\" cy=\"" + num(ly + 16) + "\" r=\"5\" fill=\"#d62728\"/>", "outlet");
  if (basins.basin.data())
    entry("<line x1=\"" + num(lx) + "\" y1=\"" + num(ly + 16) + "\" x2=\"" + num(lx + 30) + "\" y2=\"" + num(ly + 16) +
              "\" stroke=\"#e6550d\" stroke-width=\"2\"/>",
          "subbasin (order >= " + std::to_string(settings.stats.basinOrder) + ")");
  if (dem.data()) entry("", "hillshade of the DEM");
  ly += 28;
  s += "<text x=\"" + num(lx) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">Coordinate system</text>\n";
  // Long names wrap at about 28 characters.
  std::string rest = *crsNote;
  while (!rest.empty()) {
    size_t cut = rest.size() <= 28 ? rest.size() : rest.rfind(' ', 28);
    if (cut == std::string::npos || cut == 0) cut = std::min<size_t>(28, rest.size());
    ly += 15;
    s += "<text x=\"" + num(lx) + "\" y=\"" + num(ly) + "\">" + xmlEscape(rest.substr(0, cut)) + "</text>\n";
    rest = rest.substr(std::min(rest.size(), cut + (cut < rest.size() && rest[cut] == ' ' ? 1 : 0)));
  }
  s += "</g>\n</svg>\n";
  return s;
}

std::string notAvailable(const std::string& why) { return "<p class=\"na\">Not available: " + xmlEscape(why) + "</p>\n"; }

Axis logAxis(double lo, double hi, const std::string& label) {
  if (!(lo > 0)) lo = hi > 0 ? hi / 10 : 1;
  if (!(hi > lo)) hi = lo * 10;
  return {lo / 1.3, hi * 1.3, true, label};
}

struct TableBin {
  double area = 0, slope = 0, variance = 0;
};

// tamrick's binned table: a heading line, then count, geometric mean area,
// mean slope and slope variance per bin.
std::vector<TableBin> readBinnedTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Fatal("netreport: cannot open the binned table '" + path + "'");
  std::string line;
  std::getline(in, line);
  std::vector<TableBin> bins;
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(line);
    double count = 0;
    TableBin b;
    if (!(fields >> count >> b.area >> b.slope >> b.variance))
      throw Fatal("netreport: line " + std::to_string(number) + " of the binned table '" + path +
                  "' is not a count and three numbers");
    bins.push_back(b);
  }
  return bins;
}

std::string slopeAreaFigure(const Settings& settings, const netstats::Results& r) {
  const bool pairs = r.hasPairs;
  const netstats::SlopeAreaFit& fit = pairs ? r.pairs : r.points;
  std::vector<netstats::SlopeAreaSample> all;
  if (pairs)
    all = netstats::readPairs(settings.stats.pairsFile);
  else
    all = netstats::pointSamples(r.channel, settings.stats.window, settings.stats.windowLength, settings.stats.slopeFloor);
  // The fits' rule: what has no logarithm is not drawn.
  std::erase_if(all, [](const auto& p) {
    return !std::isfinite(p.area) || !(p.area > 0) || !std::isfinite(p.slope) || !(p.slope > 0);
  });
  if (all.empty()) return notAvailable("no slope-area pairs with finite positive area and slope");
  double amin = INFINITY, amax = 0, smin = INFINITY, smax = 0;
  for (const auto& p : all) {
    amin = std::min(amin, p.area), amax = std::max(amax, p.area);
    smin = std::min(smin, p.slope), smax = std::max(smax, p.slope);
  }
  Plot plot(1200, 560, logAxis(amin, amax, "contributing area (map units²)"), logAxis(smin, smax, "slope (m/m)"),
            "Slope against area");
  // The density: counts in a grid of log cells, each part in its own colour.
  constexpr int kCols = 120, kRows = 60;
  const double la = std::log10(amin), lb = std::log10(amax) + 1e-9, sa = std::log10(smin), sb = std::log10(smax) + 1e-9;
  std::vector<int64_t> channel(kCols * kRows, 0), hill(kCols * kRows, 0);
  for (const auto& p : all) {
    const int c = std::clamp(static_cast<int>((std::log10(p.area) - la) / (lb - la) * kCols), 0, kCols - 1);
    const int rr = std::clamp(static_cast<int>((std::log10(p.slope) - sa) / (sb - sa) * kRows), 0, kRows - 1);
    (pairs && p.area < r.pairsMinArea ? hill : channel)[static_cast<size_t>(c * kRows + rr)]++;
  }
  const int64_t most = std::max(*std::max_element(channel.begin(), channel.end()), *std::max_element(hill.begin(), hill.end()));
  auto drawCells = [&](const std::vector<int64_t>& counts, const char* colour) {
    for (int c = 0; c < kCols; ++c)
      for (int rr = 0; rr < kRows; ++rr) {
        const int64_t n = counts[static_cast<size_t>(c * kRows + rr)];
        if (n == 0) continue;
        const double op = 0.15 + 0.85 * std::log1p(static_cast<double>(n)) / std::log1p(static_cast<double>(most));
        plot.cell(std::pow(10, la + (lb - la) * c / kCols), std::pow(10, sa + (sb - sa) * rr / kRows),
                  std::pow(10, la + (lb - la) * (c + 1) / kCols), std::pow(10, sa + (sb - sa) * (rr + 1) / kRows),
                  colour, op);
      }
  };
  drawCells(hill, "#a6611a");
  drawCells(channel, "#2b8cbe");

  // The fitted law S = ks A^-θ over the channel's areas, its band from the
  // bootstrap interval of θ pivoting about the geometric mean area.
  const netstats::PowerLawWithIntervals& law = fit.binned.fit.valid ? fit.binned : fit.all;
  double fmin = INFINITY, fmax = 0;
  for (const auto& b : fit.bins) fmin = std::min(fmin, b.medianArea), fmax = std::max(fmax, b.medianArea);
  if (law.fit.valid && fmax > fmin) {
    const double pivot = std::sqrt(fmin * fmax);
    const double spivot = law.fit.ks * std::pow(pivot, -law.fit.theta);
    std::vector<XY> line, lo, hi;
    for (int i = 0; i <= 40; ++i) {
      const double a = fmin * std::pow(fmax / fmin, i / 40.0);
      line.emplace_back(a, law.fit.ks * std::pow(a, -law.fit.theta));
      if (law.theta.valid) {
        const double s1 = spivot * std::pow(a / pivot, -law.theta.low), s2 = spivot * std::pow(a / pivot, -law.theta.high);
        lo.emplace_back(a, std::min(s1, s2));
        hi.emplace_back(a, std::max(s1, s2));
      }
    }
    plot.band(lo, hi, "#d62728", 0.2);
    plot.line(line, "#d62728", 2.5);
  }
  // tamrick's binned means, one standard deviation either side (never below
  // the axis on the log scale).
  if (!settings.binnedTable.empty()) {
    std::vector<XY> means;
    for (const TableBin& b : readBinnedTable(settings.binnedTable)) {
      if (!(b.area > 0) || !(b.slope > 0)) continue;
      const double sd = std::sqrt(std::max(0.0, b.variance));
      const std::vector<XY> bar{{b.area, std::max(b.slope - sd, smin / 1.3)}, {b.area, b.slope + sd}};
      plot.line(bar, "#777", 0.8);
      means.emplace_back(b.area, b.slope);
    }
    plot.dots(means, "#111", 4);
  }
  std::vector<XY> medians;
  for (const auto& b : fit.bins)
    if (b.used) medians.emplace_back(b.medianArea, b.medianSlope);
  plot.dots(medians, "#d62728", 3);
  if (law.fit.valid) {
    auto interval = [](const netstats::Interval& i) {
      return i.valid ? " [" + formatNumber(i.low) + ", " + formatNumber(i.high) + "]" : std::string();
    };
    plot.note("θ = " + formatNumber(law.fit.theta) + interval(law.theta));
    plot.note("ks = " + formatNumber(law.fit.ks) + interval(law.ks));
    plot.note("ksn (θref " + formatNumber(settings.stats.thetaRef) + ") = " + formatNumber(law.fit.ksn) + interval(law.ksn));
    plot.note("95% bootstrap intervals, " + std::to_string(fit.resamples) + " resamples", "#555");
  } else {
    // In place of the line: why there is none.
    plot.note("no fitted law: " + fit.binned.fit.reason);
  }
  plot.key("channel pairs (density)", "#2b8cbe");
  if (pairs) plot.key("hillslope pairs (density)", "#a6611a");
  if (!settings.binnedTable.empty()) plot.key("tamrick's binned means ± 1 sd", "#111");
  plot.key("fit bins (medians)", "#d62728");
  plot.key("fitted power law and band", "#d62728");
  std::string source = pairs ? "tamrick's pairs (" + settings.stats.pairsFile + "), channel from area " +
                                   formatNumber(r.pairsMinArea)
                             : "channel points of the network (no tamrick pairs file found)";
  return "<p>" + xmlEscape(source) + "</p>\n" + plot.svg();
}

std::string hortonFigures(const netstats::Results& r) {
  const netstats::Horton& h = r.horton;
  if (h.orders.empty()) return notAvailable("no streams");
  const int32_t highest = h.orders.back().order;
  struct Panel {
    const char* title;
    const char* label;
    double netstats::OrderFigures::*value;
    netstats::Ratio ratio;
    const char* ratioName;
    bool decreasing;
  };
  const Panel panels[] = {{"Stream count", "streams", nullptr, h.Rb, "Rb", true},
                          {"Mean stream length", "mean length (map units)", &netstats::OrderFigures::meanLength, h.Rl, "Rl", false},
                          {"Mean stream area", "mean area (map units²)", &netstats::OrderFigures::meanArea, h.Ra, "Ra", false}};
  std::string s = "<div class=\"row\">\n";
  for (const Panel& p : panels) {
    std::vector<double> xs, ys;
    std::vector<XY> pts;
    for (const auto& o : h.orders) {
      const double v = p.value ? o.*(p.value) : static_cast<double>(o.count);
      if (!(v > 0)) continue;
      pts.emplace_back(o.order, v);
      if (h.fittedOrders <= 0 || o.order <= h.fittedOrders) xs.push_back(o.order), ys.push_back(std::log10(v));
    }
    double lo = INFINITY, hi = 0;
    for (const auto& [x, y] : pts) lo = std::min(lo, y), hi = std::max(hi, y);
    Plot plot(400, 320, Axis{0.5, highest + 0.5, false, "Strahler order"}, logAxis(lo, hi, p.label), p.title);
    const netstats::LineFit line = netstats::leastSquares(xs, ys);
    if (line.valid) {
      std::vector<XY> fitted;
      for (double o = 1; o <= highest; o += 0.25) fitted.emplace_back(o, std::pow(10, line.intercept + line.slope * o));
      plot.line(fitted, "#d62728", 2);
    }
    plot.dots(pts, "#08519c", 5);
    if (!p.decreasing) plot.notesLeft();
    if (p.ratio.valid)
      plot.note(std::string(p.ratioName) + " = " + formatNumber(p.ratio.value) + " (r² " + formatNumber(p.ratio.r2) + ")");
    s += plot.svg();
  }
  return s + "</div>\n";
}

std::string profileFigures(const netstats::Results& r) {
  const netstats::Channel& ch = r.channel;
  if (r.mainStem.size() < 2) return notAvailable("the main stem has fewer than two points");
  std::string s;
  // The profile: every stream thin, the main stem on top.
  std::map<int32_t, std::vector<const netstats::ProfileRow*>> streams;
  double dmax = 0, zmin = INFINITY, zmax = -INFINITY;
  for (const auto& row : r.profiles) {
    streams[row.stream].push_back(&row);
    dmax = std::max(dmax, row.distance), zmin = std::min(zmin, row.elevation), zmax = std::max(zmax, row.elevation);
  }
  const double zpad = std::max(1.0, (zmax - zmin) * 0.05);
  Plot profile(1200, 420, Axis{0, dmax * 1.02, false, "distance from the outlet (map units)"},
               Axis{zmin - zpad, zmax + zpad, false, "elevation"}, "Longitudinal profiles");
  for (const auto& [id, rows] : streams) {
    std::vector<XY> pts;
    for (const auto* row : rows) pts.emplace_back(row->distance, row->elevation);
    profile.line(pts, "#9ecae1", 1);
  }
  std::vector<XY> stem;
  for (const auto& row : r.mainStem) stem.emplace_back(row.distance, row.elevation);
  profile.line(stem, "#08306b", 2.5);
  profile.notesLeft();
  profile.key("main stem", "#08306b");
  profile.key("tributaries (Strahler streams)", "#9ecae1");
  s += profile.svg();

  if (!r.concavity.valid) return s + notAvailable("no best-fit concavity (no tributary within the main stem's χ)");
  // χ at the best-fit concavity, through the same integration as netstats.
  const std::vector<double> chi = netstats::chiValues(ch, r.concavity.best);
  double cmax = 0;
  for (const double c : chi) cmax = std::max(cmax, c);
  Plot chiPlot(1200, 420, Axis{0, cmax * 1.02, false, "χ (map units, A0 = 1)"}, Axis{zmin - zpad, zmax + zpad, false, "elevation"},
               "Elevation against χ at the best-fit concavity");
  for (size_t st = 1; st <= ch.streams.size(); ++st) {
    std::vector<XY> pts;
    for (const int32_t n : netstats::streamNodes(ch, static_cast<int32_t>(st)))
      pts.emplace_back(chi[static_cast<size_t>(n)], ch.nodes[static_cast<size_t>(n)].elevation);
    chiPlot.line(pts, "#9ecae1", 1);
  }
  std::vector<XY> chiStem;
  for (const int32_t n : netstats::mainStem(ch))
    chiStem.emplace_back(chi[static_cast<size_t>(n)], ch.nodes[static_cast<size_t>(n)].elevation);
  chiPlot.line(chiStem, "#08306b", 2.5);
  chiPlot.notesLeft();
  chiPlot.note("best-fit θ = " + formatNumber(r.concavity.best));
  if (r.ksnBest.valid)
    chiPlot.note("ksn (slope of z against χ) = " + formatNumber(r.ksnBest.slope));
  else if (!r.ksnBest.reason.empty())
    chiPlot.note("ksn (slope of z against χ): " + r.ksnBest.reason);
  chiPlot.key("main stem", "#08306b");
  chiPlot.key("tributaries", "#9ecae1");
  return s + chiPlot.svg();
}

std::string hortonTable(const netstats::Results& r) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& o : r.horton.orders)
    rows.push_back({std::to_string(o.order), std::to_string(o.count), formatNumber(o.meanLength),
                    formatNumber(o.meanArea), formatNumber(o.meanSlope), formatNumber(o.meanDrop)});
  std::string s = htmlTable({"order", "streams", "mean length", "mean area", "mean slope", "mean drop"}, rows);
  auto ratio = [](const netstats::Ratio& q) { return q.valid ? formatNumber(q.value) + " (r² " + formatNumber(q.r2) + ")" : std::string("n/a"); };
  return s + htmlTable({"Rb", "Rl", "Ra", "Rs"}, {{ratio(r.horton.Rb), ratio(r.horton.Rl), ratio(r.horton.Ra), ratio(r.horton.Rs)}});
}

std::string subbasinTable(const Settings& settings, const netstats::Results& r) {
  if (!r.hasSubbasins) return notAvailable("no -basins order given");
  std::vector<std::string> header{"subbasin", "cells", "area"};
  const size_t orders = r.subbasins.empty() ? 0 : r.subbasins[0].streamsByOrder.size();
  for (size_t o = 1; o <= orders; ++o) header.push_back("order " + std::to_string(o) + " streams");
  header.insert(header.end(), {"θ", "ks", "ksn", "no fit because"});
  std::vector<std::vector<std::string>> rows;
  for (const auto& b : r.subbasins) {
    std::vector<std::string> row{std::to_string(b.number), std::to_string(b.cells), formatNumber(b.area)};
    for (const int64_t n : b.streamsByOrder) row.push_back(std::to_string(n));
    for (const double v : {b.fit.theta, b.fit.ks, b.fit.ksn}) row.push_back(b.fit.valid ? formatNumber(v) : "n/a");
    row.push_back(b.fit.reason);
    rows.push_back(std::move(row));
  }
  return "<p>Subbasins of the reaches of order " + std::to_string(settings.stats.basinOrder) + " and above.</p>\n" +
         htmlTable(header, rows);
}

// The network's making, from demnet's record beside it.
std::vector<std::vector<std::string>> sourceRows(const netstats::SourceRun& s) {
  if (!s.present) return {{"network made by", "not recorded (no demnet record beside the network)"}};
  std::vector<std::vector<std::string>> rows{{"demnet record", s.record}, {"DEM", s.dem}};
  if (!std::isnan(s.area)) rows.push_back({"channel threshold (demnet -area)", formatNumber(s.area) + " map units²"});
  if (!std::isnan(s.thresholdCells)) rows.push_back({"channel threshold (demnet)", formatNumber(s.thresholdCells) + " cells"});
  rows.push_back({"depression fill (demnet -fill)", s.fill});
  rows.push_back({"outlet (demnet -outlet)", s.outletGiven ? formatNumber(s.outletX) + ", " + formatNumber(s.outletY)
                                                         : "the outlet of the largest basin"});
  rows.push_back({"outlet's basin", s.edgeCells < 0  ? "completeness not recorded"
                                    : s.edgeCells == 0 ? "complete"
                                                       : "incomplete: touches the edge of the data at " +
                                                             std::to_string(s.edgeCells) + " cells"});
  return rows;
}

std::string incompleteWarning(const netstats::Results& r, const Settings& settings) {
  if (r.source.edgeCells <= 0 || settings.stats.link_no != 0) return "";
  return "<p class=\"na warning\">Warning: the basin of the outlet touches the edge of the data at " +
         std::to_string(r.source.edgeCells) +
         " cells: its area and the figures drawn from it may be incomplete (" + xmlEscape(r.source.record) + ").</p>\n";
}

std::string settingsTable(const Settings& settings, const netstats::Results& r, const std::string& crs) {
  const netstats::Settings& st = settings.stats;
  std::vector<std::vector<std::string>> rows = sourceRows(r.source);
  rows.insert(rows.end(), {
      {"outlet link (-l)", std::to_string(st.link_no)},
      {"least branch area (-am)", formatNumber(st.min_area)},
      {"subbasin order (-basins)", st.basinOrder >= 0 ? std::to_string(st.basinOrder) : "none"},
      {"slope-area source", st.usePairs ? "tamrick pairs" : "channel points"},
      {"area bin width (decades)", formatNumber(st.binWidth)},
      {"least pairs per bin", std::to_string(st.binMinCount)},
      {"least bins and points for a fit (-minbins, -minpoints)",
       std::to_string(st.rules.minBins) + ", " + std::to_string(st.rules.minPoints)},
      {"bootstrap resamples, seed", std::to_string(st.resamples) + ", " + std::to_string(st.seed)},
      {"reference concavity", formatNumber(st.thetaRef)},
      {"concavity scan", formatNumber(st.thetaMin) + " .. " + formatNumber(st.thetaMax) + " by " + formatNumber(st.thetaStep)},
      {"coordinate system", crs},
      {"version", versionText("netreport")}});
  std::vector<std::vector<std::string>> files;
  for (const std::string& f : settings.inputs) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(f, ec);
    files.push_back({f, ec ? "missing" : std::to_string(size) + " bytes"});
  }
  return htmlTable({"setting", "value"}, rows) + htmlTable({"input file", "size"}, files);
}

}  // namespace

std::string buildReport(const Settings& settings, std::ostream& console) {
  const netstats::Results r = netstats::analyse(settings.stats, console);
  const ChannelNetwork net = settings.stats.basinOrder >= 0
                                 ? loadWholeNetwork(settings.stats.linkFile, settings.stats.coordFile)
                                 : ChannelNetwork(ChannelNetwork::Unbounded{});
  std::string crs;
  std::vector<Section> sections;
  sections.push_back({"map", "Map", incompleteWarning(r, settings) + mapFigure(settings, r, net, console, &crs)});
  sections.push_back({"slope-area", "Slope and area", slopeAreaFigure(settings, r)});
  sections.push_back({"horton", "Horton plots", hortonFigures(r)});
  sections.push_back({"profiles", "Longitudinal profile and χ", profileFigures(r)});
  sections.push_back({"tables", "Tables", "<h3>Horton table</h3>\n" + hortonTable(r) + "<h3>Subbasins</h3>\n" +
                                            subbasinTable(settings, r) + "<h3>Settings and inputs</h3>\n" +
                                            settingsTable(settings, r, crs)});
  return htmlPage("Channel network report: " + settings.stats.prefix, sections);
}

void run(const Settings& settings, std::ostream& console) {
  netstats::checkNameFits(settings.output, "report");
  RunFiles files("netreport");
  for (const std::string& f : settings.inputs) {
    files.input(f);
    if (f == settings.demFile || f == settings.stats.flowFile)
      for (const std::string& side : gridSideFiles(f)) files.input(side);
  }
  // The coordinate system's name comes from the prefix's .prj too.
  files.input(std::filesystem::path(settings.stats.prefix).replace_extension(".prj").string());
  files.output(settings.output);
  const std::string recordName = recordBeside(settings.output, settings.stats.linkFile, "netreport");
  files.output(recordName);
  RunRecord record;
  record.tool = "netreport";
  record.commandLine = settings.commandLine;
  const std::string page = buildReport(settings, console);
  OutputFile out(settings.output, OutputFile::Mode::Replace, "report");
  out.write(page);
  out.close();
  const netstats::Settings& st = settings.stats;
  RecordJson& s = record.settings;
  s["prefix"] = st.prefix;
  s["link_no"] = st.link_no;
  s["min_area"] = st.min_area;
  s["basins"] = st.basinOrder >= 0 ? RecordJson(st.basinOrder) : RecordJson(nullptr);
  s["dem"] = settings.demFile.empty() ? RecordJson(nullptr) : RecordJson(settings.demFile);
  s["pairs"] = st.usePairs;
  s["binned_table"] = settings.binnedTable.empty() ? RecordJson(nullptr) : RecordJson(settings.binnedTable);
  s["min_bins"] = st.rules.minBins;
  s["min_points"] = st.rules.minPoints;
  s["resamples"] = st.resamples;
  s["seed"] = st.seed;
  s["theta_ref"] = st.thetaRef;
  s["output"] = settings.output;
  s["source"] = networkSource(st.linkFile);
  record.inputs = settings.inputs;
  record.outputs = {settings.output};
  record.crs = crsText(std::filesystem::path(st.prefix).replace_extension(".prj").string());
  if (record.crs.empty() && !settings.demFile.empty())
    record.crs = crsText(std::filesystem::path(settings.demFile).replace_extension(".prj").string());
  const RecordJson& source = s["source"];
  if (source.is_object() && source.value("basin_complete", true) == false && st.link_no == 0)
    record.warnings.push_back("the basin of the outlet touches the edge of the data at " +
                              source.value("edge_cells", RecordJson(0)).dump() +
                              " cells: its area and the figures drawn from it may be incomplete");
  record.units = {{"min_area", "map units squared"}, {"basins", "Strahler order"}, {"min_bins", "bins"},
                  {"min_points", "points"}, {"threshold_cells", "cells"}, {"area", "map units squared"},
                  {"outlet", "map units"}, {"edge_cells", "cells"}};
  writeRunRecord(recordName, record);
  console << settings.output << "\n";
}

}  // namespace ct::netreport
