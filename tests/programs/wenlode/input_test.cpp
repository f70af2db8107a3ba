// wenlode's front end and loader: names, dialogue, threshold, line counts and
// the value stream against fscanf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "common/fatal.h"
#include "common/parse.h"
#include "programs/wenlode/wenlode.h"
#include "tests/support/plain_lines.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;
using ct::test::writeFile;

// Runs f and hands back the text of the ct::Fatal it throws. A call that returns normally yields
// "(no stop)", which matches none of the expected messages, so a missing stop fails the caller's
// comparison. Other exception types pass through to the test.
std::string fatalText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ct::Fatal& e) {
    EXPECT_NE(e.status(), 0);
    return e.what();
  }
  return "(no stop)";
}

// The letter p or w goes in front of the last dot of the whole prefix, folders included, and the
// .dat names keep only what precedes that dot. In "../run/dem" the last dot is the second
// character, so the stem is "." and the grid becomes ".p./run/dem".
TEST(WenlodeNames, FromPrefix) {
  struct Case {
    const char* prefix;
    const char *grid, *out, *tree, *coord;
  } cases[] = {
      {"basin", "basinp", "basinw", "basintree.dat", "basincoord.dat"},
      {"basin.asc", "basinp.asc", "basinw.asc", "basintree.dat", "basincoord.dat"},
      {"../run/dem", ".p./run/dem", ".w./run/dem", ".tree.dat", ".coord.dat"},
  };
  for (const Case& c : cases) {
    // With two arguments nothing may be asked: the input is empty and the output must stay empty.
    // The third argument must not change the settings.
    std::istringstream in;
    std::ostringstream out;
    const ct::WenlodeSettings s = ct::parseWenlode({c.prefix, "3", "ignored"}, in, out);
    EXPECT_EQ(s.gridFile, c.grid);
    EXPECT_EQ(s.outputFile, c.out);
    EXPECT_EQ(s.linkFile, c.tree);
    EXPECT_EQ(s.coordFile, c.coord);
    EXPECT_EQ(s.orderthresh, 3);
    EXPECT_EQ(out.str(), "");
  }
}

const char* const kDialogue =
    "\nTo avoid manual file name entry this program may\n"
    "be used with the following command\n"
    "wenlode <filename_prefix orderthresh> \n"
    "Input existing D8 flow directions file name (ends with p suffix)\n"
    "Input existing channel network tree file (ends with tree.dat)\n"
    "Input existing channel network coordinates file (ends with coord.dat)\n"
    "Input order threshold for subbasin delineation\n"
    "Input file name for subbasin grid output (ends with w)\n";

TEST(WenlodeNames, DialogueWithFewerThanTwoArguments) {
  // A lone prefix is treated like no argument at all: the names must come from the answers, not
  // from "basin".
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"basin"}}) {
    // Answers are split at whitespace, not by line: two spaces, a line end, one space and a line
    // end with a space all separate them, and the last one needs no line end. They come in the
    // order grid, tree, coordinates, threshold, output.
    std::istringstream in("a.grd  t.txt\nc.txt -4\n out");
    std::ostringstream out;
    const ct::WenlodeSettings s = ct::parseWenlode(args, in, out);
    EXPECT_EQ(out.str(), kDialogue);
    EXPECT_EQ(s.gridFile, "a.grd");
    EXPECT_EQ(s.linkFile, "t.txt");
    EXPECT_EQ(s.coordFile, "c.txt");
    EXPECT_EQ(s.orderthresh, -4);
    EXPECT_EQ(s.outputFile, "out");
  }
  // Two answers are given, so the third question is the one left open and the message has to name
  // it.
  std::istringstream shortInput("a.grd t.txt");
  std::ostringstream out;
  EXPECT_EQ(fatalText([&] { ct::parseWenlode({}, shortInput, out); }),
            "No answer for the coordinates file name: end of input");
  // One character over the limit. The message gives the full length but repeats just the first 40
  // characters of the name.
  std::istringstream longName(std::string(4096, 'n') + " t c 1 w");
  EXPECT_EQ(fatalText([&] { ct::parseWenlode({}, longName, out); }),
            "File name too long (4096 characters, at most 4095): " + std::string(40, 'n') + "...");
}

