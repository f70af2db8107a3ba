// The report's parts on small hand-made inputs: hillshade values derived from
// the illumination formula, base64 against RFC 4648's vectors, a PNG read
// back, plot ticks and the command line.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <span>
#include <tuple>

#include "common/fatal.h"
#include "tests/support/options.h"
#include "tools/netreport/netreport.h"
#include "tools/netreport/svg.h"
#include "tools/netgen/netgen.h"

namespace nr = ct::netreport;

namespace {

// A 3 x 3 DEM of unit cells (float, so values hold to about 1e-5): z = east * column + south * row.
ct::Grid<float> plane(double east, double south) {
  ct::GridGeometry g;
  g.ncols = g.nrows = 3;
  g.dx = g.dy = 1;
  g.cellsize = 1;
  g.nodata = -9999;
  ct::Grid<float> dem(g, 0.f);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) dem.at(c, r) = static_cast<float>(east * c + south * r);
  return dem;
}

TEST(Hillshade, PlanesUnderTheNorthWestSun) {
  const double k = 1 / std::sqrt(2.0);  // gradient of 1: slope 45°
  struct Case {
    const char* what;
    double east, south, value;
  } cases[] = {
      // cos 45° for a flat cell
      {"flat", 0, 0, 255 * std::cos(M_PI / 4)},
      // facing the sun (down towards the north-west) at its own altitude: full light
      {"facing the sun", k, k, 255},
      // facing away at 45°: the sun grazes it
      {"facing away", -k, -k, 0},
      // across the sun's direction: cos² 45°
      {"facing north-east", -k, k, 127.5},
      {"facing south-west", k, -k, 127.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(nr::hillshadeAt(plane(c.east, c.south), 1, 1), c.value, 1e-4) << c.what;  // float cells
}

TEST(Hillshade, NoDataIsTransparentAndTheWidthIsBounded) {
  ct::Grid<float> dem = plane(0, 0);
  dem.at(0, 0) = -9999;
  nr::Image im = nr::hillshade(dem, 100);
  ASSERT_EQ(im.width, 3);
  ASSERT_EQ(im.height, 3);
  EXPECT_EQ(im.pixels[3], 0);      // (0, 0): no data
  EXPECT_EQ(im.pixels[4 + 3], 255);
  // A missing neighbour takes the centre's value: still flat.
  EXPECT_NEAR(nr::hillshadeAt(dem, 1, 1), 255 * std::cos(M_PI / 4), 1e-6);
  im = nr::hillshade(dem, 2);  // every second cell
  EXPECT_EQ(im.width, 2);
  EXPECT_EQ(im.height, 2);
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(nr::base64(in), out) << in;
  EXPECT_EQ(nr::base64(std::string("\xff\x00\x80", 3)), "/wCA");
}

TEST(Png, ReadsBackPixelForPixel) {
  nr::Image im;
  im.width = 5, im.height = 3, im.channels = 4;
  for (int i = 0; i < 5 * 3 * 4; ++i) im.pixels.push_back(static_cast<uint8_t>(i * 17));
  const std::string bytes = nr::encodePng(im);
  png_image back{};
  back.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&back, bytes.data(), bytes.size()));
  back.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(back));
  ASSERT_TRUE(png_image_finish_read(&back, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(back.width, 5u);
  EXPECT_EQ(back.height, 3u);
  EXPECT_EQ(pixels, im.pixels);
  im.pixels.pop_back();
  EXPECT_THROW(nr::encodePng(im), ct::Fatal);
}

TEST(Plot, TicksInTheDataUnits) {
  struct Case {
    double min, max;
    bool log;
    std::vector<double> ticks;
  } cases[] = {
      {0, 10, false, {0, 2, 4, 6, 8, 10}},
      {-0.3, 0.3, false, {-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}},
      {370, 790, false, {400, 500, 600, 700}},
      {0.5, 2000, true, {1, 10, 100, 1000}},
      {0.9, 60, true, {1, 2, 5, 10, 20, 50}},
  };
  for (const Case& c : cases) {
    nr::Axis axis;
    axis.min = c.min, axis.max = c.max, axis.log = c.log;
    const std::vector<double> t = nr::axisTicks(axis);
    ASSERT_EQ(t.size(), c.ticks.size()) << c.min << " .. " << c.max;
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-9 * std::max(1.0, std::fabs(c.ticks[i])));
  }
}

