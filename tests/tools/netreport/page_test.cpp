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
  // The map, slope-area, three Horton panels, the profile and the chi plot.
  const std::set<std::string> expected{"map", "Slope_against_area", "Stream_count", "Mean_stream_length",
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
  EXPECT_EQ(page.find("data:image/png"), std::string::npos);
  EXPECT_NE(page.find("stroke=\"#9ecae1\""), std::string::npos);  // order 1
  EXPECT_NE(page.find("stroke=\"#4292c6\""), std::string::npos);  // order 2
  EXPECT_NE(page.find("Not available: no -basins order given"), std::string::npos);
  // 11 channel points (15 less the 4 junction repeats), whose log areas from
  // 4 (10000 m²) fill bins 0, 1, 3, 8, 9 and 11 of 0.1 decade; only bins 3
  // and 11 hold the 3 a median needs. No law is drawn from so little.
  EXPECT_NE(page.find("no fitted law: too few points: 11 points in 2 bins (a fit needs 20 in 5)"), std::string::npos);
  EXPECT_EQ(page.find("ks = "), std::string::npos);
  EXPECT_NE(page.find("ksn (slope of z against χ): too few points: 11 (a fit needs 20)"), std::string::npos);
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
