// The network programs' front end and loader through the real executables.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// One link, from point 0 to point 1 of kPoints. A point's row holds x, y, distance, elevation and
// area, so distance falls from 10 to 0 and area grows from 100 to 200 along the link.
const char* kLinks = "0 0 1 -1 -1 -1 1\n";
const char* kPoints = "0 0 10 5 100\n0 10 0 4 200\n";

TEST(NetworkFrontEnd, EveryProgramExportsTheGridFunctions) {
  for (const char* program : {"pellor", "quonder", "kelvane", "dorvish", "tamrick", "wenlode"}) {
    const std::string path = ct::test::binDir() + "/" + program;
    // A program that was not built is passed over, so a partial build still tests the rest.
    if (!fileExists(path)) continue;
    // nm -D reads the dynamic symbol table, so a function that is linked in but not exported is
    // not found.
    std::FILE* p = popen(("nm -D --defined-only " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string symbols;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) symbols += buf;
    pclose(p);
    // The space before and the line end after make each search match a whole name, not a symbol
    // that merely contains it.
    for (const char* fn : {" eol\n", " nameadd\n", " readline\n", " gridread\n", " gridwrite\n", " matalloc\n"})
      EXPECT_NE(symbols.find(fn), std::string::npos) << program << " lacks" << fn;
  }
}

TEST(NetworkFrontEnd, PromptedRunUsesTheTypedNames) {
  TempDir dir;
  writeFile(dir / "l.txt", kLinks);
  writeFile(dir / "p.txt", kPoints);
  // Without arguments the program takes its answers from standard input, one to a line and in this
  // order: links, points, output, then n.
  auto r = runProgram("pellor", {}, dir.path(), "l.txt\np.txt\nout.txt\nn\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fileExists(dir / "out.txt"));
  // rfind from position 0 can match only at the start, so the hint must be the first thing
  // printed.
  EXPECT_EQ(r.output.rfind("\nTo avoid manual input this program may\n", 0), 0u) << r.output;
}

TEST(NetworkFrontEnd, PromptsCutShortStopWithAStatus) {
  TempDir dir;
  auto r = runProgram("pellor", {}, dir.path(), "l.txt\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Input ended before the coordinate file name was given\n"), std::string::npos)
      << r.output;
}

// Each step adds one file to the same directory, so the run gets past the previous complaint and
// stops at the next: no tree, no coordinates, then a word where record 2's distance belongs.
TEST(NetworkFrontEnd, MissingAndBadInputsNameTheFile) {
  TempDir dir;
  auto r = runProgram("pellor", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demtree.dat'"), std::string::npos) << r.output;
  EXPECT_FALSE(fileExists(dir / "demli.dat"));

  writeFile(dir / "demtree.dat", kLinks);
  r = runProgram("pellor", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demcoord.dat'"), std::string::npos) << r.output;
  EXPECT_FALSE(fileExists(dir / "demli.dat"));

  writeFile(dir / "demcoord.dat", "0 0 10 5 100\n0 10 zero 4 200\n");
  r = runProgram("pellor", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("coordinate file 'demcoord.dat': record 2 (line 2): 'zero'"), std::string::npos)
      << r.output;
}

TEST(NetworkFrontEnd, PellorNeverReplacesItsTable) {
  TempDir dir;
  writeFile(dir / "demtree.dat", kLinks);
  writeFile(dir / "demcoord.dat", kPoints);
  writeFile(dir / "demli.dat", "keep me\n");
  auto r = runProgram("pellor", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demli.dat'"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(dir / "demli.dat"), "keep me\n");
}

}  // namespace

namespace {

// The words on what a command line passes over go to standard error alone:
// standard output, the files and the status are those of the run without
// the words.
TEST(SkippedArguments, WarnOnStandardErrorOnly) {
  // Corner 0 and cells of 10 put the points below, (15, 25) and (15, 15), in the second column, on
  // the cells holding 1 and 0.
  const std::string grid = "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -1\n"
                           "5 5 5 5\n5 1 3 5\n5 0 2 5\n5 5 5 5\n";
  // plain and extra must lead to the same result: wenlode's threshold 9, for instance, is above
  // the highest order 1 and so acts as 1 does.
  struct Case {
    const char* program;
    std::vector<std::string> plain, extra;
    const char* output;  // the file the run writes
    std::string warning;
  } cases[] = {
      {"pellor", {"dem"}, {"dem", "-L", "3"}, "demli.dat",
       "pellor: ignoring unknown option '-L'\npellor: ignoring argument '3'\n"},
      {"quonder", {"dem"}, {"dem", "-l"}, "demst.dat", "quonder: option '-l' given without its value: ignored\n"},
      {"tamrick", {"dem", "-m", "1"}, {"dem", "-m", "3"}, "demsa.dat",
       "tamrick: method 3 is not 1 or 2: method 1 is used\n"},
      {"wenlode", {"dem", "1"}, {"dem", "9", "x"}, "demw",
       "wenlode: ignoring argument 'x'\n"
       "wenlode: order threshold 9 is above the network's highest order 1: the whole network is one subbasin\n"},
  };
  for (const Case& c : cases) {
    std::string outputs[2];
    ct::test::RunResult runs[2];
    for (int k = 0; k < 2; ++k) {
      // A fresh directory for each run, since pellor will not replace a table left by the first.
      TempDir dir;
      writeFile(dir / "demtree.dat", kLinks);
      writeFile(dir / "demcoord.dat", "15 25 10 5 100\n15 15 0 4 200\n");
      for (const char* g : {"demsca", "demslp", "demp"}) writeFile(dir / g, grid);
      runs[k] = ct::test::runProgramApart(c.program, k == 0 ? c.plain : c.extra, dir.path());
      outputs[k] = readFile(dir / c.output);
    }
    EXPECT_EQ(runs[0].status, runs[1].status) << c.program;
    EXPECT_EQ(runs[0].output, runs[1].output) << c.program;
    EXPECT_EQ(outputs[0], outputs[1]) << c.program;
    // Two empty results would also compare equal.
    EXPECT_FALSE(outputs[0].empty()) << c.program;
    EXPECT_EQ(runs[0].errors, "") << c.program;
    EXPECT_EQ(runs[1].errors, c.warning) << c.program;
  }
}

}  // namespace