TEST(Plot, MapsTheRangeOntoThePlotAreaAndEscapesText) {
  nr::Plot p(400, 300, {1, 100, true, "a < b"}, {0, 10, false, "z & w"}, "T");
  // Plot area: 70 .. 380 across, 30 .. 250 down.
  EXPECT_DOUBLE_EQ(p.px(1), 70);
  EXPECT_DOUBLE_EQ(p.px(10), 225);
  EXPECT_DOUBLE_EQ(p.px(100), 380);
  EXPECT_DOUBLE_EQ(p.py(0), 250);
  EXPECT_DOUBLE_EQ(p.py(10), 30);
  const std::string svg = p.svg();
  EXPECT_NE(svg.find("a &lt; b"), std::string::npos);
  EXPECT_NE(svg.find("z &amp; w"), std::string::npos);
}

TEST(Arguments, NamesAndOptions) {
  const nr::Settings s = nr::parseArguments({"dem.asc", "-l", "3", "-am", "1e5", "-basins", "2", "-o", "r.html"});
  EXPECT_EQ(s.stats.linkFile, "demtree.dat");
  EXPECT_EQ(s.stats.link_no, 3);
  EXPECT_EQ(s.stats.min_area, 1e5f);
  EXPECT_EQ(s.stats.basinOrder, 2);
  EXPECT_EQ(s.output, "r.html");
  EXPECT_EQ(nr::parseArguments({"dem.asc"}).output, "demreport.html");
  EXPECT_EQ(nr::parseArguments({"dem.asc", "-dem", "d.tif"}).demFile, "d.tif");
  EXPECT_EQ(s.stats.rules.minBins, 5);
  EXPECT_EQ(s.stats.rules.minPoints, 20);
  const nr::Settings rules = nr::parseArguments({"dem.asc", "-minbins", "3", "-minpoints", "12"});
  EXPECT_EQ(rules.stats.rules.minBins, 3);
  EXPECT_EQ(rules.stats.rules.minPoints, 12);
}

TEST(Arguments, TheHelpsDefaultsAreTheDefaults) {
  ct::test::expectStatedDefaults(nr::argumentTable(), {"dem"},
                                 [](const std::vector<std::string>& a) { return nr::parseArguments(a); });
}

// netstats' rows for -l, -am and -basins: the same refusals.
TEST(Arguments, Refusals) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "netreport: no <prefix> given\n"},
      {{"dem", "-x", "1"}, "netreport: unknown option '-x'\n"},
      {{"dem", "-o"}, "netreport: -o needs a value\n"},
      {{"dem", "-o", ""}, "netreport: -o is given an empty name\n"},
      {{"dem", "-l", "1e3"}, "netreport: -l '1e3' is not a whole number\n"},
      {{"dem", "-am", "nan"}, "netreport: -am 'nan' is not a finite number\n"},
      {{"dem", "-basins", "-1"}, "netreport: -basins '-1' is out of range (0 to 2147483647)\n"},
      {{"dem", "-pairs"}, "netreport: unknown option '-pairs'\n"},
      {{"dem", "more"}, "netreport: unexpected argument 'more'\n"},
      {{"dem", "-minbins", "1"}, "netreport: -minbins '1' is out of range (2 to 1000000)\n"},
  };
  for (const auto& [args, message] : cases) {
    try {
      nr::parseArguments(args);
      ADD_FAILURE() << message;
    } catch (const ct::Fatal& f) {
      EXPECT_EQ(std::string(f.what()), message + ct::cli::usage(nr::argumentTable()));
      EXPECT_EQ(f.status(), 2);
    }
  }
}

}  // namespace

