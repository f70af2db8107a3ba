// The report of the bundled example made by the real programs (demnet,
// tamrick, netreport): a well-formed page whose figures all carry marks and
// that refers to nothing outside itself; then, where Chromium is installed,
// the page as a browser draws it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tests/support/support.h"

namespace fs = std::filesystem;
using ct::test::runExecutable;
using ct::test::runProgram;

namespace {

// check_figures.py's findings on a page, keyed by what and figure (the
// axis titles by what, figure and title, valued "1").
std::map<std::string, std::string> findings(const std::string& page) {
  const std::string script = ct::test::sourceDir() + "/tests/tools/netreport/check_figures.py";
  const ct::test::RunResult check =
      runExecutable("/usr/bin/env", {"python3", script, page}, fs::path(page).parent_path().string(), std::getenv("PATH"));
  EXPECT_EQ(check.status, 0) << check.output;
  std::map<std::string, std::string> found;
  std::istringstream lines(check.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string what, figure, rest;
    words >> what >> figure;
    std::getline(words >> std::ws, rest);
    if (what == "title" || what == "mapaxis")
      found[what + " " + figure + " " + rest] = "1";
    else
      found[what + " " + figure] = rest;
  }
  return found;
}

class Page : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ct::test::TempDir>();
    const std::string ex = ct::test::sourceDir() + "/examples/jacksboro/";
    for (const char* f : {"jacksboro_utm16n_75m.asc", "jacksboro_utm16n_75m.prj"}) fs::copy_file(ex + f, *dir_ / f);
    const std::string& d = dir_->path();
    ASSERT_EQ(runProgram("demnet", {"jacksboro_utm16n_75m.asc", "-area", "1e6", "jacksboro.asc"}, d).status, 0);
    ASSERT_EQ(runProgram("tamrick", {"jacksboro.asc", "-m", "2"}, d).status, 0);
    report_ = runProgram("netreport", {"jacksboro.asc", "-basins", "3", "-dem", "jacksboro_utm16n_75m.asc", "-o",
                                       "report.html"},
                         d);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<ct::test::TempDir> dir_;
  static ct::test::RunResult report_;
};

std::unique_ptr<ct::test::TempDir> Page::dir_;
ct::test::RunResult Page::report_;

TEST_F(Page, IsWrittenAndNamed) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  EXPECT_NE(report_.output.find("report.html\n"), std::string::npos) << report_.output;
  EXPECT_TRUE(ct::test::temporariesIn(dir_->path()).empty());
}

TEST_F(Page, ParsesAndEveryFigureHasMarksAndNothingLeavesThePage) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  const std::string script = ct::test::sourceDir() + "/tests/tools/netreport/check_page.py";
  const ct::test::RunResult check =
      runExecutable("/usr/bin/env", {"python3", script, *dir_ / "report.html"}, dir_->path(), std::getenv("PATH"));
  ASSERT_EQ(check.status, 0) << check.output;
  std::map<std::string, int> figures;
  std::istringstream lines(check.output);
  std::string word, name;
  std::string policy;
  while (lines >> word) {
    if (word == "figure") {
      int marks = 0;
      lines >> name >> marks;
      figures[name] = marks;
    } else if (word == "policy") {
      std::getline(lines, policy);
    } else {
      std::string rest;
      std::getline(lines, rest);
      ADD_FAILURE() << word << rest;
    }
  }
  // The two maps, slope-area, three Horton panels, the profile and the chi plot.
  const std::set<std::string> expected{"map", "ksn-map", "Slope_against_area", "Stream_count", "Mean_stream_length",
                                       "Mean_stream_area", "Longitudinal_profiles",
                                       "Elevation_against_χ_at_the_best-fit_concavity"};
  for (const std::string& f : expected) {
    ASSERT_TRUE(figures.count(f)) << f << "\n" << check.output;
    EXPECT_GT(figures[f], 0) << f;
  }
  EXPECT_EQ(figures.size(), expected.size()) << check.output;
  EXPECT_EQ(policy, " default-src 'none'; img-src data:; style-src 'unsafe-inline'");
}

