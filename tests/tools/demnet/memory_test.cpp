// demnet under address-space limits from far too small to enough: its
// preflight counts what the run takes (the cells, the threads' stacks, the
// program), so that every run either finishes with the unlimited run's files
// or refuses in its one line before the work, never fails on the way.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

// n x n cells rising to the north and east with a ripple, so that the
// network is not a single line.
std::string rippledDem(int n) {
  std::string text = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) text += std::to_string((n - r) * 2 + c + (c * 7 + r * 13) % 11) + " ";
    text += "\n";
  }
  return text;
}

TEST(DemnetMemory, EveryLimitEndsInTheFilesOrThePreflightLine) {
  if (ct::test::sanitizedBuild()) GTEST_SKIP() << "the sanitizer runtime does not run under an address space limit";
  TempDir dir;
  // Above 2^18 cells, so that every step runs on threads.
  writeFile(dir / "d.asc", rippledDem(600));
  const ct::test::LimitedRun unlimited = ct::test::runLimited("demnet", {"d.asc", "100"}, dir.path(), 0);
  ASSERT_EQ(unlimited.status, 0) << unlimited.output;
  const std::string tree = readFile(dir / "dtree.dat"), coord = readFile(dir / "dcoord.dat");
  const std::regex refusal(
      "demnet: the DEM 'd\\.asc' needs about [0-9]+ MB \\(12\\.0 bytes per cell for 360000 cells and [0-9]+ MB for "
      "its threads\\), more than the [0-9]+ MB available\n");
  int finished = 0, refused = 0;
  for (uint64_t mb = 10; mb <= 300; mb += 10) {
    for (const char* name : {"dtree.dat", "dcoord.dat", "dp.asc"}) std::remove((dir / name).c_str());
    // A limit under which the program cannot even be loaded with its
    // libraries is no run of its own.
    if (ct::test::runLimited("demnet", {"--version"}, dir.path(), mb << 20).status != 0) continue;
    const ct::test::LimitedRun run = ct::test::runLimited("demnet", {"d.asc", "100"}, dir.path(), mb << 20);
    SCOPED_TRACE("limit " + std::to_string(mb) + " MB, console:\n" + run.output);
    ASSERT_FALSE(run.timedOut);
    if (run.status == 0) {
      ++finished;
      EXPECT_EQ(run.output, unlimited.output);
      EXPECT_EQ(readFile(dir / "dtree.dat"), tree);
      EXPECT_EQ(readFile(dir / "dcoord.dat"), coord);
    } else {
      ++refused;
      EXPECT_EQ(run.status, 1);
      // The refusal is the whole console.
      EXPECT_TRUE(std::regex_match(run.output, refusal));
      EXPECT_FALSE(ct::test::fileExists(dir / "dp.asc"));
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
