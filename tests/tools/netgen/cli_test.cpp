// The netgen program's exit statuses and messages: the usage after the
// message on every failure, status 2 for a refused command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/support/options.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

using ct::test::fileExists;
using ct::test::runProgram;
using ct::test::TempDir;

// The usage as the shared option table makes it: one item per option,
// wrapped at 100 columns.
const std::string kUsage =
    "Usage: netgen <prefix> [-seed <n>] [-sources <n>] [-minpoints <n>] [-maxpoints <n>]\n"
    "              [-points <total>] [-single <share>] [-quantum <area>] [-deep <share>] [-noshuffle]\n"
    "              [-commas] [-split] [-trailing]\n";

// One command line that must fail: the arguments after the program's name, the exit status
// expected, and the text expected ahead of the usage.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string message;  // printed before the usage
};

TEST(NetgenProgram, FailuresPrintTheMessageAndTheUsage) {
  // The first thirteen rows are refused while the arguments are read, hence status 2. The last two
  // parse well and fail later with status 1: two sources need 2 * 2 - 1 = 3 links, which one point
  // cannot fill, and the prefix names a folder that does not exist. The upper bound of -sources is
  // the largest whose link count still fits 32 bits: 2 * 1073741824 - 1 = 2147483647.
  const Case cases[] = {
      {{}, 2, "netgen: no <prefix> given\n"},
      {{"x", "-seed", "many"}, 2, "netgen: -seed 'many' is not a whole number\n"},
      {{"x", "-seed", "1e3"}, 2, "netgen: -seed '1e3' is not a whole number\n"},
      {{"x", "-sources", "3x"}, 2, "netgen: -sources '3x' is not a whole number\n"},
      {{"x", "-sources", "0"}, 2, "netgen: -sources '0' is out of range (1 to 1073741824)\n"},
      {{"x", "-minpoints", "1.5"}, 2, "netgen: -minpoints '1.5' is not a whole number\n"},
      {{"x", "-points", "-4"}, 2, "netgen: -points '-4' is out of range (0 to 2147483647)\n"},
      {{"x", "-single", "1.5"}, 2, "netgen: -single '1.5' is out of range (0 to 1)\n"},
      {{"x", "-deep", "nan"}, 2, "netgen: -deep 'nan' is not a finite number\n"},
      {{"x", "-quantum", "-1"}, 2, "netgen: -quantum '-1' is out of range (0 or more)\n"},
      {{"x", "-seed"}, 2, "netgen: -seed needs a value\n"},
      {{"x", "-what"}, 2, "netgen: unknown option '-what'\n"},
      {{"x", "y"}, 2, "netgen: unexpected argument 'y'\n"},
      {{"x", "-sources", "2", "-points", "1"}, 1, "netgen: totalPoints does not fit the number of links\n"},
      {{"no/such/folder/x"}, 1, "Cannot create network file 'no/such/folder/xtree.dat': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that a file left by one cannot affect the check on the
    // next.
    TempDir dir;
    const auto run = runProgram("netgen", c.args, dir.path());
    // The last argument tells the cases apart in a failure; an empty list has no back() to take.
    const std::string label = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(run.status, c.status) << label;
    // Equality, not a search: anything printed before, between or after the two parts fails the
    // case.
    EXPECT_EQ(run.output, c.message + kUsage) << label;
    EXPECT_FALSE(fileExists(dir / "xtree.dat")) << label;
  }
}

TEST(NetgenProgram, TheHelpsDefaultsAreTheDefaults) {
  // The prefix is passed because a command line without one is refused.
  ct::test::expectStatedDefaults(ct::netgenTable(), {"net"},
                                 [](const std::vector<std::string>& a) { return ct::parseNetgenArgs(a); });
}

TEST(NetgenProgram, OptionsReachTheSettings) {
  // The seed, sources, shuffle and commas given here differ from the defaults checked further down
  // (1, 8, true, false), so an option that was read but not stored would show.
  const ct::NetgenSettings s =
      ct::parseNetgenArgs({"net", "-seed", "9", "-sources", "4", "-minpoints", "1", "-maxpoints", "3", "-points", "20",
                           "-single", "0.25", "-quantum", "50", "-deep", "0.5", "-noshuffle", "-commas", "-split",
                           "-trailing"});
  EXPECT_EQ(s.request, ct::Request::Run);
  EXPECT_EQ(s.prefix, "net");
  EXPECT_EQ(s.options.seed, 9u);
  EXPECT_EQ(s.options.sources, 4);
  EXPECT_EQ(s.options.minPoints, 1);
  EXPECT_EQ(s.options.maxPoints, 3);
  EXPECT_EQ(s.options.totalPoints, 20);
  // 0.25 and 0.5 are exact in binary, so plain equality holds.
  EXPECT_EQ(s.options.singlePointShare, 0.25);
  EXPECT_EQ(s.options.areaQuantum, 50);
  EXPECT_EQ(s.options.deepShare, 0.5);
  EXPECT_FALSE(s.options.shuffle);
  EXPECT_TRUE(s.format.commas);
  EXPECT_TRUE(s.format.splitRecords);
  EXPECT_TRUE(s.format.trailingValues);

  // The defaults stand where no option is given.
  const ct::NetgenSettings d = ct::parseNetgenArgs({"net"});
  EXPECT_EQ(d.options.seed, 1u);
  EXPECT_EQ(d.options.sources, 8);
  EXPECT_TRUE(d.options.shuffle);
  EXPECT_FALSE(d.format.commas);

  // Called directly, the parser throws instead of ending the process; FAIL() catches the case
  // where it returns normally.
  try {
    ct::parseNetgenArgs({"net", "-deep"});
    FAIL();
  } catch (const ct::Fatal& f) {
    // The exception's text lacks the final newline that kUsage ends with, so one is added before
    // comparing.
    EXPECT_EQ(f.what() + std::string("\n"), "netgen: -deep needs a value\n" + kUsage);
    EXPECT_EQ(f.status(), 2);
  }
}

TEST(NetgenProgram, OneSourceIsOneLinkInBothFiles) {
  TempDir dir;
  const auto run = runProgram("netgen", {"x", "-sources", "1", "-seed", "5"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  // rfind with position 0 matches only at the very start, which makes this a prefix test.
  EXPECT_EQ(run.output.rfind("1 links, ", 0), 0u) << run.output;
  EXPECT_TRUE(fileExists(dir / "xtree.dat"));
  EXPECT_TRUE(fileExists(dir / "xcoord.dat"));
}

}  // namespace
