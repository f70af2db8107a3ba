// The shared command-line parser on a small table of every kind of value:
// what it takes, the one line it refuses with, and the usage and help it
// makes from the table.
#include <gtest/gtest.h>

#include <sstream>

#include "common/fatal.h"
#include "common/options.h"

namespace {

using ct::cli::Kind;

// One row for each kind of rule the parser knows, and for each relation between arguments: an
// option in place of a positional, one that needs another, two that exclude each other, and a flag
// without a value. The tests below share this table, so a changed row also changes kUsage, the
// refusal lines, which all end in the usage, and the help lines looked for.
const ct::cli::Table kTable{
    .tool = "t",
    .purpose = "a tool of every kind of value.",
    .positionals = {{.name = "<in>", .meaning = "the input"},
                    {.name = "<cells>",
                     .rule = {.kind = Kind::Real, .real = ct::cli::above(0)},
                     .meaning = "a threshold",
                     .alternative = "-area"},
                    {.name = "<out>", .meaning = "the output", .required = false}},
    .options = {{.flag = "-n",
                 .rule = {.kind = Kind::Whole, .whole = ct::cli::wholeFrom(0, 100)},
                 .values = "count",
                 .meaning = "how many",
                 .fallback = "3"},
                {.flag = "-big",
                 .rule = {.kind = Kind::Whole, .whole = ct::cli::wholeFrom(0, std::numeric_limits<int64_t>::max())},
                 .values = "n",
                 .meaning = "a wide whole number"},
                {.flag = "-r",
                 .rule = {.kind = Kind::Real, .real = ct::cli::atLeast(1e-4), .single = true},
                 .values = "width",
                 .meaning = "a width",
                 .unit = "decades",
                 .fallback = "0.1"},
                {.flag = "-area",
                 .rule = {.kind = Kind::Real, .real = ct::cli::above(0)},
                 .values = "m2",
                 .meaning = "a threshold as an area"},
                {.flag = "-at", .rule = {.kind = Kind::Real}, .values = "x y", .meaning = "a point"},
                {.flag = "-near",
                 .rule = {.kind = Kind::Real, .real = ct::cli::atLeast(0)},
                 .values = "cells",
                 .meaning = "how near",
                 .needs = "-at"},
                {.flag = "-o", .rule = {.kind = Kind::Name}, .values = "file", .meaning = "a file"},
                {.flag = "-fill", .rule = {.kind = Kind::Choice, .choices = "level|epsilon"}, .meaning = "a fill"},
                {.flag = "-window", .rule = {.kind = Kind::Real}, .values = "d", .meaning = "a window"},
                {.flag = "-drop", .rule = {.kind = Kind::Real}, .values = "dz", .meaning = "a drop"},
                {.flag = "-quiet", .meaning = "a flag"}},
    .exclusive = {{"-window", "-drop"}},
    .examplePrefix = "dem.asc",
    .reads = {{"dem.asc", "the grid"}},
    .writes = {{"demx.dat", "the result"}},
    .example = "t dem.asc 5",
    .readme = "Tools"};

// Wrapped by hand at 100 columns, continuation lines under the first item:
// "[-at ...]" would end the first line at 111, and the second line's last
// item ends it at exactly 100.
const std::string kUsage =
    "Usage: t <in> (<cells> | -area <m2>) [<out>] [-n <count>] [-big <n>] [-r <width>]\n"
    "         [-at <x> <y> [-near <cells>]] [-o <file>] [-fill level|epsilon] [-window <d> | -drop <dz>]\n"
    "         [-quiet]";

// The brackets come from the table's relations: parentheses round <cells> and -area because one of
// the two must be given, square ones round <out> because it is not required, -near inside those of
// -at because it needs it, and one pair for -window and -drop because they exclude each other.
TEST(Options, UsageFromTheTable) { EXPECT_EQ(ct::cli::usage(kTable), kUsage); }

// Several values sit exactly on a bound of their rule, to show that such bounds are allowed: 100
// for -n (0 to 100), 1e-4 for -r (at least 1e-4), 0 for -near (0 or more) and the largest int64_t
// for -big.
TEST(Options, ValuesReachTheTargets) {
  // Options and positionals are mixed on purpose. Each option takes as many words as its row
  // names, so -at takes "-1.5" and "2", and -drop takes "-3", although two of these begin with
  // '-'. What is left over, "in.asc", "+7" and "out", fills the positionals in order.
  const ct::cli::Parsed p = ct::cli::parse(
      kTable, {"-quiet", "in.asc", "+7", "-n", "100", "-r", "1e-4", "out", "-at", "-1.5", "2", "-near", "0",
               "-o", "x/y.gpkg", "-fill", "epsilon", "-big", "9223372036854775807", "-drop", "-3"});
  EXPECT_EQ(p.request, ct::Request::Run);
  EXPECT_EQ(p.positionals(), 3u);
  EXPECT_EQ(p.positional(0), "in.asc");
  // The text stays as it was typed, plus sign included, even though the rule for <cells> has
  // checked it as a number.
  EXPECT_EQ(p.positional(1), "+7");
  EXPECT_EQ(p.positional(2), "out");
  // An index past the last positional given yields an empty string, so a caller can ask for an
  // optional one without counting first.
  EXPECT_EQ(p.positional(3), "");
  // The type of the target decides what take stores; it is used here with 32-bit and 64-bit
  // integers, float, double, string and bool.
  int32_t n = 0;
  p.take("-n", n);
  EXPECT_EQ(n, 100);
  int64_t big = 0;
  p.take("-big", big);
  EXPECT_EQ(big, std::numeric_limits<int64_t>::max());
  float r = 0;
  p.take("-r", r);
  // The f suffix matters: 1e-4 has no exact binary form, so the float read here would not equal
  // the double 1e-4.
  EXPECT_EQ(r, 1e-4f);
  // The starting values differ from what the command line gives, so a take that stored nothing
  // would show: near begins at 9 because 0 is given. Only window should keep its 5.
  double x = 0, y = 0, near = 9, window = 5;
  // The last argument picks the value within an option that has several: 0 is the first word after
  // -at, 1 the second.
  p.take("-at", x, 0);
  p.take("-at", y, 1);
  p.take("-near", near);
  p.take("-window", window);  // not given: left as it was
  EXPECT_EQ(x, -1.5);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(near, 0);
  EXPECT_EQ(window, 5);
  std::string o, fill;
  p.take("-o", o);
  p.take("-fill", fill);
  EXPECT_EQ(o, "x/y.gpkg");
  EXPECT_EQ(fill, "epsilon");
  bool quiet = false;
  p.take("-quiet", quiet);
  EXPECT_TRUE(quiet);
  EXPECT_TRUE(p.has("-drop"));
  EXPECT_FALSE(p.has("-window"));
  // text gives the characters as typed, also for an option whose rule is a number.
  EXPECT_EQ(p.text("-drop"), "-3");

  // The alternative stands in the threshold's place: the next is the output.
  const ct::cli::Parsed a = ct::cli::parse(kTable, {"in", "-area", "5", "out"});
  // Indexes count the positionals actually typed, so with -area the output moves from 2 to 1. A
  // caller has to know whether -area was given before it reads positional 1 as a threshold.
  EXPECT_EQ(a.positional(1), "out");
}

// A request for help or the version is answered before the rest is judged: the missing <cells> and
// the unknown -x below would otherwise be refused. Help wins over the version, even when it comes
// later.
TEST(Options, RequestsAnywhere) {
  EXPECT_EQ(ct::cli::parse(kTable, {"--help"}).request, ct::Request::Help);
  EXPECT_EQ(ct::cli::parse(kTable, {"in", "-h"}).request, ct::Request::Help);
  EXPECT_EQ(ct::cli::parse(kTable, {"-x", "--help"}).request, ct::Request::Help);
  EXPECT_EQ(ct::cli::parse(kTable, {"in", "--version"}).request, ct::Request::Version);
  EXPECT_EQ(ct::cli::parse(kTable, {"--version", "--help"}).request, ct::Request::Help);
}

// The table holds the arguments without the tool's name, and only the first line of the message;
// the usage is appended in the loop.
TEST(Options, EachRefusalIsOneLineNamingTheArgumentThenTheUsage) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "t: no <in> given"},
      {{"in"}, "t: no <cells> or -area given"},
      {{"in", "5", "out", "more"}, "t: unexpected argument 'more'"},
      {{"in", "-area", "5", "out", "more"}, "t: unexpected argument 'more'"},
      {{"in", "5", "-x"}, "t: unknown option '-x'"},
      {{"in", "5", "--n"}, "t: unknown option '--n'"},
      {{"in", "5", "-n"}, "t: -n needs a value"},
      {{"in", "5", "-at", "1"}, "t: -at needs 2 values"},
      {{"in", "5", "-n", "1", "-n", "2"}, "t: -n is given twice"},
      // Whole numbers: digits only, within the range and the type.
      {{"in", "5", "-n", "1e3"}, "t: -n '1e3' is not a whole number"},
      {{"in", "5", "-n", "1.5"}, "t: -n '1.5' is not a whole number"},
      {{"in", "5", "-n", "3x"}, "t: -n '3x' is not a whole number"},
      {{"in", "5", "-n", " 3"}, "t: -n ' 3' is not a whole number"},
      {{"in", "5", "-n", ""}, "t: -n '' is not a whole number"},
      {{"in", "5", "-n", "-1"}, "t: -n '-1' is out of range (0 to 100)"},
      {{"in", "5", "-n", "101"}, "t: -n '101' is out of range (0 to 100)"},
      {{"in", "5", "-big", "9223372036854775808"}, "t: -big '9223372036854775808' is out of range (0 or more)"},
      // Reals: finite, within the range, and within a float where one is read.
      {{"in", "5", "-r", "nan"}, "t: -r 'nan' is not a finite number"},
      {{"in", "5", "-r", "inf"}, "t: -r 'inf' is not a finite number"},
      {{"in", "5", "-r", "1e999"}, "t: -r '1e999' is not a finite number"},
      {{"in", "5", "-r", "wide"}, "t: -r 'wide' is not a number"},
      {{"in", "5", "-r", "0x10"}, "t: -r '0x10' is not a number"},
      {{"in", "5", "-r", "1e-5"}, "t: -r '1e-5' is out of range (at least 0.0001)"},
      {{"in", "5", "-r", "1e39"}, "t: -r '1e39' is beyond a 32-bit real"},
      {{"in", "0"}, "t: <cells> '0' is out of range (above 0)"},
      {{"in", "-area", "-2"}, "t: -area '-2' is out of range (above 0)"},
      {{"in", "5", "-at", "1", "y"}, "t: -at 'y' is not a number"},
      // Names and choices.
      {{"in", "5", "-o", ""}, "t: -o is given an empty name"},
      {{"in", "5", "-o", "-n"}, "t: -o '-n' begins with '-': a file of that name is written ./-n"},
      {{"in", "5", "-fill", "lvl"}, "t: -fill 'lvl' is not one of level, epsilon"},
      // Rules between options.
      {{"in", "5", "-window", "1", "-drop", "2"}, "t: -window and -drop exclude each other"},
      {{"in", "5", "-near", "2"}, "t: -near goes with -at"},
  };
  for (const auto& c : cases) {
    try {
      ct::cli::parse(kTable, c.args);
      // This failure does not end the test, so the remaining cases are still tried.
      ADD_FAILURE() << c.line;
    } catch (const ct::Fatal& f) {
      EXPECT_EQ(f.what(), c.line + "\n" + kUsage);
      // A command line that is refused ends with status 2, while the refusals for memory and for a
      // held output lock carry 1.
      EXPECT_EQ(f.status(), 2) << c.line;
    }
  }
}

