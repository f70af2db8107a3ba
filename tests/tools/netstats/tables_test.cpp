// tamrick's two tables read back: which lines are taken, which are left out
// by the stated rule, and the one-line refusals with their line numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/support/support.h"
#include "tools/netstats/netstats.h"

namespace {

namespace ns = ct::netstats;
using ct::test::TempDir;
using ct::test::writeFile;

// Turns a reader's ct::Fatal into its text, and a read that succeeds into "(taken)", so a wrongly
// accepted file shows up as a plain string mismatch. Exceptions of other types pass through and
// fail the test.
template <class F>
std::string refusal(const F& read) {
  try {
    read();
  } catch (const ct::Fatal& stop) {
    return stop.what();
  }
  return "(taken)";
}

TEST(PairsTable, TakesPositiveSlopesAndLeavesTheOthersOut) {
  TempDir dir;
  // Slopes 0, -1 (a no-data value), nan and inf are left out; blank lines
  // and what follows the two numbers are not read.
  writeFile(dir / "saraw.dat",
            " area slope\n 100 0.3\n 200 0\n 300 -1\n\n 400 nan\n 500 inf\n \t\n 600 0.25 7 x\n 7e2 5e-1\r\n");
  // Of the seven rows with numbers, those of areas 100, 600 and 7e2 remain. The 600 row keeps its
  // first two fields and drops '7 x'; the last row shows that exponents and a CRLF ending are
  // accepted.
  const std::vector<ct::analysis::SlopeAreaSample> got = ns::readPairs(dir / "saraw.dat");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].area, 100);
  EXPECT_EQ(got[0].slope, 0.3);
  EXPECT_EQ(got[1].area, 600);
  EXPECT_EQ(got[1].slope, 0.25);
  EXPECT_EQ(got[2].area, 700);
  EXPECT_EQ(got[2].slope, 0.5);
  // A table with a heading and no pairs is an empty result, not a refusal.
  writeFile(dir / "heading.dat", " area slope\n");
  EXPECT_TRUE(ns::readPairs(dir / "heading.dat").empty());
}

// An unusable area stops the read, unlike an unusable slope, which only drops its row.
TEST(PairsTable, RefusesWithTheLine) {
  struct Case {
    std::string body, why;
  };
  // 'inf' is read as a number and then refused for its value, while 1e999 overflows and is refused
  // as no number at all. The 5000 spaces come before a good pair, so only the length limit can
  // refuse that line. The NUL bytes need the counted constructor, since a literal would end at the
  // first one, and they do not pass for a blank line.
  const std::vector<Case> cases = {
      {" inf 0.3\n", "line 3: the area 'inf' is not a finite number above 0"},
      {" -inf 0.3\n", "line 3: the area '-inf' is not a finite number above 0"},
      {" nan 0.3\n", "line 3: the area 'nan' is not a finite number above 0"},
      {" 0 0.3\n", "line 3: the area '0' is not a finite number above 0"},
      {" -5 0.3\n", "line 3: the area '-5' is not a finite number above 0"},
      {" 1e999 0.3\n", "line 3: not an area and a slope"},
      {" 1 x\n", "line 3: not an area and a slope"},
      {" 12\n", "line 3: not an area and a slope"},
      {std::string(5000, ' ') + "1 2\n", "line 3: longer than 4096 bytes, not an area and a slope"},
      {std::string(3, '\0') + "\n", "line 3: not an area and a slope"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "saraw.dat", " area slope\n 100 0.3\n" + c.body + " 200 0.2\n");
    EXPECT_EQ(refusal([&] { ns::readPairs(dir / "saraw.dat"); }), "pairs file '" + (dir / "saraw.dat") + "', " + c.why)
        << c.why;
  }
  TempDir dir;
  EXPECT_EQ(refusal([&] { ns::readPairs(dir / "none.dat"); }),
            "Could not open pairs file '" + (dir / "none.dat") + "': No such file or directory");
}