TEST(WenlodeNames, WarningsForWhatIsPassedOver) {
  std::istringstream in;
  std::ostringstream out;
  EXPECT_TRUE(ct::parseWenlode({"dem", "2"}, in, out).warnings.empty());
  // Two arguments are enough to run; what follows is reported one warning per argument, and only
  // the one with a leading dash is called an option.
  EXPECT_EQ(ct::parseWenlode({"dem", "2", "-x", "3"}, in, out).warnings,
            (std::vector<std::string>{"wenlode: ignoring unknown option '-x'", "wenlode: ignoring argument '3'"}));
  std::istringstream answers("a t c 1 w");
  EXPECT_EQ(ct::parseWenlode({"dem"}, answers, out).warnings,
            std::vector<std::string>{
                "wenlode: ignoring argument 'dem': without an order threshold the settings are asked for"});

  // Orders 1, 1, 2 (the outlet's order is counted too).
  const std::vector<ct::LinkRecord> links{{0, 0, 2, -1, 1, 2, 2}, {0, 2, 4, 0, -1, -1, 1}, {0, 2, 5, 0, -1, -1, 1}};
  // The highest order in the links is 2. A threshold equal to it gives no warning and neither does
  // a negative one; the warning starts at 3, the first value above it.
  EXPECT_EQ(ct::orderThresholdWarning(links, 2), "");
  EXPECT_EQ(ct::orderThresholdWarning(links, -1), "");
  EXPECT_EQ(ct::orderThresholdWarning(links, 3),
            "wenlode: order threshold 3 is above the network's highest order 2: the whole network is one subbasin");
}

// The whole text must be one decimal int32. A sign and leading zeros are accepted, and "007" is 7
// in base 10. Leading space, hex, fractions, trailing letters and a sign without digits are
// refused, as is 2147483648, one above the largest int32.
TEST(WenlodeNames, OrderThreshold) {
  struct Case {
    const char* text;
    int32_t value;
  } good[] = {{"3", 3}, {"0", 0}, {"-2", -2}, {"+4", 4}, {"007", 7}, {"2147483647", 2147483647}};
  for (const Case& c : good) EXPECT_EQ(ct::parseOrderThreshold(c.text), c.value) << c.text;
  for (const char* bad : {"", "3x", "1.5", "0x10", " 3", "+", "-", "+-3", "2147483648", "three"})
    EXPECT_EQ(fatalText([&] { ct::parseOrderThreshold(bad); }),
              std::string("Order threshold must be a decimal integer, not '") + bad + "'")
        << bad;
}

// The count is the number of "\n" characters, so text after the last one adds nothing: "a\nb"
// gives 1. A carriage return makes no line of its own.
TEST(WenlodeLoader, CountsLinesEndingInALineEnd) {
  struct Case {
    const char* text;
    int64_t lines;
  } cases[] = {{"", 0}, {"a", 0}, {"a\n", 1}, {"a\nb", 1}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "f", c.text);
    std::FILE* f = std::fopen((dir / "f").c_str(), "r");
    EXPECT_EQ(ct::countLines(f), c.lines) << c.text;
    // countLines leaves the file open; closing it is the caller's job.
    std::fclose(f);
  }
  // Pieces of an over-long line are not lines of their own.
  TempDir dir;
  // If pieces of 4095 characters were counted, the 10000 digits with their line end would make
  // three lines and the total would be 4 instead of 2.
  writeFile(dir / "f", std::string(10000, '1') + "\n2\n");
  std::FILE* f = std::fopen((dir / "f").c_str(), "r");
  EXPECT_EQ(ct::countLines(f), 2);
  std::fclose(f);
}

// The number of ended lines fixes how many records are read. Each text has one line end, so one
// record comes back and the complete second record after it is dropped.
TEST(WenlodeLoader, LastLineWithoutLineEndIsNotRead) {
  TempDir dir;
  writeFile(dir / "t", "0 1 2 -1 0 0 3\n\t1 2 3 4 5 6 7");
  const auto links = ct::loadTreeFile(dir / "t");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].startPoint, 1);
  EXPECT_EQ(links[0].endPoint, 2);
  EXPECT_EQ(links[0].downstreamLink, -1);
  EXPECT_EQ(links[0].order, 3);
  // Five spellings of a number in one record: plain, exponent, no leading digit, no trailing digit
  // and hexadecimal, where 0x1p3 is 1 x 2^3 = 8. The carriage return has to count as whitespace,
  // or it would stick to the last value.
  writeFile(dir / "c", "1.5 -2e3 .5 1. 0x1p3\r\n7 8 9 10 11");
  const auto points = ct::loadCoordFile(dir / "c");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 1.5f);
  EXPECT_EQ(points[0].y, -2000.0f);
  EXPECT_EQ(points[0].distance, 0.5f);
  EXPECT_EQ(points[0].elevation, 1.0f);
  EXPECT_EQ(points[0].area, 8.0f);
}

