// demnet's outputs against its DEM: none may replace the DEM or its side
// files by any name (the DEM's own .prj, copied unchanged, excepted); one
// run at a time on an output prefix; a run ended by a signal leaves no
// temporary and ends by that signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/output_lock.h"
#include "tests/support/refusal.h"
#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::RefusalCase;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::temporariesIn;
using ct::test::writeFile;

// The V-shaped valley of the step tests: z = 10 |c - 3| + 5 - r.
const char* const kValley =
    "ncols 7\nnrows 6\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
    "35 25 15 5 15 25 35\n34 24 14 4 14 24 34\n33 23 13 3 13 23 33\n"
    "32 22 12 2 12 22 32\n31 21 11 1 11 21 31\n30 20 10 0 10 20 30\n";
const char* const kWkt = "PROJCS[\"valley\"]";

std::string replaces(const std::string& output, const std::string& input) {
  return "demnet: the output '" + output + "' would replace the input '" + input + "'";
}

// Refused before the DEM is read, so that it need not be a grid.
TEST(DemnetGuard, OutputsNeverReplaceTheDem) {
  const std::map<std::string, std::string> files{
      {"xp.asc", "dem\n"}, {"dem.asc", "dem\n"}, {"ap.asc", "dem\n"}, {"ap.prj", kWkt}, {"sub/keep", ""}};
  const RefusalCase cases[] = {
      {"the DEM by the prefix", {}, {"xp.asc", "10", "x.asc"}, replaces("xp.asc", "xp.asc")},
      {"the DEM spelt otherwise", {}, {"sub/../xp.asc", "10", "./x.asc"}, replaces("./xp.asc", "sub/../xp.asc")},
      {"a symbolic link as the link file", {{"xtree.dat", "dem.asc"}}, {"dem.asc", "10", "x.asc"},
       replaces("xtree.dat", "dem.asc")},
      {"a hard link as the coordinate file", {{"xcoord.dat", "dem.asc", true}}, {"dem.asc", "10", "x.asc"},
       replaces("xcoord.dat", "dem.asc")},
      {"a hard link as a grid", {{"xsca.asc", "dem.asc", true}}, {"dem.asc", "10", "x.asc"},
       replaces("xsca.asc", "dem.asc")},
      {"a grid's coordinate system file", {{"xslp.prj", "dem.asc", true}}, {"dem.asc", "10", "x.asc"},
       "demnet: the file 'xslp.prj' written with the output 'xslp.asc' would replace the input 'dem.asc'"},
      {"a grid's .aux.xml", {{"xad8.asc.aux.xml", "dem.asc"}}, {"dem.asc", "10", "x.asc"},
       "demnet: the file 'xad8.asc.aux.xml' written with the output 'xad8.asc' would replace the input 'dem.asc'"},
      {"a grid over the DEM's coordinate system", {}, {"ap.asc", "10", "a.prj"}, replaces("ap.prj", "ap.prj")},
      {"two outputs that are one file", {{"xtree.dat", "xp.asc", true}}, {"dem.asc", "10", "x.asc"},
       "demnet: the outputs 'xp.asc' and 'xtree.dat' are one file"},
  };
  for (const RefusalCase& c : cases) EXPECT_EQ(ct::test::refusalMismatch("demnet", files, c), "") << c.label;
}

// The DEM's name as the prefix writes its .prj back as it stands.
TEST(DemnetGuard, DemsOwnCoordinateSystemIsWrittenBackUnchanged) {
  TempDir dir;
  writeFile(dir / "v.asc", kValley);
  writeFile(dir / "v.prj", kWkt);
  const auto run = runProgram("demnet", {"v.asc", "10"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote v.prj\n"), std::string::npos) << run.output;
  EXPECT_EQ(readFile(dir / "v.prj"), kWkt);
  EXPECT_EQ(readFile(dir / "vp.prj"), kWkt);
}

TEST(DemnetGuard, SecondRunOnAPrefixIsRefused) {
  TempDir dir;
  writeFile(dir / "v.asc", kValley);
  {
    const ct::OutputLock first("demnet", dir / "out");
    ASSERT_TRUE(first.held());
    const auto run = runProgram("demnet", {"v.asc", "10", "out.asc"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "demnet: another run is writing the outputs of 'out' (it holds '.out.demnet.lock')\n");
    EXPECT_FALSE(fileExists(dir / "outtree.dat"));
  }
  const auto run = runProgram("demnet", {"v.asc", "10", "out.asc"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fileExists(dir / ".out.demnet.lock"));
}

// A DEM large enough that its grids take a while to write: a tilted plane
// with a little noise, draining west.
bool isTemporary(const std::string& name) { return name[0] == '.' && name.find(".tmp-") != std::string::npos; }

std::string largeDem(int n) {
  std::string s = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                  "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
  char cell[32];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      std::snprintf(cell, sizeof cell, "%.2f ", c * 1.0 + ((r * 7919 + c * 104729) % 97) * 0.01);
      s += cell;
    }
    s += '\n';
  }
  return s;
}

TEST(DemnetGuard, SignalLeavesNoTemporary) {
  TempDir dir;
  writeFile(dir / "big.asc", largeDem(1200));
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    int status = -1;
    // A run may end between the look and the signal; then once more.
    for (int tries = 0; tries < 5 && status == -1; ++tries)
      status = ct::test::stoppedWhileWriting("demnet", {"big.asc", "50", "out.asc"}, dir.path(), isTemporary, sig);
    ASSERT_NE(status, -1) << "no run was caught while writing";
    EXPECT_EQ(status, 128 + sig) << strsignal(sig);
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>()) << strsignal(sig);
    EXPECT_FALSE(fileExists(dir / ".out.demnet.lock")) << strsignal(sig);
  }
}

}  // namespace
