// The memory preflight of the real programs under an address-space limit
// (ulimit -v in a child shell): a grid that cannot fit is refused in one line
// before the large allocations, and a small one under the same limit runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// A grid of ones, n x n cells of size 1.
void writeOnes(const std::string& path, int n) {
  std::string text = "ncols " + std::to_string(n) + "\nnrows " + std::to_string(n) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n";
  std::string row;
  for (int c = 0; c < n; ++c) row += "1 ";
  row += "\n";
  text.reserve(text.size() + row.size() * static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) text += row;
  writeFile(path, text);
}

struct Limited {
  int status;
  std::string output;
};

Limited runLimited(const TempDir& dir, long kilobytes, const std::string& command) {
  // One malloc arena: each thread's own would take 64 MB of address space,
  // and how many there are depends on the machine's cores.
  const std::string line = "cd '" + dir.path() + "' && (ulimit -v " + std::to_string(kilobytes) +
                           " && MALLOC_ARENA_MAX=1 exec " +
                           ct::test::binDir() + "/" + command + ") > out.txt 2>&1";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), readFile(dir / "out.txt")};
}

struct Case {
  const char* what;
  std::vector<std::string> grids;  // written n x n
  int n;
  long limitKb;
  const char* command;
  const char* refusal;  // a pattern of the whole output
  const char* unwritten;
};

// demnet needs 12 bytes a cell and its threads' stacks besides: 192 MB for
// 4000 x 4000 cells and at least 16 MB more cannot fit under a 250 MB
// limit beside the process itself. tamrick needs 16 (two float grids and the pairs)
// and holds 8 once both are read: 400 MB for 5000 x 5000 cells under 330 MB.
const Case kCases[] = {
    {"demnet", {"big.asc"}, 4000, 250000, "demnet big.asc 10",
     "demnet: the DEM 'big\\.asc' needs about [0-9]+ MB \\(12\\.0 bytes per cell for 16000000 cells and [0-9]+ MB for its "
     "threads\\), more than the "
     "[0-9]+ MB available\n",
     "bigp.asc"},
    {"tamrick", {"bigsca.asc", "bigslp.asc"}, 5000, 330000, "tamrick big.asc",
     "tamrick: the run on 'bigslp\\.asc' and 'bigsca\\.asc' needs about 400 MB \\(16\\.0 bytes per cell for 25000000 "
     "cells\\), more than the [0-9]+ MB available\n",
     "bigsa.dat"},
};

TEST(MemoryPreflight, GridsThatCannotFitAreRefusedInOneLine) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& grid : c.grids) writeOnes(dir / grid, c.n);
    const Limited run = runLimited(dir, c.limitKb, c.command);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(std::regex_match(run.output, std::regex(c.refusal))) << run.output;
    EXPECT_FALSE(ct::test::fileExists(dir / c.unwritten));
  }
}

// Runs whose grid alone fits under the limit but whose whole need does not:
// the need is refused at the header, before the cells are read, so that a
// limit too small for the grid itself gets the same line rather than a
// failed allocation; tamrick's at the first of its two grids.
struct AtHeader {
  const char* what;
  std::vector<std::string> grids;  // written n x n
  int n;
  long limitKb;
  const char* command;
  const char* refusal;
};

const AtHeader kAtHeader[] = {
    {"wenlode", {"bigp.asc"}, 4000, 30000, "wenlode big.asc 1",
     "wenlode: the flow-direction grid 'bigp\\.asc' needs about 72 MB \\(4\\.5 bytes per cell for 16000000 cells\\), "
     "more than the [0-9]+ MB available\n"},
    {"tamrick", {"bigsca.asc", "bigslp.asc"}, 3000, 60000, "tamrick big.asc",
     "tamrick: the run on 'bigslp\\.asc' and 'bigsca\\.asc' needs about 144 MB \\(16\\.0 bytes per cell for 9000000 "
     "cells\\), more than the [0-9]+ MB available\n"},
};

TEST(MemoryPreflight, TheNeedIsRefusedAtTheHeader) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
  for (const AtHeader& c : kAtHeader) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& grid : c.grids) writeOnes(dir / grid, c.n);
    for (const char* file : {"tree.dat", "coord.dat"})
      writeFile(dir / (std::string("big") + file), readFile(ct::test::sourceDir() + "/examples/tiny/tiny" + file));
    const Limited run = runLimited(dir, c.limitKb, c.command);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(c.refusal))) << run.output;
  }
}

TEST(MemoryPreflight, ASmallDemRunsUnderTheSameLimit) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
  TempDir dir;
  writeOnes(dir / "small.asc", 50);
  const Limited small = runLimited(dir, 250000, "demnet small.asc 10");
  EXPECT_EQ(small.status, 0) << small.output;
}

}  // namespace