// The values needed are the line ends times 7 or 5, blank lines included, so "1 2 3 4\n\n" needs
// 10. A value on an unended last line is not counted: "1 2 3 4 5 6\n7" holds 6. Tokens end at
// whitespace alone, which makes "1,2" one bad token. A bad token is reported even when the file is
// also too short, as with 99999999999 in fifth place. 1e39 is well formed but beyond the float
// range.
TEST(WenlodeLoader, RefusedFiles) {
  TempDir dir;
  const std::string t = dir / "t", c = dir / "c";
  struct Case {
    const char* text;
    bool links;
    std::string message;
  } cases[] = {
      {"1 2 3\n", true, "Link file '" + t + "' runs out of values: its 1 lines need 7 (7 per line), it holds 3"},
      {"1 2 3 4 5 6\n7", true, "Link file '" + t + "' runs out of values: its 1 lines need 7 (7 per line), it holds 6"},
      {"1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n", true, "Link file '" + t + "', line 2: 'x' is not a decimal integer"},
      {"1 2 3 4 5 6 7.5\n", true, "Link file '" + t + "', line 1: '7.5' is not a decimal integer"},
      {"1,2 3 4 5 6 7 8\n", true, "Link file '" + t + "', line 1: '1,2' is not a decimal integer"},
      {"1 2 3 4 99999999999\n", true, "Link file '" + t + "', line 1: '99999999999' is not a decimal integer"},
      {"1 2 3 4\n\n", false, "Coordinate file '" + c + "' runs out of values: its 2 lines need 10 (5 per line), it holds 4"},
      {"1 2 3 4 five\n", false, "Coordinate file '" + c + "', line 1: 'five' is not a number"},
      {"1 2 3 4 1e39\n", false, "Coordinate file '" + c + "', line 1: '1e39' is not a number"},
  };
  for (const Case& k : cases) {
    // The two paths are reused by all cases, so each case replaces the text that the previous one
    // of its kind left there.
    writeFile(k.links ? t : c, k.text);
    EXPECT_EQ(fatalText([&] {
                if (k.links)
                  ct::loadTreeFile(t);
                else
                  ct::loadCoordFile(c);
              }),
              k.message);
  }
  // A file that cannot be opened gives a fixed text without its path.
  EXPECT_EQ(fatalText([&] { ct::loadTreeFile(dir / "missing"); }), "Unable to open treefile");
  EXPECT_EQ(fatalText([&] { ct::loadCoordFile(dir / "missing"); }), "Unable to open coordfile");
  // A folder and a file whose reads fail: errors that name them, apart from
  // the fixed texts of files that do not open.
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(fatalText([&] { ct::loadTreeFile(dir / "folder"); }),
            "Link file '" + (dir / "folder") + "' cannot be read: Is a directory");
  EXPECT_EQ(fatalText([&] { ct::loadCoordFile(dir / "folder"); }),
            "Coordinate file '" + (dir / "folder") + "' cannot be read: Is a directory");
  // On Linux this file opens, but the first read is at address 0 of the process, which is not
  // mapped, and fails with an input/output error.
  EXPECT_EQ(fatalText([&] { ct::loadTreeFile("/proc/self/mem"); }),
            "Link file '/proc/self/mem' cannot be read: Input/output error");
  EXPECT_EQ(fatalText([&] { ct::loadCoordFile("/proc/self/mem"); }),
            "Coordinate file '/proc/self/mem' cannot be read: Input/output error");
  // An empty link file loads as an empty list without an error. The refusal comes later from
  // reachselect, which gets the path for its message.
  writeFile(t, "");
  EXPECT_TRUE(ct::loadTreeFile(t).empty());
  EXPECT_EQ(fatalText([&] { ct::reachselect({}, {}, 1, t); }),
            "Link file '" + t + "' holds no links: there is no outlet link");
}

// Random texts of line ends, carriage returns, NUL bytes and lines around
// multiples of readline's 4095 characters, some across the count's blocks:
// the block count against readline's.
TEST(WenlodeLoader, LineCountMatchesReadline) {
  // The seed is printed on a mismatch, so the failing text can be built again with the same
  // program.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    const int pieces = static_cast<int>(rng() % 40);
    for (int i = 0; i < pieces; ++i) {
      const unsigned form = rng() % 7;
      // Lengths run from 6 below to 5 above one, two or three times 4095, for example 4089 to
      // 4100, to hit both sides of the limit.
      if (form == 0) text += std::string(4095 * (1 + rng() % 3) - 6 + rng() % 12, rng() % 2 ? 'x' : '\0');
      if (form == 1) text += "\r";
      if (form == 2) text += std::string(1 + rng() % 3, '\0');
      if (form == 3) text += std::string(60000 + rng() % 10000, rng() % 4 ? ' ' : '\0');
      if (form >= 4) text += std::to_string(rng());
      // Half of the pieces get no line end and join the next piece, which gives lines made of
      // several forms as well as unended last lines.
      if (rng() % 2) text += rng() % 3 ? "\n" : "\r\n";
    }
    TempDir dir;
    writeFile(dir / "f", text);
    std::FILE* plain = std::fopen((dir / "f").c_str(), "r");
    // Each count reads its stream to the end, so the two need handles of their own.
    std::FILE* fast = std::fopen((dir / "f").c_str(), "r");
    EXPECT_EQ(ct::countLines(fast), ct::test::plainCountLines(plain)) << "seed " << seed;
    std::fclose(plain);
    std::fclose(fast);
  }
}