TEST(BinnedTable, TakesBinsThatAPlotCanShow) {
  TempDir dir;
  // The empty bin of a table without pairs, a bin of no-data slopes, a
  // variance that rounded just below 0, and one that is not finite.
  writeFile(dir / "sa.dat",
            " no area slope svar\n"
            "       3   0.100000E+03   0.300000E+00   0.000000E+00\n"
            "       0   0.000000E+00   0.000000E+00   0.000000E+00\n"
            "       4   0.200000E+03  -0.100000E+01   0.000000E+00\n"
            "       5   0.400000E+03   0.250000E+00  -0.100000E-07\n"
            "       6   0.800000E+03   0.250000E+00            inf\n");
  // Two of the five bins remain, counts 3 and 5. The others go for a count of 0, a slope of -1 and
  // an infinite variance.
  const std::vector<ns::BinnedRow> got = ns::readBinnedTable(dir / "sa.dat");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].count, 3);
  EXPECT_EQ(got[0].area, 100);
  EXPECT_EQ(got[0].slope, 0.3);
  EXPECT_EQ(got[0].variance, 0);
  EXPECT_EQ(got[1].count, 5);
  EXPECT_EQ(got[1].area, 400);
  // The slightly negative variance, -0.1e-7, is handed on as read and not raised to 0, so users of
  // the row must allow for it.
  EXPECT_EQ(got[1].variance, -1e-8);
}

TEST(BinnedTable, RefusesWithTheLine) {
  struct Case {
    std::string body, why;
  };
  // The count is parsed as a number first, which is why 2.5 and nan get the message about whole
  // numbers and not the one about missing fields. The last body is 4097 bytes, one past the limit.
  const std::vector<Case> cases = {
      {" -1 1 1 0\n", "line 2: the count '-1' is not a whole number of at least 0"},
      {" 2.5 1 1 0\n", "line 2: the count '2.5' is not a whole number of at least 0"},
      {" nan 1 1 0\n", "line 2: the count 'nan' is not a whole number of at least 0"},
      {" 3 1 1\n", "line 2: not a count and three numbers"},
      {std::string(4097, 'x') + "\n", "line 2: longer than 4096 bytes, not a count and three numbers"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "sa.dat", " no area slope svar\n" + c.body);
    EXPECT_EQ(refusal([&] { ns::readBinnedTable(dir / "sa.dat"); }),
              "binned table '" + (dir / "sa.dat") + "', " + c.why)
        << c.why;
  }
}

// An infinite area in the pairs file ends netstats -pairs and netreport with
// the reader's line, before any fit sees it.
TEST(PairsTable, ProgramsStopOnAnInfiniteArea) {
  TempDir dir;
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat"})
    std::filesystem::copy_file(ct::test::sourceDir() + "/examples/jacksboro/" + f, dir / f);
  writeFile(dir / "jacksborosaraw.dat", " area slope\n 5e6 0.01\n inf 0.3\n");
  const std::string why = "pairs file 'jacksborosaraw.dat', line 3: the area 'inf' is not a finite number above 0";
  const ct::test::RunResult stats = ct::test::runProgram("netstats", {"jacksboro", "-pairs", "-resamples", "5"}, dir.path());
  EXPECT_NE(stats.status, 0);
  // By the shell's convention a status of 128 or more means death by a signal, so this asks for an
  // orderly stop and not a crash.
  EXPECT_LT(stats.status, 128) << stats.output;
  EXPECT_NE(stats.output.find(why), std::string::npos) << stats.output;
  // netreport gets the stem alone: it takes up the pairs file without an option such as -pairs.
  const ct::test::RunResult report = ct::test::runProgram("netreport", {"jacksboro"}, dir.path());
  EXPECT_NE(report.status, 0);
  EXPECT_LT(report.status, 128) << report.output;
  EXPECT_NE(report.output.find(why), std::string::npos) << report.output;
}

}  // namespace