// The hand-made five-link network alone (no DEM, no pairs, no subbasins):
// outlet link 0 fed by links 1 and 2, link 1 by links 3 and 4, so three
// sources, two junctions, one outlet and orders 1 and 2; no map background.
TEST(NetworkAlone, MarksEverySourceAndJunctionOnAnEmptyBackground) {
  ct::test::TempDir dir;
  for (const char* f : {"tinytree.dat", "tinycoord.dat"})
    fs::copy_file(ct::test::sourceDir() + "/examples/tiny/" + f, dir / f);
  const ct::test::RunResult run = runProgram("netreport", {"tiny"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "tinyreport.html\n");
  const std::string page = ct::test::readFile(dir / "tinyreport.html");
  auto circlesIn = [&](const std::string& group) {
    const size_t b = page.find("<g class=\"mark " + group + "\"");
    if (b == std::string::npos) return -1;
    const size_t e = page.find("</g>", b);
    int n = 0;
    for (size_t at = page.find("<circle", b); at < e; at = page.find("<circle", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(circlesIn("sources"), 3);
  EXPECT_EQ(circlesIn("junctions"), 2);
  // The ksn map: one line per link, five.
  const size_t ksn = page.find("<g class=\"mark ksn\"");
  ASSERT_NE(ksn, std::string::npos);
  int links = 0;
  for (size_t at = page.find("<polyline", ksn); at < page.find("</g>", ksn); at = page.find("<polyline", at + 1)) ++links;
  EXPECT_EQ(links, 5);
  EXPECT_EQ(page.find("data:image/png"), std::string::npos);
  EXPECT_NE(page.find("stroke=\"#2b83ba\""), std::string::npos);  // order 1
  EXPECT_NE(page.find("stroke=\"#1f5fa8\""), std::string::npos);  // order 2
  // Both maps say so on the map itself, and the page above each.
  EXPECT_EQ(findings(dir / "tinyreport.html")["nodem map"], "1");
  EXPECT_EQ(findings(dir / "tinyreport.html")["nodem ksn-map"], "1");
  size_t notes = 0;
  for (size_t at = page.find("No DEM was given"); at != std::string::npos; at = page.find("No DEM was given", at + 1)) ++notes;
  EXPECT_EQ(notes, 2u);
  EXPECT_NE(page.find("Not available: no -basins order given"), std::string::npos);
  // 11 channel points (15 less the 4 junction repeats), whose log areas from
  // 4 (10000 m²) fill bins 0, 1, 3, 8, 9 and 11 of 0.1 decade; only bins 3
  // and 11 hold the 3 a median needs. No law is drawn from so little.
  EXPECT_NE(page.find("no fitted law: too few points: 11 points in 2 bins (a fit needs 20 in 5)"), std::string::npos);
  EXPECT_EQ(page.find("ks = "), std::string::npos);
  EXPECT_NE(page.find("ksn (slope of z against χ): too few points: 11 (a fit needs 20)"), std::string::npos);
}

// The example is in UTM zone 16N (metres): its main stem runs about 30 km,
// its largest mean stream area passes 1 km², so lengths on the profile and
// Horton axes are in km and Horton areas in km²; slope-area areas stay m².
TEST_F(Page, FiguresAsAScientistReadsThem) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  std::map<std::string, std::string> f = findings(*dir_ / "report.html");
  for (const char* title :
       {"title Slope_against_area contributing area (m²)", "title Slope_against_area slope (m/m)",
        "title Stream_count Strahler order", "title Stream_count number of streams",
        "title Mean_stream_length mean length (km)", "title Mean_stream_area mean area (km²)",
        "title Longitudinal_profiles distance from the outlet (km)", "title Longitudinal_profiles elevation (m)",
        "title Elevation_against_χ_at_the_best-fit_concavity χ (m, A0 = 1 m²)",
        "title Elevation_against_χ_at_the_best-fit_concavity elevation (m)", "mapaxis map easting (m)",
        "mapaxis map northing (m)", "mapaxis ksn-map easting (m)", "mapaxis ksn-map northing (m)"})
    EXPECT_EQ(f[title], "1") << title;
  // Strahler orders are whole numbers, 1 up to the network's highest (4 at
  // demnet -area 1e6 on the example), one tick each.
  for (const char* panel : {"Stream_count", "Mean_stream_length", "Mean_stream_area"})
    EXPECT_EQ(f[std::string("xticks ") + panel], "1 2 3 4") << panel;
  // The binned means' spread: a band, every point of it inside the plot.
  const std::string spread = f["spread Slope_against_area"];
  ASSERT_FALSE(spread.empty());
  EXPECT_GT(std::stoi(spread), 2) << spread;
  EXPECT_EQ(spread.substr(spread.find(' ') + 1), "0") << "points outside the plot area";
  for (const char* figure : {"map", "ksn-map", "Slope_against_area", "Stream_count", "Mean_stream_length",
                             "Mean_stream_area", "Longitudinal_profiles", "Elevation_against_χ_at_the_best-fit_concavity"})
    EXPECT_EQ(f[std::string("overlap ") + figure], "0") << figure << ": a legend meets the data";
  // One colour scale per density (channel and hillslope pairs), one on the ksn map.
  EXPECT_EQ(f["scale Slope_against_area"], "2");
  EXPECT_EQ(f["scale ksn-map"], "1");
  EXPECT_EQ(f["nodem map"], "0");
  // Subbasin numbers: none covers another.
  const std::string labels = f["labels map"];
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.substr(labels.find(' ') + 1), "0") << labels;
  // Order 1 at least 1.5 px, in a colour 3:1 or more against its white casing.
  EXPECT_GE(std::stod(f["width map"]), 1.5);
  EXPECT_GE(std::stod(f["contrast map"]), 3.0);
  EXPECT_NE(ct::test::readFile(*dir_ / "report.html").find("svg.map polyline{vector-effect:non-scaling-stroke}"),
            std::string::npos);
}

// Subbasins of every order-1 reach and above: dozens of numbers on the map,
// each in its own box, none over another.
TEST_F(Page, ManySubbasinNumbersDoNotOverlap) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  const ct::test::RunResult run = runProgram(
      "netreport", {"jacksboro.asc", "-basins", "1", "-dem", "jacksboro_utm16n_75m.asc", "-o", "basins1.html"}, dir_->path());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string labels = findings(*dir_ / "basins1.html")["labels map"];
  ASSERT_FALSE(labels.empty());
  EXPECT_GT(std::stoi(labels), 30) << labels;
  EXPECT_EQ(labels.substr(labels.find(' ') + 1), "0") << labels;
}

TEST_F(Page, SubbasinTableGivesNoFitFromTooFewBins) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  const std::string page = ct::test::readFile(*dir_ / "report.html");
  const size_t table = page.find("<th>reason</th>");
  ASSERT_NE(table, std::string::npos);
  // Subbasin 1 holds 14 points in 2 bins of the example's network.
  const size_t row = page.find("<tr><td>1</td>", table);
  ASSERT_NE(row, std::string::npos);
  const std::string cells = page.substr(row, page.find("</tr>", row) - row);
  EXPECT_NE(cells.find("<td>n/a</td><td>n/a</td><td>n/a</td><td>too few points: 14 points in 2 bins (a fit needs 20 "
                       "in 5)</td>"),
            std::string::npos)
      << cells;
}