// Random files of valid values, read through the value stream with small
// blocks (values cut by block ends) and with fscanf's "%d" / "%f".
TEST(WenlodeLoader, ValueStreamMatchesFscanf) {
  // Together these hold all six whitespace characters that fscanf skips in the C locale.
  const char* spaces[] = {" ", "  ", "\t", "\n", "\r\n", " \n\n ", "\v", "\f"};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    // Odd seeds test integers and even seeds reals, 150 files of each.
    const bool reals = seed % 2 == 0;
    std::string text;
    int values = static_cast<int>(rng() % 60);
    for (int i = 0; i < values; ++i) {
      // The separator comes first, so a file can begin with whitespace and two values never touch.
      text += spaces[rng() % 8];
      std::string v;
      if (rng() % 4 == 0) v += (rng() % 2 ? "+" : "-");
      if (!reals) {
        if (rng() % 5 == 0) v += "00";
        // The largest magnitude is 2147483647, so every value fits an int32 with either sign.
        // Beyond that range fscanf's result is not defined and could not serve as the reference.
        v += std::to_string(rng() % 3 == 0 ? rng() % 2147483648u : rng() % 1000);
      } else {
        const unsigned form = rng() % 6;
        char buf[64];
        // A 32-bit number times 2^-60 to 2^19 stays below 2^51. That is well inside the float
        // range, and even "%.20f" needs fewer than the 64 characters of buf.
        const double d = std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 80) - 60);
        if (form == 0) std::snprintf(buf, sizeof buf, "%.9g", d);
        if (form == 1) std::snprintf(buf, sizeof buf, "%.3e", d);
        if (form == 2) std::snprintf(buf, sizeof buf, "%.20f", d);
        if (form == 3) std::snprintf(buf, sizeof buf, "%a", d);
        if (form == 4) std::snprintf(buf, sizeof buf, "%u.", static_cast<unsigned>(rng() % 100));
        if (form == 5) std::snprintf(buf, sizeof buf, ".%u", static_cast<unsigned>(rng() % 100000));
        v += buf;
      }
      text += v;
    }
    // With no values the text is just this line end, and both readers must report the end on their
    // first call.
    text += "\n";
    TempDir dir;
    writeFile(dir / "f", text);
    std::FILE* ref = std::fopen((dir / "f").c_str(), "r");
    std::FILE* f = std::fopen((dir / "f").c_str(), "r");
    // Blocks of 1 to 16 bytes are shorter than many tokens; "%.20f" alone prints at least 22
    // characters, so such a token has to be put together from several reads.
    ct::ValueStream stream(f, 1 << 30, 1 + rng() % 16);
    std::string_view token;
    for (int i = 0;; ++i) {
      const bool got = stream.next(token);
      int32_t iv = 0, is = 0;
      float fv = 0, fs = 0;
      const int n = reals ? std::fscanf(ref, "%f", &fs) : std::fscanf(ref, "%d", &is);
      // Both readers must stop at the same value; this also ends the loop, which has no count of
      // its own.
      ASSERT_EQ(got, n == 1) << "seed " << seed << " value " << i;
      if (!got) break;
      if (reals) {
        ASSERT_TRUE(ct::parseReal(token, fv, ct::NumberForm::Whole)) << "seed " << seed << " " << token;
        // Compared by bits, since == would take -0 and 0 as equal; "-0." is among the texts that
        // can come up.
        ASSERT_EQ(std::memcmp(&fv, &fs, sizeof fv), 0) << "seed " << seed << " " << token;
      } else {
        ASSERT_TRUE(ct::parseInt(token, iv, ct::NumberForm::Whole)) << "seed " << seed << " " << token;
        ASSERT_EQ(iv, is) << "seed " << seed << " " << token;
      }
    }
    std::fclose(ref);
    std::fclose(f);
  }
}

}  // namespace