// The words depend on which bounds are set. An open end reads "above" or "below", a lower bound of
// 0 alone reads "0 or more", and no bounds give an empty string. wholeFrom with one argument stops
// at the largest int32_t, but an upper bound at the largest int64_t is not spelled out.
TEST(Options, RangesInWords) {
  using ct::cli::Rule;
  const std::pair<Rule, std::string> cases[] = {
      {{.kind = Kind::Real, .real = ct::cli::atLeast(0)}, "0 or more"},
      {{.kind = Kind::Real, .real = ct::cli::atLeast(1e-4)}, "at least 0.0001"},
      {{.kind = Kind::Real, .real = ct::cli::above(0)}, "above 0"},
      {{.kind = Kind::Real, .real = ct::cli::between(0, 10)}, "0 to 10"},
      {{.kind = Kind::Real, .real = {0, 1, true, true}}, "above 0 and below 1"},
      {{.kind = Kind::Real, .real = {-1e30, 2.5, false, false}}, "-1e+30 to 2.5"},
      {{.kind = Kind::Real}, ""},
      {{.kind = Kind::Whole}, ""},
      {{.kind = Kind::Whole, .whole = ct::cli::wholeFrom(1)}, "1 to 2147483647"},
      {{.kind = Kind::Whole, .whole = ct::cli::wholeFrom(0, std::numeric_limits<int64_t>::max())}, "0 or more"},
      {{.kind = Kind::Choice, .choices = "level|epsilon|breach"}, "level, epsilon, breach"},
  };
  for (const auto& [rule, text] : cases) EXPECT_EQ(ct::cli::rangeText(rule), text);
}