// The units follow the network's .prj: metres when a projected system says
// metres, map units otherwise, and metres on a geographic system (the chain
// works those in metres) with the map's axes in degrees.
TEST(NetworkAlone, UnitsFollowTheCoordinateSystem) {
  struct Case {
    const char* what;
    const char* prj;  // nullptr: none
    const char* easting;
    const char* northing;
    const char* area;
  } cases[] = {
      {"no .prj", nullptr, "easting (map units)", "northing (map units)", "contributing area (map units²)"},
      {"projected in metres", R"(PROJCS["m",GEOGCS["g",DATUM["WGS_1984",SPHEROID["WGS_1984",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],UNIT["Meter",1]])",
       "easting (m)", "northing (m)", "contributing area (m²)"},
      {"projected in feet", R"(PROJCS["ft",GEOGCS["g",DATUM["WGS_1984",SPHEROID["WGS_1984",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],UNIT["Foot_US",0.3048006096012192]])",
       "easting (map units)", "northing (map units)", "contributing area (map units²)"},
      {"geographic", R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]])",
       "longitude (°)", "latitude (°)", "contributing area (m²)"},
  };
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    fs::copy_file(ct::test::sourceDir() + "/examples/tiny/tinytree.dat", dir / "tinytree.dat");
    // On the geographic system the points go to degrees near 36° N, 84° W.
    std::ifstream in(ct::test::sourceDir() + "/examples/tiny/tinycoord.dat");
    std::string coords;
    for (double x, y, d, z, a; in >> x >> y >> d >> z >> a;) {
      if (c.prj && std::string(c.prj).starts_with("GEOGCS")) x = -84 + x / 1e4, y = 36 + y / 1e4;
      std::ostringstream row;
      row.precision(10);
      row << x << " " << y << " " << d << " " << z << " " << a << "\n";
      coords += row.str();
    }
    ct::test::writeFile(dir / "tinycoord.dat", coords);
    if (c.prj) ct::test::writeFile(dir / "tiny.prj", c.prj);
    const ct::test::RunResult run = runProgram("netreport", {"tiny"}, dir.path());
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.output;
    std::map<std::string, std::string> f = findings(dir / "tinyreport.html");
    EXPECT_EQ(f[std::string("mapaxis map ") + c.easting], "1") << c.what;
    EXPECT_EQ(f[std::string("mapaxis map ") + c.northing], "1") << c.what;
    EXPECT_EQ(f[std::string("title Slope_against_area ") + c.area], "1") << c.what;
  }
}

