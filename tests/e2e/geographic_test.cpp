// The bundled DEM warped to latitude and longitude gives the same basin as
// the projected one, within what the warp's resampling moves: the chain
// works degrees in metres. Also the real geographic DEMs beside the project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::TempDir;

struct Point {
  double x, y, distance, elevation, area;
};

struct Net {
  std::vector<std::vector<long>> links;
  std::vector<Point> points;
};

Net readNetwork(const std::string& stem) {
  Net n;
  std::istringstream tree(readFile(stem + "tree.dat")), coord(readFile(stem + "coord.dat"));
  std::string line;
  while (std::getline(tree, line)) {
    std::istringstream f(line);
    std::vector<long> v;
    long x;
    while (f >> x) v.push_back(x);
    if (!v.empty()) n.links.push_back(v);
  }
  while (std::getline(coord, line)) {
    std::istringstream f(line);
    Point p{};
    if (f >> p.x >> p.y >> p.distance >> p.elevation >> p.area) n.points.push_back(p);
  }
  return n;
}

// The outlet's area and the channels' length: each link from its first
// point's distance down to its last's.
double outletArea(const Net& n) { return n.points[static_cast<size_t>(n.links[0][2])].area; }
double channelLength(const Net& n) {
  double total = 0;
  for (const auto& l : n.links) total += n.points[static_cast<size_t>(l[1])].distance - n.points[static_cast<size_t>(l[2])].distance;
  return total;
}

// The mean of an ASCII grid's cells of 0 or more (a clipped slope grid: the
// basin's cells).
double meanOfBasin(const std::string& grid) {
  std::istringstream in(readFile(grid));
  std::string key;
  double value;
  for (int k = 0; k < 6 && in >> key >> value;) {
    if (key == "NODATA_value" || key == "nodata_value") {
      ++k;
      break;
    }
    ++k;
  }
  double sum = 0;
  long n = 0;
  while (in >> value)
    if (value >= 0) sum += value, ++n;
  return n > 0 ? sum / static_cast<double>(n) : NAN;
}

double jsonNumberAfter(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The stream counts of Horton's table by order, as netstats' JSON lists them.
std::vector<long> streamCounts(const std::string& json) {
  std::vector<long> counts;
  const std::string key = "\"stream_count\":";
  const size_t orders = json.find("\"orders\":[", json.find("\"horton\":"));
  const size_t end = json.find(']', orders);
  for (size_t at = json.find(key, orders); at < end; at = json.find(key, at + 1))
    counts.push_back(std::strtol(json.c_str() + at + key.size(), nullptr, 10));
  return counts;
}

bool haveGdalwarp() { return std::system("gdalwarp --version >/dev/null 2>&1") == 0; }

TEST(GeographicChain, TheWarpedExampleGivesTheProjectedBasin) {
  if (!haveGdalwarp()) GTEST_SKIP() << "gdalwarp is not installed";
  TempDir dir;
  const std::string example = ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m";
  std::filesystem::copy_file(example + ".asc", dir / "utm.asc");
  std::filesystem::copy_file(example + ".prj", dir / "utm.prj");
  // 0.0008 degree cells, as users' global DEMs come; an ASCII grid with its .prj.
  const std::string warp = "cd '" + dir.path() +
                           "' && gdalwarp -q -t_srs EPSG:4326 -tr 0.0008 0.0008 -r bilinear -of AAIGrid utm.asc deg.asc";
  ASSERT_EQ(std::system(warp.c_str()), 0);
  ASSERT_TRUE(ct::test::fileExists(dir / "deg.prj"));

  // The outlet of the projected run, and the same point in degrees.
  const ct::test::RunResult utm =
      ct::test::runProgram("demnet", {"utm.asc", "-area", "1e6", "-outlet", "732037.5", "4056787.5", "-clip"}, dir.path());
  ASSERT_EQ(utm.status, 0) << utm.output;
  const ct::test::RunResult deg = ct::test::runProgram(
      "demnet", {"deg.asc", "-area", "1e6", "-outlet", "-84.4049683891783", "36.6284028926509", "-clip"}, dir.path());
  ASSERT_EQ(deg.status, 0) << deg.output;
  EXPECT_NE(deg.output.find("Latitude and longitude: lengths, slopes and areas in metres"), std::string::npos);

  const Net a = readNetwork(dir / "utm"), b = readNetwork(dir / "deg");
  EXPECT_NEAR(outletArea(b) / outletArea(a), 1, 0.01);
  EXPECT_NEAR(channelLength(b) / channelLength(a), 1, 0.04);
  EXPECT_NEAR(meanOfBasin(dir / "degsd8.asc") / meanOfBasin(dir / "utmsd8.asc"), 1, 0.05);
  // Coordinates stay the grid's degrees.
  for (const Point& p : b.points) {
    ASSERT_TRUE(p.x > -84.5 && p.x < -84.0 && p.y > 36.4 && p.y < 36.8) << p.x << " " << p.y;
  }

  for (const char* stem : {"utm.asc", "deg.asc"}) {
    const ct::test::RunResult s = ct::test::runProgram("netstats", {stem, "-resamples", "20"}, dir.path());
    ASSERT_EQ(s.status, 0) << s.output;
  }
  const double thetaUtm = jsonNumberAfter(readFile(dir / "utmstats.json"), "theta");
  const double thetaDeg = jsonNumberAfter(readFile(dir / "degstats.json"), "theta");
  EXPECT_NEAR(thetaDeg, thetaUtm, 0.15);

  // The same highest order, and each order's count within 10 %; an order of
  // a few streams within one, since resampling alone moves a junction: a
  // round trip UTM -> 0.00075 degrees -> UTM turns 3 streams of order 3
  // into 2 with no geographic step at all.
  const std::vector<long> hortonUtm = streamCounts(readFile(dir / "utmstats.json"));
  const std::vector<long> hortonDeg = streamCounts(readFile(dir / "degstats.json"));
  ASSERT_FALSE(hortonUtm.empty());
  ASSERT_EQ(hortonDeg.size(), hortonUtm.size());
  for (size_t order = 0; order < hortonUtm.size(); ++order) {
    const double utmCount = static_cast<double>(hortonUtm[order]), degCount = static_cast<double>(hortonDeg[order]);
    EXPECT_LE(std::fabs(degCount - utmCount), std::max(1.0, 0.1 * utmCount)) << "order " << order + 1;
  }
}

// The real DEMs in degrees beside the project: read as geographic, and the
// Luxembourg one, with cells missing around the country, runs whole.
TEST(GeographicChain, RealGeographicDems) {
  const std::string data = ct::test::sourceDir() + "/../shared/data/dem";
  if (!std::filesystem::exists(data + "/jacksboro_geo.asc")) GTEST_SKIP() << "no DEMs beside the project in " << data;
  for (const char* name : {"jacksboro_geo", "lux_elev_geo"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    for (const char* ext : {".asc", ".prj"})
      std::filesystem::copy_file(data + "/" + name + ext, dir / (std::string("d") + ext));
    const ct::test::RunResult r = ct::test::runProgram("demnet", {"d.asc", "-area", "1e7"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Latitude and longitude"), std::string::npos) << r.output;
    const Net n = readNetwork(dir / "d");
    // Areas in square metres: the outlet drains at least the threshold.
    EXPECT_GE(outletArea(n), 1e7);
  }
}

}  // namespace
