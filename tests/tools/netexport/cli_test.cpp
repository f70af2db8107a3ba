// netexport through the real program: usage and status 2 on a wrong command
// line, one line naming the file at fault, the layers' summary on a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

// The test compares the whole output, so a change to the program's usage text must be made here
// too.
const std::string kUsage =
    "Usage: netexport <prefix> [-l <link_no>] [-am <min_area>] [-o <output>]\n"
    "                 [-basins <orderthresh> [-dem <dem_grid>]]\n";

TEST(NetexportCli, AWrongCommandLineGivesTheUsageAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Near misses matter here: `1e3` is refused though its value is whole, `-o -l` is refused rather
  // than taken as a file name, and `-basins -1` is read as a value and fails on its range.
  const Case cases[] = {
      {{}, "netexport: no <prefix> given"},
      {{"-l", "3"}, "netexport: no <prefix> given"},
      {{"n", "-x"}, "netexport: unknown option '-x'"},
      {{"n", "-l"}, "netexport: -l needs a value"},
      {{"n", "-l", "3x"}, "netexport: -l '3x' is not a whole number"},
      {{"n", "-l", "1e3"}, "netexport: -l '1e3' is not a whole number"},
      {{"n", "-am", "big"}, "netexport: -am 'big' is not a number"},
      {{"n", "-am", "nan"}, "netexport: -am 'nan' is not a finite number"},
      {{"n", "-o", ""}, "netexport: -o is given an empty name"},
      {{"n", "-o", "-l"}, "netexport: -o '-l' begins with '-': a file of that name is written ./-l"},
      {{"n", "-basins", "x"}, "netexport: -basins 'x' is not a whole number"},
      {{"n", "-basins", "-1"}, "netexport: -basins '-1' is out of range (0 to 2147483647)"},
      {{"n", "-dem", "d.asc"}, "netexport: -dem goes with -basins"},
      {{"n", "m"}, "netexport: unexpected argument 'm'"},
  };
  // Each case runs in a new, empty directory. Status 2 thus shows that the command line was
  // refused before the network files were missed, which would give status 1.
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    const ct::test::RunResult r = ct::test::runProgram("netexport", c.args, dir.path());
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.output, c.line + "\n" + kUsage) << c.line;
  }
}

TEST(NetexportCli, AMissingNetworkFileIsNamed) {
  ct::test::TempDir dir;
  const ct::test::RunResult r = ct::test::runProgram("netexport", {"n"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ntree.dat"), std::string::npos) << r.output;
  // The first newline must be the last character, so the message is exactly one line. Empty output
  // would pass this check alone, as npos equals size() - 1 when the size is 0; the search for
  // ntree.dat above rules that out.
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  EXPECT_FALSE(ct::test::fileExists(dir / "nnet.gpkg"));
}

TEST(NetexportCli, ARunReportsEachLayer) {
  ct::test::TempDir dir;
  // Link 0 above links 1 and 2: one junction, two sources.
  ct::test::writeFile(dir / "ntree.dat", "0 0 1 -1 1 2 2\n1 2 3 0 0 0 1\n2 4 5 0 0 0 1\n");
  // Two points for each link, in link order: link 0 runs from (0,0) to (0,-1), link 1 from (1,1)
  // to (0,0) and link 2 from (-1,1) to (0,0).
  ct::test::writeFile(dir / "ncoord.dat",
                      "0 0 10 5 30\n0 -1 0 1 30\n1 1 20 9 10\n0 0 10 5 10\n-1 1 20 9 12\n0 0 10 5 12\n");
  const ct::test::RunResult r = ct::test::runProgram("netexport", {"n", "-o", "t.gpkg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // Four nodes are the junction at (0,0), the sources at (1,1) and (-1,1), and the outlet at
  // (0,-1). The two sources' streams meet to form a third, so streams and links both number three.
  EXPECT_EQ(r.output,
            "links: 3 features in t.gpkg\nstreams: 3 features in t.gpkg\nnodes: 4 features in t.gpkg\n");
}

}  // namespace