TEST(NetworkAlone, ReportNameTooLongIsRefusedWithTheReasonBeforeTheWork) {
  ct::test::TempDir dir;
  for (const char* f : {"tinytree.dat", "tinycoord.dat"})
    fs::copy_file(ct::test::sourceDir() + "/examples/tiny/" + f, dir / f);
  const std::string name = std::string(251, 'r') + ".html";  // 256 bytes: one more than a file name holds
  const ct::test::RunResult run = runProgram("netreport", {"tiny", "-o", name}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Cannot create report '" + name + "': File name too long\n");
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

// Values that have no logarithm reach the figures and the fits without a crash.
TEST(HostileValues, AreaWithoutALogarithmInTheNetworkOrThePairs) {
  const std::string ex = ct::test::sourceDir() + "/examples/jacksboro/";
  {
    ct::test::TempDir dir;
    fs::copy_file(ex + "jacksborotree.dat", dir / "jacksborotree.dat");
    std::ifstream in(ex + "jacksborocoord.dat");
    std::string text;
    int n = 0;
    for (std::string l; std::getline(in, l); ++n) text += (n % 5 == 1 ? l.substr(0, l.rfind(' ')) + " inf" : l) + "\n";
    ct::test::writeFile(dir / "jacksborocoord.dat", text);
    const ct::test::RunResult run = runProgram("netreport", {"jacksboro"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
  }
  {
    ct::test::TempDir dir;
    for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat"}) fs::copy_file(ex + f, dir / f);
    std::string pairs = "area slope\n inf 0.3\n";
    for (int i = 0; i < 200; ++i) pairs += std::to_string(1e7 * (1 + i)) + " " + std::to_string(0.5 / (1 + i)) + "\n";
    ct::test::writeFile(dir / "jacksborosaraw.dat", pairs);
    const ct::test::RunResult run = runProgram("netreport", {"jacksboro"}, dir.path());
    // Left out of the fit and the plot, or refused by the reader at its line.
    if (run.status != 0) {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("line 2"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output, "jacksbororeport.html\n");
    }
  }
}

std::string findOnPath(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const std::string& n : names)
      if (!dir.empty() && access((dir + "/" + n).c_str(), X_OK) == 0) return dir + "/" + n;
  return "";
}

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

Rgba readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgba out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = image.width, out.height = image.height;
  return out;
}

TEST_F(Page, ChromiumDrawsTheMap) {
  ASSERT_EQ(report_.status, 0) << report_.output;
  const std::string chromium = findOnPath({"chromium", "chromium-browser"});
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it): page not drawn";
  // Every name the page might look up leads to a listener of ours, which must
  // see no connection; the browser's own Google services (a clock, accounts),
  // which call out even for an empty page, resolve to nothing instead.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string rule =
      "--host-resolver-rules=MAP *.google.com ~NOTFOUND, MAP *.googleapis.com ~NOTFOUND, "
      "MAP *.gstatic.com ~NOTFOUND, MAP * 127.0.0.1:" +
      std::to_string(ntohs(addr.sin_port));
  const std::string shot = *dir_ / "report.png";
  std::vector<std::string> args{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                rule, "--user-data-dir=" + (*dir_ / "profile"),
                                "--hide-scrollbars", "--window-size=1280,4000", "--screenshot=" + shot,
                                "file://" + (*dir_ / "report.html")};
  // Chromium's sandbox refuses to run as root (CI).
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  // A page that waits on the listener would hold the screenshot for ever.
  args.insert(args.begin(), {"120", chromium});
  const ct::test::RunResult run = runExecutable("/usr/bin/timeout", args, dir_->path(), std::getenv("PATH"));
  ASSERT_EQ(run.status, 0) << run.output;
  const int connection = accept(listener, nullptr, nullptr);
  EXPECT_LT(connection, 0) << "the page opened a connection";
  if (connection >= 0) close(connection);
  close(listener);
  const Rgba png = readPng(shot);
  ASSERT_EQ(png.width, 1280u);
  ASSERT_EQ(png.height, 4000u);
  if (const char* keep = std::getenv("CT_REPORT_SCREENSHOT"))
    fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  // The map's hillshade lies below the heading: its grey values spread widely.
  auto grey = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &png.pixels[(static_cast<size_t>(y) * png.width + x) * 4];
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  double sum = 0, sq = 0;
  int n = 0;
  std::set<int> levels;
  for (uint32_t y = 150; y < 900; y += 3)
    for (uint32_t x = 40; x < 900; x += 3) {
      const double v = grey(x, y);
      sum += v, sq += v * v, ++n;
      levels.insert(static_cast<int>(v));
    }
  const double mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
  EXPECT_GT(sd, 10) << "the map looks uniform";
  EXPECT_GT(levels.size(), 64u);
  // The plots below it are drawn too: rows with dark ink all the way down to the tables.
  int inked = 0;
  for (uint32_t y = 1200; y < 3200; y += 10)
    for (uint32_t x = 0; x < png.width; ++x)
      if (grey(x, y) < 100) {
        ++inked;
        break;
      }
  EXPECT_GT(inked, 100);
}

}  // namespace
