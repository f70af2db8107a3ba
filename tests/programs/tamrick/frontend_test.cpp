// Settings from the command line and from the prompt dialogue.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "common/fatal.h"
#include "common/parse.h"
#include "programs/tamrick/tamrick.h"

namespace {

// Checks the two ways of filling TamrickSettings: settingsFromCommandLine reads an argument list,
// and settingsFromPrompts reads answers from a stream while writing its questions to another.
// Cases sit in tables, and expectSettings compares a result with an Expected row, using a label to
// tell which case failed. The number parser is also tested directly, because its rule for rejected
// text decides whether a default survives. No input grid or table is created; file names are only
// compared as text.
struct Expected {
  int32_t method, np;
  const char *area, *slope, *raw, *binned;
};

// Non-fatal checks, so one run reports each field that differs. Warnings are not compared here,
// which lets cases with ignored arguments share this helper.
void expectSettings(const ct::TamrickSettings& s, const Expected& e, const std::string& label) {
  EXPECT_EQ(s.method, e.method) << label;
  EXPECT_EQ(s.number_of_points, e.np) << label;
  EXPECT_EQ(s.areaFile, e.area) << label;
  EXPECT_EQ(s.slopeFile, e.slope) << label;
  EXPECT_EQ(s.rawTable, e.raw) << label;
  EXPECT_EQ(s.binnedTable, e.binned) << label;
}

// The suffix goes in at the dot of an input name, while the tables drop what follows the dot:
// "dem.asc" gives "demsca.asc" but "demsaraw.dat". The dot may stand in a directory name, as in
// "run/a.b/dem". Only method 2 selects ad8 and sd8; method 3 is stored as 3 yet gets the sca and
// slp names.
TEST(TamrickCommandLine, OptionsAndNames) {
  const struct {
    // Holds no program name: the first element is the prefix, even when it looks like an option.
    std::vector<std::string> args;
    Expected e;
  } cases[] = {
      {{"dem"}, {1, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"dem.asc"}, {1, 100, "demsca.asc", "demslp.asc", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "-m", "2"}, {2, 100, "demad8", "demsd8", "demsaraw.dat", "demsa.dat"}},
      {{"dem.asc", "-m", "2"}, {2, 100, "demad8.asc", "demsd8.asc", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "-m", "3"}, {3, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"run/a.b/dem", "-np", "7"}, {1, 7, "run/asca.b/dem", "run/aslp.b/dem", "run/asaraw.dat", "run/asa.dat"}},
      {{".dem"}, {1, 100, "sca.dem", "slp.dem", "saraw.dat", "sa.dat"}},
      // The scan starts at the second argument.
      {{"-np", "5"}, {1, 100, "-npsca", "-npslp", "-npsaraw.dat", "-npsa.dat"}},
      // An option as the last argument ends the scan.
      {{"dem", "-np"}, {1, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "-np", "7", "-m"}, {1, 7, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      // -m takes "-np" as its value, which does not convert; "5" is skipped.
      {{"dem", "-m", "-np", "5"}, {1, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "extra", "-np", "9", "more"}, {1, 9, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "-m", "2", "-m", "1"}, {1, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
      {{"dem", "-M", "2", "-NP", "3"}, {1, 100, "demsca", "demslp", "demsaraw.dat", "demsa.dat"}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    expectSettings(ct::settingsFromCommandLine(c.args), c.e, label);
  }
}

// Leading blanks and one sign are accepted, then digits up to the first other character, so "7.9"
// gives 7 and "+-1" gives nothing. Range is judged by value, not by digit count: a long run of
// zeros before 42 still converts.
TEST(TamrickCommandLine, ValuesConvertAsPercentD) {
  const struct {
    const char* text;
    bool converts;
    int32_t value;
  } cases[] = {
      {"12", true, 12},       {"  12", true, 12},  {"+4", true, 4},   {"-3", true, -3},
      {"2x", true, 2},        {"7.9", true, 7},    {"0", true, 0},    {"x2", false, 0},
      {"", false, 0},         {"-", false, 0},     {"+-1", false, 0}, {" ", false, 0},
      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}, {"00000000000000000000042", true, 42},
  };
  for (const auto& c : cases) {
    // -77 is the expected value of no case, so a write to v by a failed conversion would show.
    int32_t v = -77;
    EXPECT_EQ(ct::parseInt(c.text, v, ct::NumberForm::Leading), c.converts) << "'" << c.text << "'";
    EXPECT_EQ(v, c.converts ? c.value : -77) << "'" << c.text << "'";
  }
  // The same rule through the command line: "abc" leaves the default 100 in place.
  EXPECT_EQ(ct::settingsFromCommandLine({"dem", "-np", "abc"}).number_of_points, 100);
  // "%d" would wrap these into other numbers.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999x"}) {
    // The first two texts lie just one beyond INT32_MAX and INT32_MIN. The third shows that the
    // message quotes the whole argument, with its trailing x.
    int32_t v = 0;
    try {
      ct::parseInt(text, v, ct::NumberForm::Leading);
      ADD_FAILURE() << "no stop for " << text;
    } catch (const ct::Fatal& stop) {
      EXPECT_EQ(std::string(stop.what()), std::string("Number out of range for a 32-bit integer: ") + text);
    }
  }
  EXPECT_EQ(ct::settingsFromCommandLine({"dem", "-m", "2x"}).areaFile, "demad8");
}

// The dialogue is this text, two questions that depend on the method, then kTables. Tests compare
// the entire output, so a changed blank or line break fails them.
const std::string kIntro =
    "\nTo avoid manual input this program may\n"
    "be used with the following command\n"
    "\ntamrick <filename_prefix> [-m method(1)] [-np number_of_points(100)]\n\n"
    "Please designate a method from:\n"
    "1  Dinfinity  (files **sca and **slp will be used)\n"
    "2  D8 (files **ad8 and **sd8 will be used)\n";
const std::string kTables =
    "Input file name for all slope and area X,Y output (suggest ends with saraw.dat)\n"
    "Input file name for binned slope and area X,Y output (suggest ends with sa.dat)\n"
    "Input the minimum number of points per bin\n";

// What the command line passes over is said; the settings stay as read.
TEST(TamrickCommandLine, WarningsForWhatIsPassedOver) {
  const struct {
    std::vector<std::string> args;
    int32_t method;
    // Compared as a whole vector, so order and number matter, and an empty list demands silence.
    // An unknown option does not consume its value: "-M 2" gives two warnings, whereas "-m two"
    // gives one.
    std::vector<std::string> warnings;
  } cases[] = {
      {{"dem", "-m", "2", "-np", "5"}, 2, {}},
      {{"dem", "-m", "3"}, 3, {"tamrick: method 3 is not 1 or 2: method 1 is used"}},
      {{"dem", "-m", "0"}, 0, {"tamrick: method 0 is not 1 or 2: method 1 is used"}},
      {{"dem", "-M", "2"}, 1, {"tamrick: ignoring unknown option '-M'", "tamrick: ignoring argument '2'"}},
      {{"dem", "-m"}, 1, {"tamrick: option '-m' given without its value: ignored"}},
      {{"dem", "-m", "2", "-np"}, 2, {"tamrick: option '-np' given without its value: ignored"}},
      {{"dem", "-m", "two"}, 1, {"tamrick: value 'two' of option '-m' is not a number: method stays 1"}},
      {{"dem", "-np", "x", "extra"}, 1,
       {"tamrick: value 'x' of option '-np' is not a number: number_of_points stays 100",
        "tamrick: ignoring argument 'extra'"}},
  };
  for (const auto& c : cases) {
    const ct::TamrickSettings s = ct::settingsFromCommandLine(c.args);
    EXPECT_EQ(s.method, c.method) << c.args[1];
    // args[1] serves as the label, so a new case needs at least two arguments.
    EXPECT_EQ(s.warnings, c.warnings) << c.args[1];
  }
  std::istringstream in("7 a s r b 10");
  std::ostringstream out;
  const ct::TamrickSettings s = ct::settingsFromPrompts(in, out);
  EXPECT_EQ(s.warnings, std::vector<std::string>{"tamrick: method 7 is not 1 or 2: method 1 is used"});
  // The warning is only stored in the settings; it must not appear in the dialogue.
  EXPECT_EQ(out.str().find("method 7"), std::string::npos);
}

TEST(TamrickPrompts, D8Dialogue) {
  // Answers are separated by any run of blanks or line breaks, so two may share a line.
  std::istringstream in("2\nx.ad8  x.sd8\nall.txt\n  bins.txt 25\n");
  std::ostringstream out;
  const ct::TamrickSettings s = ct::settingsFromPrompts(in, out);
  EXPECT_EQ(out.str(), kIntro +
                           "Input existing D8 area file name (ends with ad8 suffix)\n"
                           "Input existing D8 slope file name (ends with sd8 suffix)\n" +
                           kTables);
  // Names are taken whole, without any suffix rule.
  expectSettings(s, {2, 25, "x.ad8", "x.sd8", "all.txt", "bins.txt"}, "D8");
}

TEST(TamrickPrompts, EveryOtherMethodIsDinf) {
  for (const char* method : {"1", "3", "0", "-2"}) {
    std::istringstream in(std::string(method) + " a s r b 1\n");
    std::ostringstream out;
    const ct::TamrickSettings s = ct::settingsFromPrompts(in, out);
    EXPECT_EQ(out.str(), kIntro +
                             "Input existing Dinf area file name (ends with sca suffix)\n"
                             "Input existing Dinf slope file name (ends with slp suffix)\n" +
                             kTables)
        << method;
    EXPECT_EQ(s.method, std::stoi(method));
    expectSettings(s, {std::stoi(method), 1, "a", "s", "r", "b"}, method);
  }
}

TEST(TamrickPrompts, LongNamesAreKeptWhole) {
  const std::string longName(300, 'n');
  // No line break follows the 5: the end of input also completes the last number.
  std::istringstream in("1 a s " + longName + " b 5");
  std::ostringstream out;
  EXPECT_EQ(ct::settingsFromPrompts(in, out).rawTable, longName);
}

// The inputs stop one answer later each time, to pin which question is named. A missing name is
// reported as ended input, but a missing number reads the same as an unreadable one.
TEST(TamrickPrompts, MissingOrUnreadableAnswerStops) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"", "Error method is not a whole number"},
      {"D8 a s r b 5", "Error method is not a whole number"},
      {"2", "Error no area file name given: input ended"},
      {"2 a", "Error no slope file name given: input ended"},
      {"2 a s", "Error no raw table name given: input ended"},
      {"2 a s r", "Error no binned table name given: input ended"},
      {"2 a s r b", "Error number_of_points is not a whole number"},
      {"2 a s r b many", "Error number_of_points is not a whole number"},
      {"2 a s r b -4294967296", "Number out of range for a 32-bit integer: -4294967296"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    try {
      ct::settingsFromPrompts(in, out);
      ADD_FAILURE() << "no stop for '" << c.input << "'";
    } catch (const ct::Fatal& stop) {
      EXPECT_EQ(std::string(stop.what()), c.message) << c.input;
      // Running out of answers must also count as a failure, hence a nonzero status in each case.
      EXPECT_NE(stop.status(), 0);
    }
  }
}

}  // namespace