TEST(Options, HelpNamesEveryArgumentAndOptionWithItsRangeAndDefault) {
  const std::string help = ct::cli::help(kTable);
  // rfind with position 0 can match only at the start, so this checks that the help opens with the
  // purpose and the usage.
  EXPECT_EQ(help.rfind("t: a tool of every kind of value.\n" + kUsage + "\n", 0), 0u) << help;
  // Most entries begin and end with a newline, so each must match whole lines, padding included.
  // After the meaning come the unit, the kind with its range, the default and the relation to
  // other options, each only where the row has one.
  for (const char* line :
       {"\n  <cells>               a threshold; number, above 0; or -area\n",
        "\n  -n <count>            how many; whole number, 0 to 100; default 3\n",
        "\n  -r <width>            a width; in decades; number, at least 0.0001; default 0.1\n",
        "\n  -near <cells>         how near; number, 0 or more; with -at only\n",
        "\n  -fill level|epsilon   a fill; one of level, epsilon\n",
        "\n  -window <d>           a window; number; not with -drop\n", "\n  -quiet                a flag\n",
        "\nFiles, named for the prefix dem.asc:\n  reads   dem.asc: the grid\n  writes  demx.dat: the result\n",
        "\nExample:\n  t dem.asc 5\n", "\nMore in README.md, section \"Tools\".\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line << "\nin\n" << help;
  // answer writes the same text to the stream it is given and returns 0, so asking for help does
  // not count as a failure.
  std::ostringstream out;
  EXPECT_EQ(ct::cli::answer(ct::Request::Help, kTable, out), 0);
  EXPECT_EQ(out.str(), help);
}

}  // namespace
