// netreport's settings, the figures drawn from netstats' results, and the run.
#include "tools/netreport/netreport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <numbers>
#include <ostream>

#include <GeographicLib/Geodesic.hpp>

#include "common/memory.h"
#include "common/output.h"
#include "common/parse.h"
#include "common/record.h"
#include "common/run_files.h"
#include "grid/grid.h"
#include "grid/metric.h"
#include "network/options.h"
#include "network/walk.h"
#include "tools/netreport/html.h"
#include "tools/netreport/svg.h"

namespace ct::netreport {

namespace {

// The flags here and the take calls in parseArguments go together by name: a flag added to this
// table changes the settings once parseArguments takes it.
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

// The widest background image in pixels. A grid of 1500 columns or fewer is drawn cell for cell; a
// wider one is sampled at a whole-number step, so 4000 columns at step 3 give an image 1334 pixels
// wide.
constexpr int32_t kMapImageWidth = 1500;
// More resamples add little to the drawn band and cost most of the run.
constexpr int32_t kResamples = 200;

// The error_code form does not throw: a missing path, a directory or a path that cannot be
// examined all count as not there.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

const cli::Table& argumentTable() { return kTable; }

// A request other than a run returns at once with the remaining settings at their defaults, so
// callers must look at request before using them. The order below matters: netstats' settings come
// first, then the options that replace parts of them, then the names and the list of inputs that
// depend on both.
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
  // The call is made for stem, which the two stemName calls below need to build the names of the
  // binned table and the report. With the prefix dem.asc these are demsa.dat and demreport.html.
  int stem = 0;
  nameAdd(prefix, "", &stem);
  // The pairs are optional. Their file's presence decides here whether the slope-area figure draws
  // tamrick's pairs or the network's own channel points, and whether the file is listed as an
  // input.
  s.stats.usePairs = exists(s.stats.pairsFile);
  if (const std::string binned = stemName(prefix, stem, "sa.dat"); exists(binned)) s.binnedTable = binned;
  s.stats.resamples = kResamples;
  if (s.output.empty()) s.output = stemName(prefix, stem, "report.html");
  // The prefix doubles as the DEM when it is an existing file that does not end in .dat, so
  // dem.asc is taken and demtree.dat is not. The length test must come before substr: with fewer
  // than four characters size() - 4 would wrap round and substr would throw.
  if (s.demFile.empty() && exists(prefix) && prefix.size() > 4 && prefix.substr(prefix.size() - 4) != ".dat") s.demFile = prefix;
  // What is listed here is registered with RunFiles, shown with its size on the page and written
  // to the run record. Optional files are added under the same conditions that make the report
  // read them, so a new input needs its line here as well.
  s.inputs = {s.stats.linkFile, s.stats.coordFile};
  if (!s.demFile.empty()) s.inputs.push_back(s.demFile);
  if (s.stats.usePairs) s.inputs.push_back(s.stats.pairsFile);
  if (!s.binnedTable.empty()) s.inputs.push_back(s.binnedTable);
  if (s.stats.basinOrder >= 0) s.inputs.push_back(s.stats.flowFile);
  return s;
}

namespace {

// Order 1 dark enough to stand 4:1 against its white casing; the page draws
// these lines at their width in screen pixels whatever the map's size.
const char* const kOrderColours[] = {"#2b83ba", "#1f5fa8", "#253494", "#081d58", "#54278f",
                                     "#3f007d", "#67000d", "#000000"};
// The clamp's bounds are the table's length: orders above 8 share the last colour, and an order
// below 1 takes the first instead of reading before the table.
const char* orderColour(int32_t order) { return kOrderColours[std::clamp(order, 1, 8) - 1]; }
// In pixels: order 1 is 1.5 wide, order 4 is 1.5 + 0.65 * 3 = 3.45, and from order 10 on the width
// stays at 7.35.
double orderWidth(int32_t order) { return 1.5 + 0.65 * (std::clamp(order, 1, 10) - 1); }
constexpr double kCasing = 1.6;    // the casing's width beyond the line's
constexpr int kPaleFloor = 120;    // the darkest grey of the hillshade
// Viridis without its palest end, which would vanish on the casing; no
// orange or red, which the subbasin edges and the outlet use.
constexpr uint32_t kKsnStops[] = {0x440154, 0x3b528b, 0x21918c, 0x5ec962, 0xb5de2b};
constexpr const char* kNoKsn = "#9a9a9a";
// The slope-area density, palest for one pair.
constexpr uint32_t kChannelRamp[] = {0xd4e8f3, 0x2b8cbe, 0x08306b};
// Hillslope pairs, brown against the channel's blue. Both parts share one count scale, so the hue
// tells the part and the darkness the count.
constexpr uint32_t kHillRamp[] = {0xf3e6cf, 0xbf812d, 0x543005};

// Figure coordinates and sizes to a tenth of a pixel. Map coordinates and results shown as text go
// through formatNumber or formatTick instead, since one decimal would lose small values such as
// slopes.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The coordinate system's name from the .prj beside the DEM (WKT: the first
// quoted name), or why there is none.
std::string crsName(const std::string& demFile, const std::string& prefix, bool* metres, GeographicFrame* frame) {
  *metres = false;
  *frame = GeographicFrame{};
  // The DEM's own .prj, else the one demnet writes beside the network.
  std::filesystem::path prj = std::filesystem::path(prefix).replace_extension(".prj");
  // The DEM's own file wins when it exists. The extension is replaced, not appended: dem.asc looks
  // for dem.prj.
  if (!demFile.empty() && exists(std::filesystem::path(demFile).replace_extension(".prj").string()))
    prj = std::filesystem::path(demFile).replace_extension(".prj");
  // The reason is returned in the name's place and is printed as it stands. The metres flag and
  // the frame were reset above, so the figures then fall back to map units.
  if (!exists(prj.string())) return "not given (no " + prj.filename().string() + ")";
  const std::string wkt = readCrsFile(prj.string());
  *metres = wkt.find("\"metre\"") != std::string::npos || wkt.find("\"Meter\"") != std::string::npos;
  *frame = geographicFrame(wkt);
  // WKT may give the ellipsoid's axis in metres even for a system in degrees, so finding the word
  // is not enough. After this line the flag means a projected system in metres.
  if (frame->geographic) *metres = false;
  const size_t q = wkt.find('"');
  // A missing first quote is passed on as npos, so the single test below covers both a text
  // without quotes and one whose quote is not closed. PROJCS["UTM 33N", ... gives UTM 33N.
  const size_t e = q == std::string::npos ? q : wkt.find('"', q + 1);
  if (e == std::string::npos) return "unnamed (" + prj.filename().string() + ")";
  return wkt.substr(q + 1, e - q - 1);
}

// The largest of 1, 2 or 5 times a power of ten that does not exceed target, for a scale bar with
// a round number. For 730 the magnitude is 100 and 5 * 100 fits, giving 500; for 1800 it is 1000,
// where 5000 and 2000 are too long, giving 1000. The target must be positive for its logarithm to
// be finite.
double niceLength(double target) {
  const double mag = std::pow(10.0, std::floor(std::log10(target)));
  for (const double m : {5.0, 2.0, 1.0})
    if (m * mag <= target) return m * mag;
  // Reached when rounding in log10 and pow leaves even the magnitude itself a little above the
  // target.
  return mag;
}

// Lengths and areas in the units the network was worked in: metres on a
// projected grid whose .prj says metres and on a geographic one (worked in
// metres), map units otherwise.
struct Units {
  bool metres = false;
  std::string length() const { return metres ? "m" : "map units"; }
  std::string area() const { return metres ? "m²" : "map units²"; }
};
// The factor and the unit belong together: whoever labels an axis with the unit must multiply the
// plotted values by the factor. 12500 m become 12.5 with the factor 1e-3 and the unit km.
struct Scaled {
  double factor = 1;
  std::string unit;
};
// Kilometres once a length axis passes 10 km, km² once areas pass 1 km².
Scaled lengthIn(const Units& u, double largest) {
  if (u.metres && largest >= 1e4) return {1e-3, "km"};
  return {1, u.length()};
}
Scaled areaIn(const Units& u, double largest) {
  // The test is on the largest value, so one axis keeps one unit: with a largest area of 2.5e6 m²
  // the smaller ones are given in km² too. Map units are left alone, as their size in metres is
  // not known.
  if (u.metres && largest >= 1e6) return {1e-6, "km²"};
  return {1, u.area()};
}

struct Crs {
  std::string name;
  bool metres = false;  // a projected system in metres
  GeographicFrame frame;
  // The units of lengths and areas, not of coordinates. On a geographic grid the coordinates are
  // angles while lengths and areas are in metres, which is why this differs from the metres flag
  // and why the map's axis titles look at the flag and the frame instead.
  Units units() const { return {metres || frame.geographic}; }
};

Crs readCrs(const Settings& settings) {
  Crs c;
  c.name = crsName(settings.demFile, settings.stats.prefix, &c.metres, &c.frame);
  return c;
}

// ksn in the units of ks at the reference concavity (A0 = 1).
std::string ksnLabel(double thetaRef, const Units& u) {
  // From S = ks A^-θ with S a pure number, ks has the unit of area to the power θ, which is a
  // length to the power 2θ. A reference concavity of 0.45 therefore gives m^0.9.
  return "ksn (" + std::string(u.metres ? "m" : "map units") + "^" + formatNumber(2 * thetaRef) + "; θref " +
         formatNumber(thetaRef) + ", A0 = 1" + (u.metres ? " m²" : "") + ")";
}

// The one mapping from map coordinates to figure pixels. Both maps use the same frame, which lets
// the second reuse the first one's image and casings by reference without shifting them.
struct MapFrame {
  double xmin, ymin, xmax, ymax;
  // The map's upper left corner in its figure: room for the coordinates.
  double ox = 92, oy = 12;
  double width = 1000, height;
  double metresPerUnit = 1;  // along the middle parallel on a geographic grid
  double px(double x) const { return ox + (x - xmin) / (xmax - xmin) * width; }
  // The vertical axis is turned over: SVG counts downwards, northings grow upwards, so ymax lands
  // on oy. With ymin 0, ymax 100, height 500 and oy 12, a northing of 75 is drawn at 12 + 0.25 *
  // 500 = 137.
  double py(double y) const { return oy + (ymax - y) / (ymax - ymin) * height; }
  double figureWidth() const { return ox + width + kMapLegendWidth; }
  // The 46 pixels below the map hold the tick labels, 17 below its edge, and the axis title, 36
  // below it.
  double figureHeight() const { return oy + height + 46; }
  static constexpr double kMapLegendWidth = 230;
};

// Subbasin edges painted into the image: a pixel whose label differs from the
// one to its east or south (in the sampled grid) takes the boundary colour.
void paintBoundaries(Image& im, const Grid<int32_t>& basin, int32_t step) {
  const GridGeometry& g = basin.geometry;
  auto label = [&](int32_t x, int32_t y) {
    // The same cell that hillshade samples for this pixel: the middle of its block, held inside
    // the grid where the last block is cut short. With step 3, pixel 2 reads column 7. The step
    // must therefore be the one the image was made with, or the edges drift off the relief.
    return basin.at(std::min(g.ncols - 1, x * step + step / 2), std::min(g.nrows - 1, y * step + step / 2));
  };
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      const int32_t v = label(x, y);
      // Comparing with the east and south neighbours alone marks one side of each boundary, which
      // keeps the line one pixel wide. The last column and row have no such neighbour, so the
      // image's own border is not painted.
      const bool edge = (x + 1 < im.width && label(x + 1, y) != v) || (y + 1 < im.height && label(x, y + 1) != v);
      if (!edge) continue;
      uint8_t* p = &im.pixels[(static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 4];
      // Full opacity is set along with the colour, because the pixel may still be transparent: the
      // DEM has no data there, or there is no DEM at all.
      p[0] = 230, p[1] = 85, p[2] = 13, p[3] = 255;
    }
}

// The hillshade drawn pale, so that the thinnest streams stand out on it.
void pale(Image& im) {
  // Maps 0..255 onto kPaleFloor..255: black becomes 120, 128 becomes 120 + 67 = 187 and white
  // stays white. The alpha byte is skipped, so cells without data stay transparent. This has to
  // run before the subbasin edges are painted, which would otherwise be washed out too.
  for (size_t i = 0; i + 3 < im.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) im.pixels[i + c] = static_cast<uint8_t>(kPaleFloor + im.pixels[i + c] * (255 - kPaleFloor) / 255);
}

// With a grid the map covers the grid's bounding box, so that the background fills the frame
// exactly; with a null g it covers the network's points and a margin. The width is fixed and the
// height follows from the extent.
MapFrame mapFrame(const GridGeometry* g, const analysis::Channel& ch, const Crs& crs) {
  MapFrame f{};
  if (g) {
    f.xmin = g->bndbox[0], f.ymin = g->bndbox[1], f.xmax = g->bndbox[2], f.ymax = g->bndbox[3];
  } else {
    f.xmin = f.ymin = INFINITY, f.xmax = f.ymax = -INFINITY;
    for (const auto& n : ch.nodes) {
      f.xmin = std::min(f.xmin, n.x), f.xmax = std::max(f.xmax, n.x);
      f.ymin = std::min(f.ymin, n.y), f.ymax = std::max(f.ymax, n.y);
    }
    // Five percent of the longer side, and at least 0.05 units. The same margin goes on both
    // directions, so a network running due north, without any width of its own, still gets a frame
    // px can divide by.
    const double pad = 0.05 * std::max({f.xmax - f.xmin, f.ymax - f.ymin, 1.0});
    f.xmin -= pad, f.xmax += pad, f.ymin -= pad, f.ymax += pad;
  }
  // Latitude and longitude are drawn with a degree of longitude shortened
  // by the cosine of the middle latitude, and the scale bar in metres along
  // that parallel.
  const GeographicFrame& frame = crs.frame;
  const double middle = (f.ymin + f.ymax) / 2 * frame.degreesPerUnit;
  // The frame's ellipsoid gives the metres covered by 0.01 units of longitude at the middle
  // latitude. At the equator 0.01 degrees is about 1113 m, so a degree counts as some 111300 m.
  // Where the middle latitude is not below 90 degrees there is no such length to measure and the
  // factor stays 1.
  if (frame.geographic && std::abs(middle) < 90) {
    double s = 0;
    GeographicLib::Geodesic(frame.a, frame.f).Inverse(middle, 0, middle, 0.01 * frame.degreesPerUnit, s);
    f.metresPerUnit = s / 0.01;
  }
  const double squash = frame.geographic ? std::cos(middle * std::numbers::pi / 180) : 1;
  // At 60 degrees the cosine is 0.5, so an extent of one degree by one degree is drawn 1000 wide
  // and 2000 high. The lower bound of 200 keeps room for the legend's first rows and the marks on
  // a very flat extent, at the price of stretching it vertically.
  f.height = std::max(200.0, f.width * (f.ymax - f.ymin) / ((f.xmax - f.xmin) * squash));
  return f;
}

// Leaves the svg element open; mapFigures closes it after the legend. The class ties the figure to
// the page's style rule that keeps line widths in screen pixels, and the rectangle shows wherever
// the background is transparent or absent.
std::string mapOpen(const MapFrame& f, const std::string& id) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\" class=\"map\" width=\"" + num(f.figureWidth()) +
         "\" height=\"" + num(f.figureHeight()) + "\" viewBox=\"0 0 " + num(f.figureWidth()) + " " +
         num(f.figureHeight()) + "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect x=\"" + num(f.ox) + "\" y=\"" +
         num(f.oy) + "\" width=\"" + num(f.width) + "\" height=\"" + num(f.height) + "\" fill=\"#f4f4f0\"/>\n";
}

// A graticule at the coordinate ticks, labelled outside the map, the axis
// titles with their unit, the scale bar and the north arrow.
std::string mapFrameMarks(const MapFrame& f, const Crs& crs) {
  const Axis xs{f.xmin, f.xmax, false, ""}, ys{f.ymin, f.ymax, false, ""};
  const std::vector<double> xt = axisTicks(xs), yt = axisTicks(ys);
  // The spacing goes to formatTick with each value. It is read from the first two ticks and is 0
  // when there are fewer, so that a single tick does not lead to an index past the end.
  const double xstep = xt.size() > 1 ? xt[1] - xt[0] : 0, ystep = yt.size() > 1 ? yt[1] - yt[0] : 0;
  const double top = f.oy, bottom = f.oy + f.height, left = f.ox, right = f.ox + f.width;
  std::string s = "<g class=\"graticule\" stroke=\"#555\" stroke-opacity=\"0.35\" stroke-width=\"0.6\">\n";
  for (const double t : xt)
    s += "<line x1=\"" + num(f.px(t)) + "\" y1=\"" + num(top) + "\" x2=\"" + num(f.px(t)) + "\" y2=\"" + num(bottom) + "\"/>\n";
  for (const double t : yt)
    s += "<line x1=\"" + num(left) + "\" y1=\"" + num(f.py(t)) + "\" x2=\"" + num(right) + "\" y2=\"" + num(f.py(t)) + "\"/>\n";
  s += "</g>\n<g class=\"map-axis\" fill=\"#222\"><rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
       num(f.width) + "\" height=\"" + num(f.height) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  for (const double t : xt)
    s += "<line x1=\"" + num(f.px(t)) + "\" y1=\"" + num(bottom) + "\" x2=\"" + num(f.px(t)) + "\" y2=\"" + num(bottom + 5) +
         "\" stroke=\"#444\"/><text class=\"tick\" x=\"" + num(f.px(t)) + "\" y=\"" + num(bottom + 17) +
         "\" text-anchor=\"middle\">" + formatTick(t, xstep) + "</text>\n";
  for (const double t : yt)
    s += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(f.py(t)) + "\" x2=\"" + num(left) + "\" y2=\"" + num(f.py(t)) +
         "\" stroke=\"#444\"/><text class=\"tick\" x=\"" + num(left - 7) + "\" y=\"" + num(f.py(t) + 4) +
         "\" text-anchor=\"end\">" + formatTick(t, ystep) + "</text>\n";
  std::string xname = "easting", yname = "northing", unit = crs.metres ? "m" : "map units";
  // The degree sign is used when one unit of the coordinates is one degree; another angular unit
  // is named map units.
  if (crs.frame.geographic) xname = "longitude", yname = "latitude", unit = crs.frame.degreesPerUnit == 1 ? "°" : "map units";
  s += "<text class=\"axis-title\" x=\"" + num(left + f.width / 2) + "\" y=\"" + num(bottom + 36) +
       "\" text-anchor=\"middle\">" + xmlEscape(xname + " (" + unit + ")") + "</text>\n";
  s += "<text class=\"axis-title\" transform=\"translate(16," + num(top + f.height / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + xmlEscape(yname + " (" + unit + ")") + "</text>\n</g>\n";

  const bool metres = crs.metres || crs.frame.geographic;
  // A round length near a fifth of the map's width. On a map 20000 m wide the target is 4000, the
  // bar becomes 2000 m, drawn 100 of the 1000 pixels long and labelled 2 km.
  const double bar = niceLength((f.xmax - f.xmin) * f.metresPerUnit / 5);
  // The bar's length goes back from metres to coordinate units before px is applied, which matters
  // on a geographic grid, where one unit is many metres. Subtracting ox turns the position into a
  // length.
  const double barPx = f.px(f.xmin + bar / f.metresPerUnit) - f.ox;
  const std::string barUnit = metres ? (bar >= 1000 ? " km" : " m") : " map units";
  const double shown = metres && bar >= 1000 ? bar / 1000 : bar;
  s += "<g class=\"scale\"><rect x=\"" + num(left + 16) + "\" y=\"" + num(bottom - 34) + "\" width=\"" + num(barPx + 16) +
       "\" height=\"26\" fill=\"white\" fill-opacity=\"0.8\"/><rect x=\"" + num(left + 24) + "\" y=\"" + num(bottom - 18) +
       "\" width=\"" + num(barPx) + "\" height=\"5\" fill=\"#222\"/><text x=\"" + num(left + 24) + "\" y=\"" +
       num(bottom - 22) + "\">" + formatNumber(shown) + xmlEscape(barUnit) + "</text></g>\n";
  s += "<g class=\"north\"><polygon points=\"" + num(right - 30) + "," + num(top + 16) + " " + num(right - 40) + "," +
       num(top + 44) + " " + num(right - 30) + "," + num(top + 38) + " " + num(right - 20) + "," + num(top + 44) +
       "\" fill=\"#222\"/><text x=\"" + num(right - 30) + "\" y=\"" + num(top + 58) +
       "\" text-anchor=\"middle\" font-weight=\"bold\">N</text></g>\n";
  return s;
}

// The points of link k from the junction below it; points closer than half
// a pixel to the last one drawn are left out.
std::string linkPoints(const analysis::Channel& ch, int32_t k, const MapFrame& f) {
  // The link's nodes are the half-open range from begin to end, ordered upstream. An empty range
  // gives an empty string, which callers test before writing a polyline.
  const auto b = static_cast<size_t>(ch.begin[static_cast<size_t>(k)]);
  const auto e = static_cast<size_t>(ch.end[static_cast<size_t>(k)]);
  if (b >= e) return "";
  std::string pts;
  // Far outside any figure, so that the first point passes the distance test when nothing has been
  // drawn before it.
  double lx = -1e9, ly = -1e9;
  auto add = [&](const analysis::ChannelNode& n, bool force) {
    const double x = f.px(n.x), y = f.py(n.y);
    // The distance is measured from the last point drawn, not from the last one looked at, so
    // small steps add up: with points 0.2 pixels apart every third is kept, and a slow bend is not
    // lost.
    if (!force && std::hypot(x - lx, y - ly) < 0.5) return;
    pts += num(x) + "," + num(y) + " ";
    lx = x, ly = y;
  };
  // The junction belongs to the link below, so without this point there would be a gap where the
  // two meet. It is forced, like the link's last point, so that thinning cannot move either end.
  // The outlet link has no node below and starts at its own first point.
  if (ch.nodes[b].down >= 0) add(ch.nodes[static_cast<size_t>(ch.nodes[b].down)], true);
  for (size_t i = b; i < e; ++i) add(ch.nodes[i], i + 1 == e);
  return pts;
}

// Lines under a white casing, so that they read on light and dark ground
// alike; the casing's id lets the ksn map draw it again without a copy.
std::string cased(const std::string& kind, const std::string& lines, double width, const std::string& strokeAttributes,
                  const std::string& casingId) {
  // The lines are written twice, the wide white copy first so that the coloured one covers its
  // middle. A width of 1.5 gets a casing of 3.1, which leaves 0.8 showing on either side. The id
  // must be unique on the page, since the ksn map refers to it.
  return "<g id=\"" + casingId + "\" class=\"casing\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke=\"white\" "
         "stroke-opacity=\"0.9\" stroke-width=\"" + num(width + kCasing) + "\">\n" + lines + "</g>\n" +
         "<g class=\"mark " + kind + "\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\" " +
         strokeAttributes + " stroke-width=\"" + num(width) + "\">\n" + lines + "</g>\n";
}

std::string outletMark(const MapFrame& f, const analysis::Channel& ch) {
  if (ch.nodes.empty()) return "";
  return "<circle class=\"mark outlet\" cx=\"" + num(f.px(ch.nodes[0].x)) + "\" cy=\"" + num(f.py(ch.nodes[0].y)) +
         "\" r=\"6\" fill=\"#d62728\" stroke=\"white\" stroke-width=\"1.5\"/>\n";
}

// The legend beside the map, boxed.
struct MapLegend {
  double x, y;
  std::string body;
  double top;
  // A legend is built from top to bottom with y as the cursor. heading writes at y and does not
  // move it, while entry and wrapped move it down first and then write, so a second heading needs
  // y advanced by hand.
  MapLegend(const MapFrame& f) : x(f.ox + f.width + 14), y(f.oy + 18), top(f.oy) {}
  // To be called last: the box's height is taken from where the cursor has arrived, and the box is
  // written before the body so that it lies behind the text.
  std::string svg() const {
    return "<g class=\"legend\"><rect class=\"legend-box\" x=\"" + num(x - 8) + "\" y=\"" + num(top) + "\" width=\"" +
           num(MapFrame::kMapLegendWidth - 12) + "\" height=\"" + num(y - top + 8) + "\" fill=\"white\" stroke=\"#ccc\"/>\n" +
           body + "</g>\n";
  }
  void heading(const std::string& text) {
    body += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-weight=\"bold\">" + xmlEscape(text) + "</text>\n";
  }
  // A swatch (drawn at the row's middle, y given) and its text.
  void entry(const std::function<std::string(double)>& swatch, const std::string& text) {
    // The text stands on the baseline y; the swatch is drawn 4 pixels higher, at about the middle
    // of the letters. A null swatch leaves its column empty but keeps the text aligned with the
    // other rows.
    y += 20;
    body += (swatch ? swatch(y - 4) : std::string()) + "<text x=\"" + num(x + 38) + "\" y=\"" + num(y) + "\">" +
            xmlEscape(text) + "</text>\n";
  }
  // Text wrapped at about 30 characters.
  void wrapped(const std::string& text) {
    std::string rest = text;
    while (!rest.empty()) {
      // Breaks at the last space at or before position 30. Without one, or with one at the very
      // start, the line is cut at 30 instead, so every pass takes at least one character and the
      // loop ends even on a long name without spaces.
      size_t cut = rest.size() <= 30 ? rest.size() : rest.rfind(' ', 30);
      if (cut == std::string::npos || cut == 0) cut = std::min<size_t>(30, rest.size());
      y += 15;
      body += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\">" + xmlEscape(rest.substr(0, cut)) + "</text>\n";
      // The space at the break is dropped, so the next line does not start with it; after a cut
      // inside a word nothing is dropped.
      rest = rest.substr(std::min(rest.size(), cut + (cut < rest.size() && rest[cut] == ' ' ? 1 : 0)));
    }
  }
};

struct Maps {
  std::string network, ksn;
};

// Draws both maps in one pass because they share the frame, the background, the axis marks and the
// order casings. The ksn map holds references to ids defined in the network map, so it works only
// on a page that contains both.
Maps mapFigures(const Settings& settings, const netstats::Results& r, const ChannelNetwork& net, const Crs& crs,
                std::ostream& console) {
  const analysis::Channel& ch = r.channel;
  Grid<float> dem;
  if (!settings.demFile.empty())
    dem = readGrid<float>(settings.demFile, [&](const GridGeometry& g) {
      checkMemory(MemoryNeed{"netreport", "the DEM '" + settings.demFile + "'", 4.0, g.cells(), 0});
    });
  netstats::Subbasins basins;
  if (settings.stats.basinOrder >= 0) basins = netstats::subbasinGrid(net, settings.stats, linesTo(console));
  // The DEM sets the map's extent when there is one, else the subbasin grid, else the network
  // itself through a null pointer. An unread grid is recognised by having no data.
  const GridGeometry* g = dem.data() ? &dem.geometry : (basins.basin.data() ? &basins.basin.geometry : nullptr);
  const MapFrame f = mapFrame(g, ch, crs);
  Maps maps;
  std::string& s = maps.network;
  s = mapOpen(f, "map");
  std::string background;
  if (g) {
    Image im;
    // The same rounded-up division as in hillshade, for the same width. The two must stay alike,
    // because paintBoundaries uses this step on an image that hillshade may have sized with its
    // own.
    const int32_t step = std::max<int32_t>(1, (g->ncols + kMapImageWidth - 1) / kMapImageWidth);
    if (dem.data()) {
      im = hillshade(dem, kMapImageWidth);
      pale(im);
    } else {
      im.width = (g->ncols + step - 1) / step, im.height = (g->nrows + step - 1) / step, im.channels = 4;
      // Zero bytes make the image fully transparent. Without a DEM it then carries nothing but the
      // subbasin edges over the map's plain ground.
      im.pixels.assign(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4, 0);
    }
    // Edges are looked up in the subbasin grid at the image's cell positions, which has a meaning
    // only when that grid has as many columns and rows as the one behind the image. Otherwise the
    // edges are left out and the numbers are still drawn.
    if (basins.basin.data() && basins.basin.ncols() == g->ncols && basins.basin.nrows() == g->nrows)
      paintBoundaries(im, basins.basin, step);
    // The image is embedded as data because the page's content policy admits no other image
    // source. It is stretched to the frame without keeping its proportions, since the frame's
    // height already allows for the latitude.
    s += "<image id=\"background\" class=\"mark\" x=\"" + num(f.ox) + "\" y=\"" + num(f.oy) + "\" width=\"" +
         num(f.width) + "\" height=\"" + num(f.height) + "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64," +
         base64(encodePng(im)) + "\"/>\n";
    // The second map draws the same image again, not a second copy of it.
    background = "<use href=\"#background\"/>\n";
  }
  const std::string frameMarks = mapFrameMarks(f, crs);
  s += frameMarks;
  // The marks contain classes but no ids, so the same text may stand in both figures.
  maps.ksn = mapOpen(f, "ksn-map") + background + frameMarks;
  if (!dem.data()) {
    const std::string note = "<text class=\"no-dem\" x=\"" + num(f.ox + f.width / 2) + "\" y=\"" + num(f.oy + 24) +
                             "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#a33\">No DEM given: no hillshade "
                             "(give -dem, or a DEM file as the prefix)</text>\n";
    s += note;
    maps.ksn += note;
  }

  // The network, lowest orders first so that the trunk lies on top.
  const int32_t IT = r.sub.IT;
  std::map<int32_t, std::string> byOrder;
  // Links are numbered from 1 to IT here, and element 0 of the arrays by link is not a link of the
  // drawing. Links without nodes are passed over.
  for (int32_t k = 1; k <= IT; ++k)
    if (const std::string pts = linkPoints(ch, k, f); !pts.empty())
      byOrder[ch.order[static_cast<size_t>(k)]] += "<polyline points=\"" + pts + "\"/>\n";
  // The map runs through the orders upwards. One group for each order gives one casing id for
  // each, which the second map later lists from the same keys.
  for (const auto& [order, lines] : byOrder)
    s += cased("network", lines, orderWidth(order), "stroke=\"" + std::string(orderColour(order)) + "\"",
               "casing-" + std::to_string(order));

  // Sources and junctions are marked while they stay readable.
  std::string sources, junctions;
  int64_t nSources = 0, nJunctions = 0;
  for (int32_t k = 1; k <= IT; ++k) {
    const auto b = static_cast<size_t>(ch.begin[static_cast<size_t>(k)]);
    const auto e = static_cast<size_t>(ch.end[static_cast<size_t>(k)]);
    if (b >= e) continue;
    // A link without children starts at a channel source, its last and uppermost node. For other
    // links the mark goes on the node that entry names, if there is one; a negative entry is
    // neither drawn nor counted.
    if (ch.child1[static_cast<size_t>(k)] == 0 && ch.child2[static_cast<size_t>(k)] == 0) {
      ++nSources;
      sources += "<circle cx=\"" + num(f.px(ch.nodes[e - 1].x)) + "\" cy=\"" + num(f.py(ch.nodes[e - 1].y)) + "\" r=\"2.5\"/>\n";
    } else if (ch.entry[static_cast<size_t>(k)] >= 0) {
      ++nJunctions;
      const auto& n = ch.nodes[static_cast<size_t>(ch.entry[static_cast<size_t>(k)])];
      junctions += "<circle cx=\"" + num(f.px(n.x)) + "\" cy=\"" + num(f.py(n.y)) + "\" r=\"2.5\"/>\n";
    }
  }
  // The limit applies to both kinds together: 2000 sources with 1999 junctions are drawn, 2001
  // with 2000 are not. The legend tests the same sum further down, so that it does not explain
  // marks that are absent.
  constexpr int64_t kMostMarks = 4000;
  if (nSources + nJunctions <= kMostMarks) {
    s += "<g class=\"mark sources\" fill=\"#2ca02c\">\n" + sources + "</g>\n";
    s += "<g class=\"mark junctions\" fill=\"white\" stroke=\"#333\" stroke-width=\"1\">\n" + junctions + "</g>\n";
  }
  s += outletMark(f, ch);

  // Subbasin numbers at each basin's centre, the largest basins first; a
  // label moved off its centre keeps a leader line to it, and one with no
  // room at all goes into the key under the map.
  std::vector<int32_t> unplaced;
  std::vector<XY> centres;
  if (basins.basin.data()) {
    const GridGeometry& bg = basins.basin.geometry;
    // Sums of columns, rows and cells by subbasin number. The numbers run from 1 to count, hence
    // one element more than count and an unused element 0.
    std::vector<double> sc(static_cast<size_t>(basins.count) + 1, 0), sr(sc.size(), 0), n(sc.size(), 0);
    for (int32_t c = 0; c < bg.ncols; ++c)
      for (int32_t row = 0; row < bg.nrows; ++row) {
        const int32_t v = basins.basin.at(c, row);
        // Cells with a number outside that range belong to no labelled subbasin; the test also
        // keeps the indexing below inside the vectors.
        if (v < 1 || v > basins.count) continue;
        sc[static_cast<size_t>(v)] += c, sr[static_cast<size_t>(v)] += row, n[static_cast<size_t>(v)] += 1;
      }
    // A number without cells keeps NaN and does not enter byArea, so it is neither labelled nor
    // listed in the key below the map.
    centres.assign(n.size(), {NAN, NAN});
    std::vector<int32_t> byArea;
    for (size_t b = 1; b < n.size(); ++b) {
      if (n[b] == 0) continue;
      // The mean column plus a half is the middle of the cells, not their west edge: columns 0 to
      // 3 with cells of 10 from 1000 give 1000 + (1.5 + 0.5) * 10 = 1020. Rows count from the
      // north, so theirs is taken off the upper bound. On a strongly bent subbasin this mean
      // position can fall outside it.
      centres[b] = {bg.bndbox[0] + (sc[b] / n[b] + 0.5) * bg.cellsize, bg.bndbox[3] - (sr[b] / n[b] + 0.5) * bg.cellsize};
      byArea.push_back(static_cast<int32_t>(b));
    }
    // Stable, so that subbasins of equal size keep the order of their numbers and the page comes
    // out the same on every run.
    std::stable_sort(byArea.begin(), byArea.end(), [&](int32_t a, int32_t b) { return n[static_cast<size_t>(a)] > n[static_cast<size_t>(b)]; });
    std::vector<Box> wishes;
    for (const int32_t b : byArea) {
      // The label's width is estimated from its digits, as no font can be measured here: a
      // two-digit number gets 8 * 2 + 6 = 22 pixels.
      const double w = 8.0 * static_cast<double>(std::to_string(b).size()) + 6, h = 16;
      wishes.push_back({f.px(centres[static_cast<size_t>(b)].first) - w / 2, f.py(centres[static_cast<size_t>(b)].second) - h / 2, w, h});
    }
    // The answer runs parallel to wishes and so to byArea: the entry at i is the place found for
    // byArea[i], or empty when there was no room.
    const std::vector<std::optional<Box>> at = placeLabels(wishes, {f.ox, f.oy, f.width, f.height}, 80);
    std::string leaders, boxes;
    for (size_t i = 0; i < byArea.size(); ++i) {
      const double cx = wishes[i].x + wishes[i].w / 2, cy = wishes[i].y + wishes[i].h / 2;
      if (!at[i]) {
        unplaced.push_back(byArea[i]);
        leaders += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"2\" fill=\"#7f2704\"/>\n";
        continue;
      }
      const Box& b = *at[i];
      // An exact comparison is meant: a label left at the wished place needs no leader, while the
      // smallest move gets one.
      if (b.x != wishes[i].x || b.y != wishes[i].y) {
        // From the centre to the nearest point of the label's box.
        const double ex = std::clamp(cx, b.x, b.x + b.w), ey = std::clamp(cy, b.y, b.y + b.h);
        leaders += "<line x1=\"" + num(cx) + "\" y1=\"" + num(cy) + "\" x2=\"" + num(ex) + "\" y2=\"" + num(ey) +
                   "\" stroke=\"#7f2704\" stroke-width=\"1\"/><circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
                   "\" r=\"2\" fill=\"#7f2704\"/>\n";
      }
      boxes += "<rect class=\"label-box\" x=\"" + num(b.x) + "\" y=\"" + num(b.y) + "\" width=\"" + num(b.w) + "\" height=\"" +
               num(b.h) + "\" rx=\"3\" fill=\"white\" fill-opacity=\"0.8\" stroke=\"#7f2704\" stroke-width=\"0.6\"/><text x=\"" +
               num(b.x + b.w / 2) + "\" y=\"" + num(b.y + b.h - 4) + "\">" + std::to_string(byArea[i]) + "</text>\n";
    }
    // Leaders go before the boxes, so that a box covers a leader or dot passing beneath it and its
    // number stays readable.
    s += "<g class=\"mark basins\" font-size=\"13\" font-weight=\"bold\" fill=\"#7f2704\" text-anchor=\"middle\">\n" +
         leaders + boxes + "</g>\n";
  }

  MapLegend legend(f);
  legend.heading("Strahler order");
  // Strahler orders do not fall downstream, so the order of link 1, the outlet link, is the
  // highest in the network and the legend needs no search for it.
  const int32_t highest = IT >= 1 ? ch.order[1] : 0;
  for (int32_t o = 1; o <= highest; ++o)
    legend.entry([&](double y) {
      return "<line x1=\"" + num(legend.x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(legend.x + 30) + "\" y2=\"" + num(y) +
             "\" stroke=\"" + orderColour(o) + "\" stroke-width=\"" + num(orderWidth(o)) + "\"/>";
    }, std::to_string(o));
  auto dot = [&](const std::string& attributes) {
    return [&legend, attributes](double y) {
      return "<circle cx=\"" + num(legend.x + 15) + "\" cy=\"" + num(y) + "\" " + attributes + "/>";
    };
  };
  if (nSources + nJunctions <= kMostMarks) {
    legend.entry(dot("r=\"3\" fill=\"#2ca02c\""), "source");
    legend.entry(dot("r=\"3\" fill=\"white\" stroke=\"#333\""), "junction");
  } else {
    legend.entry(nullptr, "sources, junctions: too many to mark");
  }
  legend.entry(dot("r=\"5\" fill=\"#d62728\""), "outlet");
  if (basins.basin.data())
    legend.entry([&](double y) {
      return "<line x1=\"" + num(legend.x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(legend.x + 30) + "\" y2=\"" + num(y) +
             "\" stroke=\"#e6550d\" stroke-width=\"2\"/>";
    }, "subbasin (order >= " + std::to_string(settings.stats.basinOrder) + ")");
  legend.entry(nullptr, dem.data() ? "hillshade of the DEM" : "no DEM given: no hillshade");
  // heading does not move the cursor, so the gap to the row above has to be made here.
  legend.y += 28;
  legend.heading("Coordinate system");
  legend.wrapped(crs.name);
  s += legend.svg() + "</svg>\n";
  // The key is HTML and therefore follows the closed figure. It gives the centres in map
  // coordinates, with which a reader can find the dots.
  if (!unplaced.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const int32_t b : unplaced)
      rows.push_back({std::to_string(b), formatNumber(centres[static_cast<size_t>(b)].first),
                      formatNumber(centres[static_cast<size_t>(b)].second)});
    s += "<p>Subbasins without room for a number on the map (a dot marks each centre):</p>\n" +
         htmlTable({"subbasin", "centre x", "centre y"}, rows);
  }

  // The second map: each link coloured by its ksn (elevation against χ at
  // the reference concavity, with the junction below it), the range from the
  // 2nd to the 98th percentile so that a few steep links do not wash out the rest.
  const std::vector<analysis::LineFit>& fits = r.steepnessRef.links;
  std::vector<double> values;
  // Fits are indexed by link number. The size is tested because the list may be shorter than the
  // network; a link beyond its end is treated below like one without a valid fit.
  for (int32_t k = 1; k <= IT && static_cast<size_t>(k) < fits.size(); ++k)
    if (fits[static_cast<size_t>(k)].valid && std::isfinite(fits[static_cast<size_t>(k)].slope)) values.push_back(fits[static_cast<size_t>(k)].slope);
  std::sort(values.begin(), values.end());
  ColourScale scale{{0, 1, false, ksnLabel(settings.stats.thetaRef, crs.units())}, {std::begin(kKsnStops), std::end(kKsnStops)}};
  if (!values.empty()) {
    // Takes the nearest of the sorted values without interpolating. Of 101 values 0.02 and 0.98
    // pick the elements 2 and 98; of 10 values they round to 0 and 9, so a small network uses its
    // full range. It must not be called on an empty list, where size() - 1 would wrap.
    auto quantile = [&](double q) { return values[static_cast<size_t>(std::lround(q * static_cast<double>(values.size() - 1)))]; };
    scale.axis.min = quantile(0.02), scale.axis.max = quantile(0.98);
    // Equal ends would leave the scale without any length. A single value of 80 gets the range
    // 79.5 to 80.5 and so a colour from the middle. With no values at all the scale keeps its
    // initial 0 to 1.
    if (!(scale.axis.max > scale.axis.min)) scale.axis.min -= 0.5, scale.axis.max += 0.5;
  }
  std::vector<std::pair<int32_t, int32_t>> drawOrder;  // (order, link)
  // Sorting the pairs puts low orders first, with the link number settling ties, so that the trunk
  // is drawn last. Lines are written link by link here, as each may have a colour of its own.
  for (int32_t k = 1; k <= IT; ++k) drawOrder.emplace_back(ch.order[static_cast<size_t>(k)], k);
  std::sort(drawOrder.begin(), drawOrder.end());
  std::string lines, casing;
  // The white casings of the first map are drawn again by reference. They fit under the lines
  // below because both come from linkPoints with the same frame and use the same widths.
  for (const auto& entry : byOrder) casing += "<use href=\"#casing-" + std::to_string(entry.first) + "\"/>\n";
  for (const auto& [order, k] : drawOrder) {
    const std::string pts = linkPoints(ch, k, f);
    if (pts.empty()) continue;
    const analysis::LineFit* fit = static_cast<size_t>(k) < fits.size() ? &fits[static_cast<size_t>(k)] : nullptr;
    const std::string width = num(orderWidth(order));
    if (fit && fit->valid && std::isfinite(fit->slope))
      lines += "<polyline stroke=\"" + rampColour(kKsnStops, axisFraction(scale.axis, fit->slope)) + "\" stroke-width=\"" +
               width + "\" points=\"" + pts + "\"/>\n";
    else
      lines += "<polyline stroke=\"" + std::string(kNoKsn) + "\" stroke-width=\"" + width + "\" points=\"" + pts + "\"/>\n";
  }
  maps.ksn += casing + "<g class=\"mark ksn\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n" + lines +
              "</g>\n" + outletMark(f, ch);
  MapLegend key(f);
  key.heading("Channel steepness");
  // The colour scale is written straight into the body, past entry and wrapped, so the cursor has
  // to be moved below it by hand on the next line.
  key.body += colourScaleSvg(scale, key.x, key.y + 6, MapFrame::kMapLegendWidth - 40);
  key.y += kColourScaleHeight + 6;
  key.wrapped("2nd to 98th percentile of " + std::to_string(values.size()) + " links; beyond it the end colours");
  key.entry([&](double y) {
    return "<line x1=\"" + num(key.x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(key.x + 30) + "\" y2=\"" + num(y) +
           "\" stroke=\"" + kNoKsn + "\" stroke-width=\"3\"/>";
  }, "no ksn (no fit on the link)");
  key.entry([&](double y) {
    return "<circle cx=\"" + num(key.x + 15) + "\" cy=\"" + num(y) + "\" r=\"5\" fill=\"#d62728\"/>";
  }, "outlet");
  key.entry(nullptr, dem.data() ? "hillshade of the DEM" : "no DEM given: no hillshade");
  maps.ksn += key.svg() + "</svg>\n";
  return maps;
}


std::string notAvailable(const std::string& why) { return "<p class=\"na\">Not available: " + xmlEscape(why) + "</p>\n"; }

// The limits of a logarithmic axis, made usable whatever comes in. A lower limit that is not
// positive becomes a tenth of the upper one, and an empty range becomes one decade: 0 and 50 give
// 5 and 50, then 3.85 and 65 with the margin. The comparisons are written negated so that NaN
// takes the replacement too.
Axis logAxis(double lo, double hi, const std::string& label) {
  if (!(lo > 0)) lo = hi > 0 ? hi / 10 : 1;
  if (!(hi > lo)) hi = lo * 10;
  return {lo / 1.3, hi * 1.3, true, label};
}

std::string slopeAreaFigure(const Settings& settings, const netstats::Results& r, const Units& units) {
  const bool pairs = r.hasPairs;
  // The fit and the points drawn must come from the same source, so the one flag chooses both.
  // Without pairs the samples are worked out again from the channel with the window and slope
  // floor of the settings.
  const analysis::SlopeAreaFit& fit = pairs ? r.pairs : r.points;
  std::vector<analysis::SlopeAreaSample> all;
  if (pairs)
    all = netstats::readPairs(settings.stats.pairsFile);
  else
    all = analysis::pointSamples(r.channel, settings.stats.window, settings.stats.windowLength, settings.stats.slopeFloor);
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
  // tamrick's binned means with the spread of their slopes: the axis takes
  // in the whole band, which lies above zero on the log scale by its making.
  std::vector<netstats::BinnedRow> binned;
  if (!settings.binnedTable.empty()) binned = netstats::readBinnedTable(settings.binnedTable);
  std::sort(binned.begin(), binned.end(), [](const auto& a, const auto& b) { return a.area < b.area; });
  std::vector<XY> means, spreadLow, spreadHigh;
  for (const netstats::BinnedRow& b : binned) {
    const auto [low, high] = logSpread(b.slope, b.variance);
    means.emplace_back(b.area, b.slope);
    spreadLow.emplace_back(b.area, low), spreadHigh.emplace_back(b.area, high);
    amin = std::min(amin, b.area), amax = std::max(amax, b.area);
    smin = std::min(smin, low), smax = std::max(smax, high);
  }
  Plot plot(1200, 560, logAxis(amin, amax, "contributing area (" + units.area() + ")"), logAxis(smin, smax, "slope (m/m)"),
            "Slope against area");
  // The density: counts in a grid of log cells, each part in its own colours.
  constexpr int kCols = 120, kRows = 60;
  // The small addition keeps the range above zero when all pairs share one area or slope, which
  // would otherwise divide by zero. With areas from 100 to 1e6, an area of 2000 has the logarithm
  // 3.301 and falls into column 1.301 / 4 * 120 = 39. The clamps below hold rounding at either end
  // inside the grid.
  const double la = std::log10(amin), lb = std::log10(amax) + 1e-9, sa = std::log10(smin), sb = std::log10(smax) + 1e-9;
  std::vector<int64_t> channel(kCols * kRows, 0), hill(kCols * kRows, 0);
  for (const auto& p : all) {
    const int c = std::clamp(static_cast<int>((std::log10(p.area) - la) / (lb - la) * kCols), 0, kCols - 1);
    const int rr = std::clamp(static_cast<int>((std::log10(p.slope) - sa) / (sb - sa) * kRows), 0, kRows - 1);
    (pairs && p.area < r.pairsMinArea ? hill : channel)[static_cast<size_t>(c * kRows + rr)]++;
  }
  const int64_t most = std::max(*std::max_element(channel.begin(), channel.end()), *std::max_element(hill.begin(), hill.end()));
  // One count scale for both parts, logarithmic from a single pair.
  const Axis counts{1, std::max<double>(2, static_cast<double>(most)), true, ""};
  auto drawCells = [&](const std::vector<int64_t>& cells, std::span<const uint32_t> ramp) {
    for (int c = 0; c < kCols; ++c)
      for (int rr = 0; rr < kRows; ++rr) {
        const int64_t n = cells[static_cast<size_t>(c * kRows + rr)];
        if (n == 0) continue;
        // The inverse of the binning above: the column and row numbers go back to logarithms and
        // from there to the areas and slopes at the cell's corners.
        plot.cell(std::pow(10, la + (lb - la) * c / kCols), std::pow(10, sa + (sb - sa) * rr / kRows),
                  std::pow(10, la + (lb - la) * (c + 1) / kCols), std::pow(10, sa + (sb - sa) * (rr + 1) / kRows),
                  rampColour(ramp, axisFraction(counts, static_cast<double>(n))), 1);
      }
  };
  // The hillslope goes first, so that channel cells come out on top where both parts share a cell.
  drawCells(hill, kHillRamp);
  drawCells(channel, kChannelRamp);

  // The fitted law S = ks A^-θ over the channel's areas, its band from the
  // bootstrap interval of θ pivoting about the geometric mean area.
  const analysis::PowerLawWithIntervals& law = fit.binned.fit.valid ? fit.binned : fit.all;
  double fmin = INFINITY, fmax = 0;
  // The line reaches from the smallest to the largest median area of the bins, including those not
  // used in the fit. Without bins fmin stays above fmax and the test below leaves out both line
  // and band.
  for (const auto& b : fit.bins) fmin = std::min(fmin, b.medianArea), fmax = std::max(fmax, b.medianArea);
  if (law.fit.valid && fmax > fmin) {
    // The geometric mean is the middle on a logarithmic axis: 1e3 and 1e7 give 1e5. Both limits of
    // θ give the fitted slope at this area, so the band has no width there and opens towards the
    // ends. With limits of 0.4 and 0.5, a hundredfold area has 0.158 and 0.1 times the slope at
    // the pivot.
    const double pivot = std::sqrt(fmin * fmax);
    const double spivot = law.fit.ks * std::pow(pivot, -law.fit.theta);
    std::vector<XY> line, lo, hi;
    for (int i = 0; i <= 40; ++i) {
      const double a = fmin * std::pow(fmax / fmin, i / 40.0);
      line.emplace_back(a, law.fit.ks * std::pow(a, -law.fit.theta));
      if (law.theta.valid) {
        const double s1 = spivot * std::pow(a / pivot, -law.theta.low), s2 = spivot * std::pow(a / pivot, -law.theta.high);
        // The two curves cross at the pivot: below it the larger θ gives the steeper slope, above
        // it the smaller one. Sorting them at each area keeps lo under hi along the whole band.
        lo.emplace_back(a, std::min(s1, s2));
        hi.emplace_back(a, std::max(s1, s2));
      }
    }
    plot.band(lo, hi, "#d62728", 0.2);
    plot.line(line, "#d62728", 2.5);
  }
  plot.band(spreadLow, spreadHigh, "#444", 0.25, "spread");
  plot.dots(means, "#111", 4);
  std::vector<XY> medians;
  for (const auto& b : fit.bins)
    if (b.used) medians.emplace_back(b.medianArea, b.medianSlope);
  plot.dots(medians, "#d62728", 3);
  if (law.fit.valid) {
    auto interval = [](const analysis::Interval& i) {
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
  if (!binned.empty()) {
    plot.key("tamrick's binned means", "#111");
    plot.key("their spread: ±1 sd of log slope (lognormal of the bin's mean and variance)", "#bbb");
  }
  plot.key("fit bins (medians)", "#d62728");
  plot.key("fitted power law and band", "#d62728");
  const std::string perCell = " per cell of 1/" + std::to_string(kCols) + " by 1/" + std::to_string(kRows) + " of the axes";
  plot.colourScale({{counts.min, counts.max, true, (pairs ? "channel pairs" : "channel points") + perCell},
                    {std::begin(kChannelRamp), std::end(kChannelRamp)}});
  if (pairs) plot.colourScale({{counts.min, counts.max, true, "hillslope pairs" + perCell}, {std::begin(kHillRamp), std::end(kHillRamp)}});
  std::string source = pairs ? "tamrick's pairs (" + settings.stats.pairsFile + "), channel from area " +
                                   formatNumber(r.pairsMinArea)
                             : "channel points of the network (no tamrick pairs file found)";
  return "<p>" + xmlEscape(source) + "</p>\n" + plot.svg();
}

std::string hortonFigures(const netstats::Results& r, const Units& units) {
  const analysis::Horton& h = r.horton;
  if (h.orders.empty()) return notAvailable("no streams");
  const int32_t highest = h.orders.back().order;
  struct Panel {
    const char* title;
    const char* label;
    // Points at the figure to be plotted; null stands for the stream count, which is an integer
    // and is converted where the values are read.
    double analysis::OrderFigures::*value;
    double factor;  // into the axis' unit
    analysis::Ratio ratio;
    const char* ratioName;
  };
  double longest = 0, largest = 0;
  for (const auto& o : h.orders) longest = std::max(longest, o.meanLength), largest = std::max(largest, o.meanArea);
  const Scaled length = lengthIn(units, longest), area = areaIn(units, largest);
  // These strings have to be named variables: the panels keep bare pointers from c_str(), which
  // must remain valid until the loop is done.
  const std::string lengthLabel = "mean length (" + length.unit + ")", areaLabel = "mean area (" + area.unit + ")";
  const Panel panels[] = {{"Stream count", "number of streams", nullptr, 1, h.Rb, "Rb"},
                          {"Mean stream length", lengthLabel.c_str(), &analysis::OrderFigures::meanLength, length.factor, h.Rl, "Rl"},
                          {"Mean stream area", areaLabel.c_str(), &analysis::OrderFigures::meanArea, area.factor, h.Ra, "Ra"}};
  std::string s = "<div class=\"row\">\n";
  for (const Panel& p : panels) {
    std::vector<double> xs, ys;
    std::vector<XY> pts;
    for (const auto& o : h.orders) {
      const double v = p.value ? o.*(p.value) * p.factor : static_cast<double>(o.count);
      // The axis is logarithmic, so an order whose figure is zero, negative or NaN has no place on
      // it and takes no part in the line either.
      if (!(v > 0)) continue;
      pts.emplace_back(o.order, v);
      // With fittedOrders at 3 in a network of order 4, the fourth dot is drawn but the line
      // ignores it. Zero or less puts all orders into the line. The unit's factor shifts the
      // logarithms by a constant, so it moves the intercept and leaves the slope as it is.
      if (h.fittedOrders <= 0 || o.order <= h.fittedOrders) xs.push_back(o.order), ys.push_back(std::log10(v));
    }
    double lo = INFINITY, hi = 0;
    for (const auto& [x, y] : pts) lo = std::min(lo, y), hi = std::max(hi, y);
    Plot plot(400, 320, Axis{0.5, highest + 0.5, false, "Strahler order", true}, logAxis(lo, hi, p.label), p.title);
    const analysis::LineFit line = analysis::leastSquares(xs, ys);
    if (line.valid) {
      std::vector<XY> fitted;
      // The line runs on to the highest order even when fewer were fitted. A step of 0.25 is exact
      // in binary, so the loop arrives at the last order without a rounding error.
      for (double o = 1; o <= highest; o += 0.25) fitted.emplace_back(o, std::pow(10, line.intercept + line.slope * o));
      plot.line(fitted, "#d62728", 2);
    }
    plot.dots(pts, "#08519c", 5);
    if (p.ratio.valid)
      plot.note(std::string(p.ratioName) + " = " + formatNumber(p.ratio.value) + " (r² " + formatNumber(p.ratio.r2) + ")");
    s += plot.svg();
  }
  return s + "</div>\n";
}

std::string profileFigures(const netstats::Results& r, const Units& units) {
  const analysis::Channel& ch = r.channel;
  if (r.mainStem.size() < 2) return notAvailable("the main stem has fewer than two points");
  std::string s;
  // The profile: every stream thin, the main stem on top.
  std::map<int32_t, std::vector<const analysis::ProfileRow*>> streams;
  double dmax = 0, zmin = INFINITY, zmax = -INFINITY;
  for (const auto& row : r.profiles) {
    streams[row.stream].push_back(&row);
    dmax = std::max(dmax, row.distance), zmin = std::min(zmin, row.elevation), zmax = std::max(zmax, row.elevation);
  }
  // At least one unit above and below, so that a level network still gets an elevation axis with
  // some height.
  const double zpad = std::max(1.0, (zmax - zmin) * 0.05);
  const Scaled d = lengthIn(units, dmax);
  // The same axis serves both plots, so a height can be followed from the profile to the χ plot.
  const Axis elevation{zmin - zpad, zmax + zpad, false, "elevation (m)"};
  Plot profile(1200, 420, Axis{0, dmax * d.factor * 1.02, false, "distance from the outlet (" + d.unit + ")"}, elevation,
               "Longitudinal profiles");
  for (const auto& [id, rows] : streams) {
    std::vector<XY> pts;
    for (const auto* row : rows) pts.emplace_back(row->distance * d.factor, row->elevation);
    profile.line(pts, "#9ecae1", 1);
  }
  std::vector<XY> stem;
  for (const auto& row : r.mainStem) stem.emplace_back(row.distance * d.factor, row.elevation);
  profile.line(stem, "#08306b", 2.5);
  profile.key("main stem", "#08306b");
  profile.key("tributaries (Strahler streams)", "#9ecae1");
  s += profile.svg();

  // The profile needs no concavity, so it is kept and the note takes the place of the χ plot
  // alone.
  if (!r.concavity.valid) return s + notAvailable("no best-fit concavity (no tributary within the main stem's χ)");
  // χ at the best-fit concavity, through the same integration as netstats.
  const std::vector<double> chi = analysis::chiValues(ch, r.concavity.best);
  double cmax = 0;
  for (const double c : chi) cmax = std::max(cmax, c);
  Plot chiPlot(1200, 420,
               Axis{0, cmax * 1.02, false, "χ (" + units.length() + ", A0 = 1" + (units.metres ? " m²" : "") + ")"},
               elevation, "Elevation against χ at the best-fit concavity");
  // Streams are numbered from 1, so the loop includes size() itself.
  for (size_t st = 1; st <= ch.streams.size(); ++st) {
    std::vector<XY> pts;
    for (const int32_t n : analysis::streamNodes(ch, static_cast<int32_t>(st)))
      pts.emplace_back(chi[static_cast<size_t>(n)], ch.nodes[static_cast<size_t>(n)].elevation);
    chiPlot.line(pts, "#9ecae1", 1);
  }
  std::vector<XY> chiStem;
  for (const int32_t n : analysis::mainStem(ch))
    chiStem.emplace_back(chi[static_cast<size_t>(n)], ch.nodes[static_cast<size_t>(n)].elevation);
  chiPlot.line(chiStem, "#08306b", 2.5);
  chiPlot.note("best-fit θ = " + formatNumber(r.concavity.best));
  // The slope is shown when it is valid, otherwise the reason for its absence; with neither the
  // plot carries no line on ksn.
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
  // The values are given as computed, without the scaling to kilometres that the plots apply.
  for (const auto& o : r.horton.orders)
    rows.push_back({std::to_string(o.order), std::to_string(o.count), formatNumber(o.meanLength),
                    formatNumber(o.meanArea), formatNumber(o.meanSlope), formatNumber(o.meanDrop)});
  std::string s = htmlTable({"strahler", "stream_count", "mean_length_m", "mean_area_m2", "mean_slope_m_per_m", "mean_drop_m"}, rows);
  auto ratio = [](const analysis::Ratio& q) { return q.valid ? formatNumber(q.value) + " (r² " + formatNumber(q.r2) + ")" : std::string("n/a"); };
  return s + htmlTable({"rb", "rl", "ra", "rs"}, {{ratio(r.horton.Rb), ratio(r.horton.Rl), ratio(r.horton.Ra), ratio(r.horton.Rs)}});
}

std::string subbasinTable(const Settings& settings, const netstats::Results& r) {
  if (!r.hasSubbasins) return notAvailable("no -basins order given");
  std::vector<std::string> header{"basin_id", "cell_count", "area_m2"};
  // The columns for the orders are counted on the first subbasin, so the lists of all subbasins
  // have to be equally long for cells and headings to line up.
  const size_t orders = r.subbasins.empty() ? 0 : r.subbasins[0].streamsByOrder.size();
  for (size_t o = 1; o <= orders; ++o) header.push_back("stream_count_strahler_" + std::to_string(o));
  header.insert(header.end(), {"theta", "ks", "ksn", "reason"});
  std::vector<std::vector<std::string>> rows;
  for (const auto& b : r.subbasins) {
    std::vector<std::string> row{std::to_string(b.number), std::to_string(b.cells), formatNumber(b.area)};
    for (const int64_t n : b.streamsByOrder) row.push_back(std::to_string(n));
    // The three figures stand or fall together with the fit; when it is not valid the last column
    // gives the reason.
    for (const double v : {b.fit.theta, b.fit.ks, b.fit.ksn}) row.push_back(b.fit.valid ? formatNumber(v) : "n/a");
    row.push_back(b.fit.reason);
    rows.push_back(std::move(row));
  }
  return "<p>Subbasins of the reaches of order " + std::to_string(settings.stats.basinOrder) + " and above.</p>\n" +
         htmlTable(header, rows);
}

// The network's making, from demnet's record beside it.
std::vector<std::vector<std::string>> sourceRows(const netstats::SourceRun& s) {
  // Without a record one row says so. Otherwise NaN marks a threshold that was not recorded, whose
  // row is left out, and a negative edgeCells marks an unknown completeness, which is kept apart
  // from 0 for a complete basin.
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
  // The warning concerns the network's own outlet, so it is dropped when another outlet link is
  // selected. An unrecorded count is negative and gives no warning. The run record's warning
  // depends on the same link test.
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
    // On failure file_size returns a huge number, so the error code is looked at before the size
    // is used. Sizes are read while the page is built, not when the inputs were first opened.
    const auto size = std::filesystem::file_size(f, ec);
    files.push_back({f, ec ? "missing" : std::to_string(size)});
  }
  // Column names as in every table the tools write (README: Field names).
  return htmlTable({"setting", "setting_value"}, rows) + htmlTable({"input_file", "size_bytes"}, files);
}

}  // namespace

// One standard deviation either side of the mean of log slope, for a lognormal with the given mean
// and variance. A mean of 0.1 and a variance of 0.01 give s2 = ln 2 = 0.693, sd = 0.833 and mu =
// -2.649, so the limits are 0.031 and 0.163. Taking 0.1 from 0.1 directly would reach zero, which
// a logarithmic axis cannot show.
std::pair<double, double> logSpread(double mean, double variance) {
  // With nothing to spread, or with input that has no logarithm, both limits are the mean itself
  // and the band shrinks to the line. The negated tests send NaN the same way.
  if (!(mean > 0) || !std::isfinite(mean) || !(variance > 0) || !std::isfinite(variance)) return {mean, mean};
  const double s2 = std::log1p(variance / (mean * mean));
  const double mu = std::log(mean) - s2 / 2, sd = std::sqrt(s2);
  return {std::exp(mu - sd), std::exp(mu + sd)};
}

std::string buildReport(const Settings& settings, std::ostream& console) {
  const netstats::Results r = netstats::analyse(settings.stats, linesTo(console));
  // The network is loaded whole just for the subbasin grid. Without a subbasin order mapFigures
  // does not touch it, so an empty one is passed.
  const ChannelNetwork net = settings.stats.basinOrder >= 0
                                 ? loadWholeNetwork(settings.stats.linkFile, settings.stats.coordFile)
                                 : ChannelNetwork(ChannelNetwork::Unbounded{});
  const Crs crs = readCrs(settings);
  const Units units = crs.units();
  const Maps maps = mapFigures(settings, r, net, crs, console);
  const std::string noDem = settings.demFile.empty()
                                ? "<p class=\"na\">No DEM was given (-dem, or a DEM file as the prefix): the maps have no "
                                  "hillshade.</p>\n"
                                : "";
  std::vector<Section> sections;
  sections.push_back({"map", "Map", incompleteWarning(r, settings) + noDem + maps.network});
  sections.push_back({"ksn-map", "Channel steepness (ksn) of the links", noDem + maps.ksn});
  sections.push_back({"slope-area", "Slope and area", slopeAreaFigure(settings, r, units)});
  sections.push_back({"horton", "Horton plots", hortonFigures(r, units)});
  sections.push_back({"profiles", "Longitudinal profile and χ", profileFigures(r, units)});
  sections.push_back({"tables", "Tables", "<h3>Horton table</h3>\n" + hortonTable(r) + "<h3>Subbasins</h3>\n" +
                                            subbasinTable(settings, r) + "<h3>Settings and inputs</h3>\n" +
                                            settingsTable(settings, r, crs.name)});
  return htmlPage("Channel network report: " + settings.stats.prefix, sections);
}

void run(const Settings& settings, std::ostream& console) {
  // Names are checked and files registered ahead of buildReport, which holds the long computation.
  netstats::checkNameFits(settings.output, "report");
  RunFiles files("netreport");
  for (const std::string& f : settings.inputs) {
    files.input(f);
    // The DEM and the flow directions are grids, which may have further files beside them; those
    // are registered as inputs as well.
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
  // The page is built completely in memory before the output is opened. If the analysis throws, a
  // report from an earlier run has not been touched.
  const std::string page = buildReport(settings, console);
  OutputFile out(settings.output, OutputFile::Mode::Replace, "report");
  out.write(page);
  out.close();
  const netstats::Settings& st = settings.stats;
  RecordJson& s = record.settings;
  s["prefix"] = st.prefix;
  s["link_no"] = st.link_no;
  s["min_area"] = st.min_area;
  // A negative order means that no subbasins were asked for and is recorded as null, so that a
  // reader need not know the internal value. The DEM and the binned table are treated alike when
  // their names are empty.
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
  // The .prj beside the prefix comes first here; the DEM's is read when that gave no text.
  if (record.crs.empty() && !settings.demFile.empty())
    record.crs = crsText(std::filesystem::path(settings.demFile).replace_extension(".prj").string());
  const RecordJson& source = s["source"];
  // The source need not be an object, and value() works on objects alone, so the type is tested
  // first. A record that does not mention completeness counts as complete and adds no warning.
  if (source.is_object() && source.value("basin_complete", true) == false && st.link_no == 0)
    record.warnings.push_back("the basin of the outlet touches the edge of the data at " +
                              source.value("edge_cells", RecordJson(0)).dump() +
                              " cells: its area and the figures drawn from it may be incomplete");
  record.units = {{"min_area", "map units squared"}, {"basins", "Strahler order"}, {"min_bins", "bins"},
                  {"min_points", "points"}, {"threshold_cells", "cells"}, {"area", "map units squared"},
                  {"outlet", "map units"}, {"edge_cells", "cells"}};
  // Written after the report has been closed, so a failure while writing the page leaves no new
  // record of a run that did not finish.
  writeRunRecord(recordName, record);
  console << settings.output << "\n";
}

}  // namespace ct::netreport