namespace {

TEST(Plot, StrahlerOrdersTickOnWholeNumbersOnly) {
  struct Case {
    double min, max;
    std::vector<double> ticks;
  } cases[] = {
      {0.5, 1.5, {1}},           // one order: one tick, not 0.6, 0.8, ...
      {0.5, 4.5, {1, 2, 3, 4}},  // a 1-2-5 step of 0.5 would give 0.5, 1.5, ...
      {0.5, 12.5, {2, 4, 6, 8, 10, 12}},
  };
  for (const Case& c : cases) {
    const nr::Axis axis{c.min, c.max, false, "Strahler order", true};
    EXPECT_EQ(nr::axisTicks(axis), c.ticks) << c.min << " .. " << c.max;
  }
}

TEST(Plot, TickLabelsWithTheDecimalsOfTheirStep) {
  const std::tuple<double, double, const char*> cases[] = {
      {4060000, 10000, "4060000"},  // a northing, never 4.06e+06
      {36.25, 0.05, "36.25"},
      {-0.0000001, 0.1, "0.0"},
      {-84.5, 0.5, "-84.5"},
  };
  for (const auto& [v, step, text] : cases) EXPECT_EQ(nr::formatTick(v, step), text) << v;
}

TEST(Plot, RampColoursBetweenStops) {
  const uint32_t grey[] = {0x000000, 0xffffff}, rgb[] = {0xff0000, 0x00ff00, 0x0000ff};
  const std::tuple<std::span<const uint32_t>, double, const char*> cases[] = {
      {grey, 0, "#000000"},    {grey, 1, "#ffffff"},   {grey, 0.5, "#808080"},  // 127.5 rounds up
      {rgb, 0.25, "#808000"},  {rgb, 0.75, "#008080"}, {rgb, -1, "#ff0000"},
      {rgb, 2, "#0000ff"},     {rgb, NAN, "#ff0000"},
  };
  for (const auto& [stops, t, colour] : cases) EXPECT_EQ(nr::rampColour(stops, t), colour) << t;
}

// The lognormal law of mean m and variance v has sigma² = ln(1 + v/m²) and
// mu = ln m - sigma²/2; its band is exp(mu ± sigma).
TEST(SlopeArea, SpreadOfABinnedMeanIsABandAboveZero) {
  // v = m²: sigma² = ln 2, exp(mu) = m / sqrt 2.
  auto [low, high] = nr::logSpread(0.1, 0.01);
  const double s = std::sqrt(std::log(2.0));
  EXPECT_NEAR(low, 0.1 / std::sqrt(2.0) * std::exp(-s), 1e-12);
  EXPECT_NEAR(high, 0.1 / std::sqrt(2.0) * std::exp(s), 1e-12);
  // A spread wider than the mean (sd 0.3 about 0.1) that ±1 sd would take below zero.
  std::tie(low, high) = nr::logSpread(0.1, 0.09);
  EXPECT_GT(low, 0);
  EXPECT_NEAR(low * high, std::pow(0.1 / std::sqrt(10.0), 2), 1e-12);  // exp(2 mu) = m² / (1 + v/m²)
  for (const auto& [m, v] : {std::pair{0.1, 0.0}, {0.1, NAN}, {0.1, INFINITY}, {0.0, 0.01}})
    EXPECT_EQ(nr::logSpread(m, v), (std::pair{m, m})) << m << " " << v;
}

std::vector<nr::Box> boxesIn(const std::string& svg, const std::string& cls) {
  std::vector<nr::Box> out;
  for (size_t at = svg.find("class=\"" + cls + "\""); at != std::string::npos; at = svg.find("class=\"" + cls + "\"", at + 1)) {
    const size_t end = svg.find("/>", at);
    auto value = [&](const std::string& name) {
      const size_t p = svg.find(" " + name + "=\"", at);
      EXPECT_LT(p, end) << name;
      return std::stod(svg.substr(p + name.size() + 3));
    };
    out.push_back({value("x"), value("y"), value("width"), value("height")});
  }
  return out;
}

TEST(Plot, LegendAndColourScaleLieOutsideTheDataArea) {
  // Notes and keys enough to fill the old upper corner, and a colour scale.
  nr::Plot p(400, 300, {1, 100, true, "area (m²)"}, {0, 10, false, "z (m)"}, "Legend");
  for (int i = 0; i < 8; ++i) p.note("note " + std::to_string(i)), p.key("key " + std::to_string(i), "#123456");
  p.colourScale({{1, 1000, true, "pairs per cell"}, {0xffffff, 0x000000}});
  const std::string svg = p.svg();
  const std::vector<nr::Box> area = boxesIn(svg, "data-area"), legend = boxesIn(svg, "legend-box");
  ASSERT_EQ(area.size(), 1u);
  ASSERT_EQ(legend.size(), 1u);
  // The data area is still 70 .. 380 across and 30 .. 250 down; the legend below it.
  EXPECT_DOUBLE_EQ(area[0].y + area[0].h, 250);
  EXPECT_FALSE(nr::overlaps(area[0], legend[0]));
  EXPECT_GE(legend[0].y, 300);
  EXPECT_NE(svg.find("<g class=\"colour-scale\">"), std::string::npos);
  EXPECT_NE(svg.find(">pairs per cell</text>"), std::string::npos);
  // Ticks 1, 10, 100, 1000 under the bar.
  for (const char* t : {">1</text>", ">10</text>", ">100</text>", ">1000</text>"}) EXPECT_NE(svg.find(t), std::string::npos) << t;
}

TEST(Labels, HandPlacedCases) {
  const nr::Box bounds{0, 0, 100, 100};
  // The first keeps its wish; the same wish again moves off it; a wish whose
  // every place within reach is taken or outside gets none.
  const std::vector<nr::Box> wishes{{40, 40, 20, 10}, {40, 40, 20, 10}, {0, 0, 100, 100}};
  const auto at = nr::placeLabels(wishes, bounds, 30);
  ASSERT_TRUE(at[0] && at[1]);
  EXPECT_DOUBLE_EQ(at[0]->x, 40);
  EXPECT_DOUBLE_EQ(at[0]->y, 40);
  EXPECT_FALSE(nr::overlaps(*at[0], *at[1]));
  EXPECT_FALSE(at[2]);
  // Boxes that only touch do not overlap.
  EXPECT_FALSE(nr::overlaps({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_TRUE(nr::overlaps({0, 0, 10, 10}, {9.9, 9.9, 10, 10}));
}

// Labels at every point of large generated networks, squeezed into a map of
// the report's size: no two placed labels overlap, each lies inside the map,
// and most find a place.
TEST(Labels, NoneOverlapOnLargeGeneratedNetworks) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    ct::NetgenOptions options;
    options.seed = seed;
    options.sources = 400;
    const ct::GeneratedNetwork net = ct::generateNetwork(options);
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const auto& p : net.points) x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x), y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
    const nr::Box bounds{92, 12, 1000, 800};
    std::vector<nr::Box> wishes;
    for (size_t i = 0; i < net.points.size(); i += 6) {
      const double w = 8.0 * static_cast<double>(std::to_string(i).size()) + 6, h = 16;
      const double x = bounds.x + (net.points[i].x - x0) / std::max(1e-9, x1 - x0) * bounds.w;
      const double y = bounds.y + (y1 - net.points[i].y) / std::max(1e-9, y1 - y0) * bounds.h;
      wishes.push_back({x - w / 2, y - h / 2, w, h});
    }
    const auto at = nr::placeLabels(wishes, bounds, 80);
    std::vector<nr::Box> placed;
    for (const auto& b : at)
      if (b) placed.push_back(*b);
    for (size_t i = 0; i < placed.size(); ++i) {
      const nr::Box& b = placed[i];
      EXPECT_TRUE(b.x >= bounds.x && b.y >= bounds.y && b.x + b.w <= bounds.x + bounds.w && b.y + b.h <= bounds.y + bounds.h)
          << "seed " << seed << " label " << i;
      for (size_t j = i + 1; j < placed.size(); ++j)
        ASSERT_FALSE(nr::overlaps(b, placed[j])) << "seed " << seed << " labels " << i << " and " << j;
    }
    EXPECT_GT(placed.size(), wishes.size() / 2) << "seed " << seed << ": " << placed.size() << " of " << wishes.size();
  }
}

}  // namespace
