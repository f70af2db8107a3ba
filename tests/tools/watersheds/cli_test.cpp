// watersheds through the real program: the help from its table, the usage
// and status 2 on a wrong command line, one line for a file at fault, and
// outputs that would replace an input or another run's refused.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/output_lock.h"
#include "tests/support/refusal.h"
#include "tests/support/support.h"

namespace {

const std::string kUsage = "Usage: watersheds <p_grid> <points> [-snap <cells>] [-area <ad8_grid>] [-o <output>]\n";

// A 3 x 3 grid draining east, and one point in its middle.
void smallInputs(const ct::test::TempDir& dir) {
  ct::test::writeFile(dir / "ap.asc",
                      "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -1\n"
                      "1 1 1\n1 1 1\n1 1 1\n");
  ct::test::writeFile(dir / "pts.csv", "x,y\n15,15\n");
}

TEST(WatershedsCli, TheHelpNamesEveryOption) {
  for (const char* ask : {"--help", "-h"}) {
    ct::test::TempDir dir;
    const auto r = ct::test::runProgram("watersheds", {ask}, dir.path());
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"Usage: watersheds", "-snap <cells>", "-area <ad8_grid>", "-o <output>", "default 0",
                             "demws.csv", "demwatersheds.json", "Tools: watersheds"})
      EXPECT_NE(r.output.find(word), std::string::npos) << ask << " " << word;
  }
}

TEST(WatershedsCli, AWrongCommandLineGivesTheUsageAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{}, "watersheds: no <p_grid> given"},
      {{"ap.asc"}, "watersheds: no <points> given"},
      {{"ap.asc", "pts.csv", "-snap"}, "watersheds: -snap needs a value"},
      {{"ap.asc", "pts.csv", "-snap", "-1"}, "watersheds: -snap '-1' is out of range (0 or more)"},
      {{"ap.asc", "pts.csv", "-snap", "nan"}, "watersheds: -snap 'nan' is not a finite number"},
      {{"ap.asc", "pts.csv", "-x"}, "watersheds: unknown option '-x'"},
      {{"ap.asc", "pts.csv", "more"}, "watersheds: unexpected argument 'more'"},
      {{"ap.asc", "pts.csv", "-o", "aws.csv"}, "watersheds: -o 'aws.csv' names another output of the run (aws.csv)"},
      {{"ap.asc", "pts.csv", "-o", "./awatersheds.json"},
       "watersheds: -o './awatersheds.json' names another output of the run (awatersheds.json)"},
      {{"sub/ap.asc", "pts.csv", "-o", "sub/../sub/aws.asc"},
       "watersheds: -o 'sub/../sub/aws.asc' names another output of the run (sub/aws.asc)"},
  };
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    const auto r = ct::test::runProgram("watersheds", c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.output, c.line + "\n" + kUsage) << c.line;
  }
}

TEST(WatershedsCli, FilesAtFaultAreNamedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"ap.asc", "pts.csv", "-o", "ap.asc"}, "watersheds: the output 'ap.asc' would replace the input 'ap.asc'"},
      {{"ap.asc", "pts.csv", "-o", "a.xyz"}, "watersheds: GDAL writes no vector format with the extension of 'a.xyz'"},
      {{"ap.asc", "none.csv"}, "watersheds: cannot read the points 'none.csv'"},
      {{"ap.asc", "pts.csv", "-o", "pts.csv"}, "watersheds: the output 'pts.csv' would replace the input 'pts.csv'"},
  };
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    smallInputs(dir);
    const auto r = ct::test::runProgram("watersheds", c.args, dir.path());
    EXPECT_NE(r.status, 0) << c.line;
    EXPECT_EQ(r.output, c.line + "\n") << c.line;
    EXPECT_FALSE(ct::test::fileExists(dir / "aws.asc")) << c.line;
  }
}

TEST(WatershedsCli, ARunWritesEveryOutputAndASecondRunOnTheStemIsRefused) {
  ct::test::TempDir dir;
  smallInputs(dir);
  {
    const ct::OutputLock held("watersheds", dir / "a");
    const auto r = ct::test::runProgram("watersheds", {"ap.asc", "pts.csv"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "watersheds: another run is writing the outputs of 'a' (it holds '.a.watersheds.lock')\n");
  }
  const auto r = ct::test::runProgram("watersheds", {"ap.asc", "pts.csv"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  // The middle cell drains into the east column: its basin is it and the
  // west cell of its row.
  EXPECT_EQ(ct::test::readFile(dir / "aws.csv"),
            "id,outlet_x,outlet_y,moved_m,cells,area_km2,downstream_id,complete\n1,15,15,0,2,0.0002,,false\n");
  for (const char* f : {"aws.asc", "aws.gpkg", "awatersheds.json"}) EXPECT_TRUE(ct::test::fileExists(dir / f)) << f;
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  // Nor the vector writer's folder, nor the lock.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A run ended by a signal while it writes leaves none of its temporaries:
// the vector writer's folder, the grid's and the table's, the lock.
TEST(WatershedsCli, SignalLeavesNoTemporary) {
  const ct::test::TempDir dir;
  // 1200 x 1200 cells draining east, a point at the east end of each row:
  // 1200 strips to polygonise and write.
  const int n = 1200;
  std::string grid = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n";
  std::string row;
  for (int c = 0; c < n; ++c) row += c ? " 1" : "1";
  for (int r = 0; r < n; ++r) grid += row + "\n";
  ct::test::writeFile(dir / "bigp.asc", grid);
  std::string points = "x,y\n";
  for (int r = 0; r < n; ++r) points += std::to_string(n - 0.5) + "," + std::to_string(r + 0.5) + "\n";
  ct::test::writeFile(dir / "pts.csv", points);
  // Caught once the vector writer's folder is there (the lock came before).
  const auto isTemporary = [](const std::string& name) { return name.rfind(".watersheds-", 0) == 0; };
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    int status = -1;
    for (int tries = 0; tries < 5 && status == -1; ++tries)
      status = ct::test::stoppedWhileWriting("watersheds", {"bigp.asc", "pts.csv", "-o", "big.shp"}, dir.path(),
                                             isTemporary, sig);
    ASSERT_NE(status, -1) << "no run was caught while writing";
    EXPECT_EQ(status, 128 + sig) << strsignal(sig);
    for (const auto& [name, bytes] : ct::test::folderFiles(dir.path()))
      EXPECT_NE(name[0], '.') << name << " left by " << strsignal(sig);
  }
}

}  // namespace
