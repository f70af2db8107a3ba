// The report's parts on small hand-made inputs: hillshade values derived from
// the illumination formula, base64 against RFC 4648's vectors, a PNG read
// back, plot ticks and the command line.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "common/fatal.h"
#include "tests/support/options.h"
#include "tools/netreport/netreport.h"
#include "tools/netreport/svg.h"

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
