// The ASCII grid reader: value conversions against fscanf's, the header
// rules, and the choices for headers and data that cannot be used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/ascii.h"
#include "grid/grid.h"
#include "tests/support/plain_grid.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

#ifdef CT_LONG_TESTS
// Tests the ASCII reader on single texts, on generated data sections and on whole files. The parse
// functions get one text each and must return the right value, status and stopping place.
// Generated sections go through compareOnText, which runs readValues beside a plain reference
// reader and wants the same outcome from both, cell by cell when they complete. Whole files go
// through readGrid, where the header rules and exact messages are checked. The generators are
// seeded with fixed numbers, so the seed printed by a failure is enough to repeat it.
constexpr unsigned kRandomGrids = 20000, kLargeGrids = 80;
#else
// The loops start at seed 1 in both settings, so the long run covers these same grids first.
constexpr unsigned kRandomGrids = 300, kLargeGrids = 8;
#endif

using ct::ascii::ValueStatus;
using ct::test::PlainValues;

// Lets floats be compared as bit patterns, so that 0 and -0 count as different, which == would not
// notice.
uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST(AsciiValues, FloatTextsAsPercentF) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    // When false the text holds no number, and value and used are not looked at.
    bool ok;
    float value;
    size_t used;  // characters "%f" reads
  } cases[] = {
      {"12.5", true, 12.5f, 4},
      {"+7", true, 7.0f, 2},  // from_chars alone refuses "+"
      {"-0.25", true, -0.25f, 5},
      {".5", true, 0.5f, 2},
      {"5.", true, 5.0f, 2},
      {"1e3", true, 1000.0f, 3},
      {"1E+2x", true, 100.0f, 4},
      {"1e", true, 1.0f, 2},    // a bare exponent letter is read and ignored
      {"1e+", true, 1.0f, 3},
      {"1e5e", true, 1e5f, 3},  // only one exponent
      {"1.5.3", true, 1.5f, 3},
      {"1-2", true, 1.0f, 1},
      {"0x1A", true, 26.0f, 4},  // hex, as "%f" takes it
      {"0x1.8p1", true, 3.0f, 7},
      {"0x1p", true, 1.0f, 4},
      {"-0x.8", true, -0.5f, 5},
      {"00x1", true, 0.0f, 2},
      {"inf", true, inf, 3},
      {"-Infinity", true, -inf, 9},
      {"INFINITYx", true, inf, 8},
      {"1e39", true, inf, 4},           // overflow: infinity
      {"-1e39", true, -inf, 5},
      {"1e-50", true, 0.0f, 5},         // underflow: zero
      {"1e-40", true, 1e-40f, 5},       // a subnormal
      {"1.4e-45", true, 1.4e-45f, 7},   // the smallest subnormal
      {"3.4028235e38", true, 3.4028235e38f, 12},
      {"16777217", true, 16777216.0f, 8},  // rounded to nearest even
      {"512345.67", true, 512345.65625f, 9},
      {"", false, 0, 0},
      {"-", false, 0, 0},
      {"+-1", false, 0, 0},
      {".", false, 0, 0},
      {".e1", false, 0, 0},
      {"0x", false, 0, 0},
      {"0xg", false, 0, 0},
      {"infin", false, 0, 0},
      {"na", false, 0, 0},
      {"x1", false, 0, 0},
      {"e5", false, 0, 0},
  };
  for (const Case& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    // A start value that no case expects, so a parse that reports Ok without storing anything is
    // noticed.
    float v = -777.0f;
    ValueStatus status = ValueStatus::Ok;
    // The empty text is not passed on and gets its status on the next line, so parseFloat is
    // called with at least one character.
    const char* after = *c.text ? ct::ascii::parseFloat(c.text, end, v, status) : nullptr;
    if (!*c.text) status = ValueStatus::Unreadable;
    if (!c.ok) {
      EXPECT_EQ(status, ValueStatus::Unreadable) << c.text;
      continue;
    }
    ASSERT_EQ(status, ValueStatus::Ok) << c.text;
    EXPECT_EQ(bitsOf(v), bitsOf(c.value)) << c.text << " gave " << v;
    // The stopping place decides what the next read sees. In "1.5.3" three characters are used and
    // ".3" remains as a value of its own, while "1e+" is used up whole although its value is just
    // 1.
    EXPECT_EQ(static_cast<size_t>(after - c.text), c.used) << c.text;
  }
}

TEST(AsciiValues, NanIsReadAsItsThreeLettersOnly) {
  for (const char* text : {"nan", "NaN(12)", "nanx", "-nan", "+NAN"}) {
    float v = 0;
    ValueStatus status;
    const char* after = ct::ascii::parseFloat(text, text + std::strlen(text), v, status);
    ASSERT_EQ(status, ValueStatus::Ok) << text;
    EXPECT_TRUE(std::isnan(v)) << text;
    // isnan is true for either sign, so the sign bit of "-nan" needs its own check.
    EXPECT_EQ(std::signbit(v), text[0] == '-') << text;
    // What must be left over is the text less three letters and a sign. "NaN(12)" leaves 7 - 3 = 4
    // characters, the "(12)" that strtof would have taken as well.
    EXPECT_EQ(std::strlen(after), std::strlen(text) - 3 - (text[0] == '-' || text[0] == '+')) << text;
  }
}

TEST(AsciiValues, IntegerTextsAsPercentD) {
  struct Case {
    const char* text;
    ValueStatus status;
    int32_t asShort, asInt;  // expected values where read
    size_t used;
  } cases[] = {
      {"42", ValueStatus::Ok, 42, 42, 2},
      {"+42", ValueStatus::Ok, 42, 42, 3},
      {"-0", ValueStatus::Ok, 0, 0, 2},
      {"007", ValueStatus::Ok, 7, 7, 3},
      {"-32768", ValueStatus::Ok, -32768, -32768, 6},
      {"12.9", ValueStatus::Ok, 12, 12, 2},  // "%d" stops at the point
      {"0x10", ValueStatus::Ok, 0, 0, 1},    // and at the x
      {"5e3", ValueStatus::Ok, 5, 5, 1},
      {"-", ValueStatus::Unreadable, 0, 0, 0},
      {"+-1", ValueStatus::Unreadable, 0, 0, 0},
      {"a1", ValueStatus::Unreadable, 0, 0, 0},
      {".5", ValueStatus::Unreadable, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    int16_t s = 0;
    int32_t i = 0;
    ValueStatus ss, is;
    const char* sa = ct::ascii::parseShort(c.text, end, s, ss);
    const char* ia = ct::ascii::parseInt(c.text, end, i, is);
    EXPECT_EQ(ss, c.status) << c.text;
    EXPECT_EQ(is, c.status) << c.text;
    // For a refused text neither the stored number nor the returned pointer is checked, so callers
    // should not build on them.
    if (c.status != ValueStatus::Ok) continue;
    EXPECT_EQ(s, c.asShort) << c.text;
    EXPECT_EQ(i, c.asInt) << c.text;
    // Both widths must stop at the same character. "12.9" uses two, and the ".9" left behind is
    // what the next value starts with.
    EXPECT_EQ(static_cast<size_t>(sa - c.text), c.used) << c.text;
    EXPECT_EQ(static_cast<size_t>(ia - c.text), c.used) << c.text;
  }
}

TEST(AsciiValues, IntegersBeyondTheTypeAreRefusedNotWrapped) {
  // fscanf would wrap 40000 into -25536 for "%hd" and 4294967297 into 1.
  struct Case {
    const char* text;
    ValueStatus asShort, asInt;
  } cases[] = {
      {"32767", ValueStatus::Ok, ValueStatus::Ok},
      {"32768", ValueStatus::OutOfRange, ValueStatus::Ok},
      {"-32769", ValueStatus::OutOfRange, ValueStatus::Ok},
      {"40000", ValueStatus::OutOfRange, ValueStatus::Ok},
      {"2147483647", ValueStatus::OutOfRange, ValueStatus::Ok},
      {"-2147483648", ValueStatus::OutOfRange, ValueStatus::Ok},
      {"2147483648", ValueStatus::OutOfRange, ValueStatus::OutOfRange},
      {"4294967297", ValueStatus::OutOfRange, ValueStatus::OutOfRange},
      {"99999999999999999999999", ValueStatus::OutOfRange, ValueStatus::OutOfRange},
  };
  // The table steps over both ends of the short range and over the upper end of the int range. The
  // long row of nines exceeds 64 bits too, so adding up digits in a wider integer is not enough to
  // detect overflow.
  for (const Case& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    int16_t s;
    int32_t i;
    ValueStatus ss, is;
    ct::ascii::parseShort(c.text, end, s, ss);
    ct::ascii::parseInt(c.text, end, i, is);
    EXPECT_EQ(ss, c.asShort) << c.text;
    EXPECT_EQ(is, c.asInt) << c.text;
  }
}

// A random data section: numbers in the many spellings "%f" and "%d" take,
// separated by any white space, now and then a text that is not a number.
std::string randomToken(std::mt19937& rng, int datatype, bool allowBad) {
  std::uniform_int_distribution<int> pick(0, 99);
  // One draw settles the sign, the chance of a bad text and the spelling together, so these are
  // not independent of each other.
  const int k = pick(rng);
  // The test for minus comes first: 77 is a multiple of both 7 and 11 and gets a minus.
  std::string sign = k % 7 == 0 ? "-" : k % 11 == 0 ? "+" : "";
  // Two draws in a hundred, 0 and 1, give a text that cannot be read.
  if (allowBad && k < 2) {
    static const char* bad[] = {"x", "--1", "+-2", ".", "-", "abc", "\x01", "0x", "infin", "e4"};
    return bad[std::uniform_int_distribution<int>(0, 9)(rng)];
  }
  if (datatype != 3) {
    // With allowBad the bound lies beyond the type, 40000 for a short, so out-of-range values turn
    // up as well. Without it the number fits under either sign, as -32767 is still a short.
    const int64_t bound = datatype == 1 ? (allowBad ? 40000 : 32767) : (allowBad ? 3000000000LL : 2147483647);
    int64_t v = std::uniform_int_distribution<int64_t>(0, bound)(rng);
    if (k % 13 == 0) v = std::uniform_int_distribution<int64_t>(0, 9)(rng);
    std::string digits = std::to_string(v);
    if (k % 17 == 0) digits = "00" + digits;
    return sign + digits;
  }
  // Large enough for the longest format below: "%.20f" of a value up to 1 takes 22 characters.
  char buf[64];
  // The last digit of k picks the spelling; 8 and 9 both fall through to "%g".
  switch (k % 10) {
    case 0: std::snprintf(buf, sizeof buf, "%d", std::uniform_int_distribution<int>(-100000, 100000)(rng)); break;
    case 1: std::snprintf(buf, sizeof buf, "%.9g", std::uniform_real_distribution<double>(-1e6, 1e6)(rng)); break;
    case 2: std::snprintf(buf, sizeof buf, "%.3e", std::uniform_real_distribution<double>(-1e3, 1e3)(rng)); break;
    case 3: std::snprintf(buf, sizeof buf, "%.20f", std::uniform_real_distribution<double>(0, 1)(rng)); break;
    case 4: {
      static const char* special[] = {"inf", "-INF", "Infinity", "nan", "NAN", "1e39", "-1e40", "1e-50", "1e-40",
                                      "1.4e-45", "0x1.8p3", "0X1F", "1e", "2E+", ".5", "5.", "0e", "0.0", "-0"};
      return sign + special[std::uniform_int_distribution<int>(0, 18)(rng)];
    }
    case 5: std::snprintf(buf, sizeof buf, "%.1f", std::uniform_real_distribution<double>(-9999, 9999)(rng)); break;
    case 6: std::snprintf(buf, sizeof buf, "%a", std::uniform_real_distribution<double>(-100, 100)(rng)); break;
    case 7: {
      std::string longDigits(static_cast<size_t>(std::uniform_int_distribution<int>(30, 60)(rng)), '0');
      for (char& ch : longDigits) ch = static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
      // Ten digits, the point, then 20 to 50 more: beyond what a 64-bit integer or a double can
      // hold, so the conversion has to round a long text correctly.
      return sign + longDigits.substr(0, 10) + "." + longDigits.substr(10);
    }
    default: std::snprintf(buf, sizeof buf, "%g", std::uniform_real_distribution<double>(-1e4, 1e4)(rng)); break;
  }
  // A text with its own minus gets no further sign, since "+-2" is not a number to fscanf.
  return (buf[0] == '-' ? "" : sign) + std::string(buf);
}

// Each entry has at least one white-space character, so neighbouring tokens cannot run together.
std::string randomSeparator(std::mt19937& rng) {
  static const char* seps[] = {" ", " ", " ", "\n", "\r\n", "\t", "  ", "\v", "\f", " \n "};
  return seps[std::uniform_int_distribution<int>(0, 9)(rng)];
}

void compareOnText(const std::string& text, int datatype, int ncols, int nrows, unsigned seed) {
  ct::test::TempDir dir;
  const std::string path = dir / "data.txt";
  ct::test::writeFile(path, text);
  const int64_t count = int64_t{ncols} * nrows;

  std::FILE* fp = std::fopen(path.c_str(), "r");
  const PlainValues plain = ct::test::plainReadValues(fp, datatype, count);
  std::fclose(fp);

  // As the reader cuts the data by itself, and cut into small pieces read
  // by several threads, so that values straddle every piece edge; on odd
  // seeds by the parse built for any processor.
  static const size_t kThreads[] = {1, 2, 3, 8};
  const size_t smallPiece = text.size() < (size_t{1} << 16) ? 16 + seed % 113 : 1000 + seed * 7919 % 60000;
  const bool portable = seed % 2 == 1;
  for (const ct::ascii::ReadPieces how :
       {ct::ascii::ReadPieces{0, 0, portable}, ct::ascii::ReadPieces{kThreads[seed % 4], smallPiece, portable}}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << how.threads << " threads, pieces of " << how.bytes
                                    << (how.portable ? ", portable" : ""));
    std::vector<uint32_t> block(static_cast<size_t>(count) + 1, 0xDEADBEEF);
    fp = std::fopen(path.c_str(), "r");
    const ct::ascii::DataResult fast = ct::ascii::readValues(fp, block.data(), datatype, ncols, nrows, how);
    std::fclose(fp);

    ASSERT_EQ(static_cast<int>(fast.kind), static_cast<int>(plain.kind));
    ASSERT_EQ(fast.index, plain.index);
    if (fast.kind != ct::ascii::DataResult::Kind::Complete) continue;
    const size_t size = datatype == GRID_SHORT ? 2 : 4;
    for (int r = 0; r < nrows; ++r)
      for (int c = 0; c < ncols; ++c) {
        uint32_t got = 0;
        std::memcpy(&got, reinterpret_cast<const char*>(block.data()) + (size_t(c) * nrows + r) * size, size);
        uint32_t want = plain.raw[size_t(r) * ncols + c];
        if (size == 2) want &= 0xFFFF;
        ASSERT_EQ(got, want) << "row " << r << " col " << c;
      }
  }
}

TEST(AsciiValues, BlockReaderGivesWhatFscanfGivesOnRandomData) {
  for (unsigned seed = 1; seed <= kRandomGrids; ++seed) {
    std::mt19937 rng(seed);
    // Seeds 1, 2 and 3 give the datatypes 2, 3 and 1: int, float, short.
    const int datatype = 1 + static_cast<int>(seed % 3);
    const int ncols = std::uniform_int_distribution<int>(1, 60)(rng);
    const int nrows = std::uniform_int_distribution<int>(1, 40)(rng);
    const bool allowBad = seed % 4 == 0;
    // Never on the same seed as allowBad: these seeds end in 5 and are odd, while multiples of 4
    // are even. A short section is thus not mixed with deliberately bad tokens.
    const bool shortData = seed % 10 == 5;
    const int64_t count = int64_t{ncols} * nrows - (shortData ? 1 : 0);
    std::string text;
    for (int64_t i = 0; i < count; ++i) text += randomToken(rng, datatype, allowBad) + randomSeparator(rng);
    // Multiples of 3 have datatype 1, so it is the shorts that get this tail. On seed 15 one value
    // is missing too, and the reader meets the word "trailing" where it wants a number instead of
    // the end of the file.
    if (seed % 3 == 0) text += "trailing text after the last value is never read";
    compareOnText(text, datatype, ncols, nrows, seed);
  }
}

TEST(AsciiValues, LargeGridsParsedInPiecesGiveWhatFscanfGives) {
  // Large enough to be cut into pieces parsed side by side; failures fall
  // at random places, in any piece.
  for (unsigned seed = 1; seed <= kLargeGrids; ++seed) {
    std::mt19937 rng(seed);
    const int datatype = 1 + static_cast<int>(seed % 3);
    const int ncols = std::uniform_int_distribution<int>(200, 700)(rng);
    const int nrows = std::uniform_int_distribution<int>(300, 600)(rng);
    const int64_t count = int64_t{ncols} * nrows;
    // Odd seeds get one "--" at a random position; even seeds get none.
    const int64_t badAt = seed % 2 ? std::uniform_int_distribution<int64_t>(0, count - 1)(rng) : -1;
    // Seeds 2, 6, 10 and so on lack the last seven values. They are even, so a missing end and a
    // planted "--" do not meet in one text.
    const int64_t written = seed % 4 == 2 ? count - 7 : count;
    std::string text;
    for (int64_t i = 0; i < written; ++i)
      text += (i == badAt ? std::string("--") : randomToken(rng, datatype, false)) + randomSeparator(rng);
    // On seed 6 this follows a section that is seven values short, so "x" stands where the first
    // missing value should be.
    if (seed % 3 == 0) text += "x y z";
    compareOnText(text, datatype, ncols, nrows, seed);
  }
}

TEST(AsciiValues, ValuesCutByBlockEdgesAndLongerThanABlock) {
  // Pieces are 512 KiB: many values, then one of 9 MiB of digits, so that
  // values straddle piece edges and one runs through many pieces.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    std::string text;
    const int ncols = 1000, nrows = 140;
    for (int i = 0; i < ncols * nrows - 1; ++i) text += randomToken(rng, 3, false) + " ";
    // The digits stand behind the point, so the huge word is still an ordinary number, about
    // 1.3333334.
    text += "1." + std::string(9 << 20, '3') + "\n";
    compareOnText(text, 3, ncols, nrows, seed);
  }
}

TEST(AsciiValues, EverySpellingInBlocksGivesWhatFscanfGives) {
  // Each spelling the reader takes, the short ones it reads a word at a time
  // and those just beyond them, among blanks of every length so that words
  // begin and end at every place in the 64-byte steps of its scan.
  static const char* const reals[] = {
      "0", "-0", "7", "0.0333333", "-0.0235702", "1234567.", "1234567.1234567", "9999999", "12345678", ".1234567",
      "-.5", "5.", "1.12345678", "16777216", "16777217", "1677721.6", "1677721.7", "0.0000001", "0.00000001",
      "00000000", "0000000.0000000", "123.456", "+7", "1e5", "2E-3", "1e", "2e+", "0x1.8p3", "0X1F", "inf",
      "-Infinity", "nan", "NAN", "1e39", "-1e40", "1e-50", "1.4e-45", "3.4028235e38", "512345.67", "0.1"};
  // Serves both integer types. 1234567 fits an int but not a short, so with datatype 1 such a word
  // must stop both readers as out of range.
  static const char* const integers[] = {"0",     "-0",    "7",        "-12",      "32767",     "-32768",
                                         "1234567", "12345678", "-9999999", "00000000032767", "+5", "2147483647",
                                         "-2147483648", "99999999", "0000001"};
  // Words that are more than one value, or none, to "%f" / "%d".
  static const char* const odd[] = {"1.5-2", "1.5.3", "7x", "1e5e", "--1", "x", "-", ".", "32768", "-32769",
                                    "2147483648", "1.5", "0x"};
  for (unsigned seed = 1; seed <= kRandomGrids; ++seed) {
    std::mt19937 rng(seed);
    const int datatype = 1 + static_cast<int>(seed % 3);
    const bool real = datatype == GRID_FLOAT;
    const size_t kinds = real ? std::size(reals) : std::size(integers);
    const int ncols = std::uniform_int_distribution<int>(1, 40)(rng), nrows = 30;
    std::string text;
    for (int i = 0; i < ncols * nrows; ++i) {
      const size_t k = std::uniform_int_distribution<size_t>(0, kinds - 1)(rng);
      const char* word = real ? reals[k] : integers[k];
      // On seeds divisible by 5, about one word in 200 is swapped for an odd one.
      if (seed % 5 == 0 && std::uniform_int_distribution<int>(0, 199)(rng) == 0)
        word = odd[std::uniform_int_distribution<size_t>(0, std::size(odd) - 1)(rng)];
      text += word;
      // Up to 70 blanks, more than 64, so a whole step of the scan can fall into a gap between
      // words.
      const int blanks = std::uniform_int_distribution<int>(1, 70)(rng);
      static const char kBlanks[] = "      \n\t\r\v\f";  // mostly spaces
      // The array has six spaces and five other blanks; indexes 0 to 10 take these eleven and
      // leave out the terminating zero, which is not white space.
      for (int b = 0; b < blanks; ++b) text += kBlanks[std::uniform_int_distribution<int>(0, 10)(rng)];
    }
    compareOnText(text, datatype, ncols, nrows, seed);
  }
}

TEST(AsciiValues, RunsOfSingleDigitsGiveWhatFscanfGives) {
  // Direction, order and code grids: a digit after each single blank, which
  // the reader takes 32 at a time, broken now and then by a word or blanks
  // that are not such, so that runs start and stop at every place of a
  // step; rows end in "\n" or " \n". The words beyond the types and those
  // that are no number come on every third seed only.
  static const char* const words[] = {"-3", "+3", "3.", "03", "10", "0", "-0", "9", "32767", "-32768", "0.5", ".5"};
  static const char* const bad[] = {"32768", "-32769", "x", "3-", "2147483648"};
  static const char* const blanks[] = {"\t", "\r", "  ", "\r\n", "\v", "\f"};
  for (unsigned seed = 1; seed <= kRandomGrids / 5; ++seed) {
    std::mt19937 rng(seed);
    const int datatype = 1 + static_cast<int>(seed % 3);
    const int ncols = std::uniform_int_distribution<int>(1, 400)(rng);
    const int nrows = std::uniform_int_distribution<int>(1, 200)(rng);
    // One break in about rarity values: long runs on some seeds, short on others.
    const int rarity = seed % 4 == 0 ? 2000 : seed % 4 == 1 ? 200 : 20;
    std::uniform_int_distribution<int> breakAt(0, rarity - 1), digit(0, 9);
    std::string text;
    for (int r = 0; r < nrows; ++r)
      for (int c = 0; c < ncols; ++c) {
        if (breakAt(rng) == 0 && seed % 3 == 0 && digit(rng) == 0)
          text += bad[std::uniform_int_distribution<size_t>(0, std::size(bad) - 1)(rng)];
        else if (breakAt(rng) == 0)
          text += words[std::uniform_int_distribution<size_t>(0, std::size(words) - 1)(rng)];
        else
          text += static_cast<char>('0' + digit(rng));
        if (breakAt(rng) == 0)
          text += blanks[std::uniform_int_distribution<size_t>(0, std::size(blanks) - 1)(rng)];
        else
          text += c + 1 < ncols ? " " : seed % 2 ? "\n" : " \n";
      }
    compareOnText(text, datatype, ncols, nrows, seed);
  }
}

TEST(AsciiValues, ShortDecimalsRoundAsFscanfRoundsThem) {
  // Up to 2^24 as digits with a point anywhere in the last 7 places, the
  // decimals converted without a division, and the digits right beside 2^24.
  std::mt19937 rng(11);
  std::string text;
  const int ncols = 1000, nrows = 200;
  for (int i = 0; i < ncols * nrows; ++i) {
    // Every tenth number walks across the limit: i / 10 % 11 runs from 0 to 10, which gives
    // 16777211 to 16777221, that is 2^24 - 5 to 2^24 + 5.
    const uint32_t w = i % 10 == 0 ? (uint32_t{1} << 24) - 5 + static_cast<uint32_t>(i / 10 % 11)
                                   : std::uniform_int_distribution<uint32_t>(0, uint32_t{1} << 24)(rng);
    std::string digits = std::to_string(w);
    const size_t fraction = std::uniform_int_distribution<size_t>(0, 7)(rng);
    // Pads with zeros so that a digit remains before the point. 42 with fraction 5 gets 5 - 2 + 1
    // = 4 zeros, "000042", and becomes 0.00042.
    if (digits.size() <= fraction) digits = std::string(fraction - digits.size() + 1, '0') + digits;
    const size_t point = digits.size() - fraction;
    if (fraction) digits = digits.substr(0, point) + "." + digits.substr(point);
    text += (i % 3 == 0 ? "-" : "") + digits + " ";
  }
  compareOnText(text, GRID_FLOAT, ncols, nrows, 11);
}

TEST(AsciiValues, AStreamThatIsNoFileIsReadAsAFileIs) {
  // A stream without a file under it (here one in memory) cannot be read
  // in pieces side by side: it is read whole first, with the same result.
  std::string text = "1 -2.5\n3.25 ";
  for (int i = 0; i < 5000; ++i) text += "0.0333333 0 ";
  text += "x";
  struct Case {
    int ncols, nrows;
    ct::ascii::DataResult::Kind kind;
    int64_t index;
  } cases[] = {
      {5003, 2, ct::ascii::DataResult::Kind::Unreadable, 10003},
      {10003, 1, ct::ascii::DataResult::Kind::Surplus, 10003},
  };
  for (const Case& c : cases) {
    std::vector<float> block(static_cast<size_t>(c.ncols) * c.nrows);
    std::FILE* fp = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(fp, nullptr);
    const ct::ascii::DataResult r = ct::ascii::readValues(fp, block.data(), GRID_FLOAT, c.ncols, c.nrows, {3, 100});
    std::fclose(fp);
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.ncols;
    EXPECT_EQ(r.index, c.index) << c.ncols;
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[static_cast<size_t>(c.nrows)], -2.5f);
    EXPECT_EQ(block[2 * static_cast<size_t>(c.nrows)], 3.25f);
    EXPECT_EQ(block[3 * static_cast<size_t>(c.nrows)], 0.0333333f);
    EXPECT_EQ(block[4 * static_cast<size_t>(c.nrows)], 0.0f);
  }
}

// gridread on ASCII files.
using Read = ct::test::GridRead;
using ct::test::readGrid;

TEST(AsciiGridRead, CornerAndCentreHeadersGiveTheSameBox) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "corner", "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\n1 2 3\n4 5 6\n");
  // The centre of the lower-left cell lies half a cell inside the corner: 105 - 10 / 2 = 100 and
  // 205 - 10 / 2 = 200. Capitals, another key order and the values on one line must make no
  // difference.
  ct::test::writeFile(dir / "centre",
                      "NROWS 2\nXLLCENTER 105\nYLLCENTER 205\nCELLSIZE 10\nNCOLS 3\nNODATA_value -9\n1 2 3 4 5 6");
  for (const char* name : {"corner", "centre"}) {
    const Read r = readGrid(dir / name, GRID_INT);
    ASSERT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.output, "");
    SCOPED_TRACE(name);
    ct::test::expectGeometry(r, {GRID_ASCII, 3, 2, 10, {100, 200, 130, 220}});
    const int want[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<int*>(r.matrix.get()[c])[row], want[row][c]);
    // Column-major block with the row running fastest.
    EXPECT_EQ(static_cast<int*>(r.matrix.get()[0])[3], 5);
  }
  const Read corner = readGrid(dir / "corner", GRID_INT), centre = readGrid(dir / "centre", GRID_INT);
  // Without a NODATA_value line the reader must leave nodata as it was before the call; it does
  // not fall back to a default.
  EXPECT_EQ(corner.nodata, -12345.0f);  // no line, not set
  EXPECT_EQ(centre.nodata, -9.0f);
}

TEST(AsciiGridRead, HeaderNumbersAreDoubles) {
  // Through a 32-bit float 512345.67 would be 512345.65625 and 4512345.37
  // would be 4512345.5, half of the 0.25 cell off.
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "g", "ncols 1\nnrows 1\nxllcorner 512345.67\nyllcorner 4512345.37\ncellsize 0.25\n7\n");
  const Read r = readGrid(dir / "g", GRID_FLOAT);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_DOUBLE_EQ(r.bndbox[0], 512345.67);
  EXPECT_DOUBLE_EQ(r.bndbox[1], 4512345.37);
  EXPECT_DOUBLE_EQ(r.bndbox[2], 512345.67 + 0.25);
  EXPECT_DOUBLE_EQ(r.bndbox[3], 4512345.37 + 0.25);
  EXPECT_EQ(r.cellsize, 0.25);
  // 0.25 is a power of two and the same number as float and double, so the comparison can be
  // exact.
  EXPECT_EQ(r.dx, 0.25f);
  EXPECT_EQ(r.dy, 0.25f);

  // A cell size that is no double-exact float: dx and dy are its float.
  ct::test::writeFile(dir / "c", "ncols 1\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 0.1\n7\n");
  const Read c = readGrid(dir / "c", GRID_FLOAT);
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(c.cellsize, 0.1);
  EXPECT_EQ(c.dx, 0.1f);
  // The centre is at 0, so the box runs from -0.05 to -0.05 + 0.1 = 0.05.
  EXPECT_DOUBLE_EQ(c.bndbox[2], 0.05);
}

TEST(AsciiGridRead, NodataIsTheFloatACellOfTheSameSpellingHolds) {
  // The no-data value marks cells read as floats, so it is rounded as they
  // are. 1.0000000596046448 lies just above 1 + 2^-24, halfway between the
  // floats 1 and 1 + 2^-23: as a float it is 1 + 2^-23, while its double is
  // that halfway point exactly, which rounds to the even float 1.
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "g", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                 "NODATA_value 1.0000000596046448\n1.0000000596046448 2\n");
  const Read r = readGrid(dir / "g", GRID_FLOAT);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.nodata, 1.00000011920928955078125f);
  // Missing cells are found by comparing with nodata. A marker rounded by way of double would be
  // 1, and this cell would no longer match it.
  EXPECT_EQ(static_cast<float*>(r.matrix.get()[0])[0], r.nodata);
}

TEST(AsciiGridRead, SizesMustBeWholeNumbers) {
  // A whole number written as a real is the number; a fraction is refused
  // (the data are the two values of a 2 x 1 grid).
  struct Case {
    const char *ncols, *nrows;
    const char* refused;  // the keyword named, or null when read
  } cases[] = {
      {"2.0", "1", nullptr},   {"2", "1.000", nullptr},    {"2e0", "1", nullptr}, {"0.2e1", "1", nullptr},
      {"4.9", "1", "ncols"},   {"2", "1.5", "nrows"},      {"2.0000001", "1", "ncols"},
      {"2", "nan", "nrows"},   {"inf", "1", "ncols"},      {"2147483648.0", "1", "ncols"},
  };
  // The value counts, not the spelling, so "0.2e1" is a good 2. 2147483648.0 is whole as well, but
  // one more than a 32-bit integer holds, and is refused like a fraction.
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    const std::string path = dir / "g.asc";
    ct::test::writeFile(path, std::string("ncols ") + c.ncols + "\nnrows " + c.nrows +
                                  "\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
    const Read r = readGrid(path, GRID_INT);
    SCOPED_TRACE(std::string(c.ncols) + " x " + c.nrows);
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.matrix, nullptr);
      EXPECT_EQ(r.output,
                std::string("\nERROR: Bad ") + c.refused + " value in the header of input file (" + path + ").\n\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.ncols, 2);
    EXPECT_EQ(r.nrows, 1);
    // The second value has to land in the second column, which shows that the spelling really gave
    // 2 columns.
    EXPECT_EQ(static_cast<int*>(r.matrix.get()[1])[0], 2);
  }
}

TEST(AsciiGridRead, OtherSpellingsAreIgnoredButCountAsHeaderLines) {
  ct::test::TempDir dir;
  // "Ncols 9" is not a listed spelling; "ncols 2.0" is 2; a later line
  // overrides an earlier one; "projection" has no number at all.
  ct::test::writeFile(dir / "g",
                      "nrows 5\nNcols 9\nncols 2.0\nprojection\nxllcorner 0\nyllcorner 0\ncellsize 1\nnrows 1\n"
                      "  8 9\n");
  const Read r = readGrid(dir / "g", GRID_SHORT);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.ncols, 2);
  // Had the first nrows of 5 been kept, the header would ask for 2 x 5 = 10 values and the two in
  // the file would be too few.
  EXPECT_EQ(r.nrows, 1);
  EXPECT_EQ(static_cast<int16_t*>(r.matrix.get()[0])[0], 8);
  EXPECT_EQ(static_cast<int16_t*>(r.matrix.get()[1])[0], 9);
}

TEST(AsciiGridRead, HeaderEndsAtTheFirstLineNotStartingWithALetter) {
  // Each first data line begins with something other than a letter, or
  // with a number spelt in letters; with ncols 2 and nrows 1 the file's
  // values are the first word and 2.
  for (const char* data : {"1 2\n", "-1 2\n", "+1 2\n", ".5 2\n", " 1 2\n", "\n1 2\n", "nan 2\n", "NaN\t2\n",
                           "inf 2\n", "INF 2", "Infinity 2\n", "infinity\n2\n"}) {
    ct::test::TempDir dir;
    ct::test::writeFile(dir / "g", std::string("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n") + data);
    const Read r = readGrid(dir / "g", GRID_FLOAT);
    // A header that swallowed the line "nan 2" would leave no values at all, and the read would
    // fail here.
    ASSERT_EQ(r.status, 0) << data << r.output;
    EXPECT_EQ(static_cast<float*>(r.matrix.get()[1])[0], 2.0f) << data;
    const float first = static_cast<float*>(r.matrix.get()[0])[0];
    // A NaN equals nothing, itself included, so it needs isnan where infinity can be compared
    // directly.
    if (data[0] == 'n' || data[0] == 'N') {
      EXPECT_TRUE(std::isnan(first)) << data;
    }
    if (data[0] == 'i' || data[0] == 'I') {
      EXPECT_EQ(first, std::numeric_limits<float>::infinity()) << data;
    }
  }
}

TEST(AsciiGridRead, WordsThatAreNotWholeNumbersStayHeaderLines) {
  // "nancy" and "info" begin like numbers but are words: ignored header
  // lines, so the data are the two values after them.
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "g", "ncols 2\nnrows 1\nnancy 1\ninfo 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n3 4\n");
  const Read r = readGrid(dir / "g", GRID_INT);
  // Both words stand before the corner and cell size lines. Ending the header at either would
  // leave those keys unread and make the read fail.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(static_cast<int*>(r.matrix.get()[0])[0], 3);
  EXPECT_EQ(static_cast<int*>(r.matrix.get()[1])[0], 4);
}

TEST(AsciiGridRead, BlanksAfterTheLastValueAreFine) {
  const std::string header = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  for (const char* tail : {"", "\n", "  \n\n", "\r\n", "\t \v\f\n"}) {
    ct::test::TempDir dir;
    // The tail follows the 4 directly. With the empty tail the file ends right behind that digit,
    // which must still count as a complete value.
    ct::test::writeFile(dir / "g", header + "1 2\n3 4" + tail);
    const Read r = readGrid(dir / "g", GRID_SHORT);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(static_cast<int16_t*>(r.matrix.get()[1])[1], 4);
  }
}

TEST(AsciiGridRead, SurplusFarBehindTheLastValueIsFound) {
  // More than a block (8 MiB) of blanks after the one value, then maybe
  // another value: the tail is read on to the end.
  for (const bool surplus : {false, true}) {
    ct::test::TempDir dir;
    const std::string path = dir / "g.asc";
    ct::test::writeFile(path, "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n7" +
                                  std::string(9 << 20, ' ') + (surplus ? "8\n" : "\n"));
    const Read r = readGrid(path, GRID_FLOAT);
    if (surplus) {
      EXPECT_EQ(r.status, 1);
      // The one value asked for was read correctly, yet no matrix is handed out when more values
      // follow.
      EXPECT_EQ(r.matrix, nullptr);
      EXPECT_EQ(r.output, "\nERROR: Input file (" + path + ") holds more than its header's 1 x 1 = 1 values.\n\n");
    } else {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(static_cast<float*>(r.matrix.get()[0])[0], 7.0f);
    }
  }
}

TEST(AsciiGridRead, UnusableFilesAreRefusedNamingTheFile) {
  const std::string header = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  struct Case {
    std::string text;
    int datatype;
    // The byte counts in these texts come from 2 * n - 1, one character for a value and one
    // separator between two: 7 for 4 values, and 3999999999 for 2000000000, which is too large for
    // a signed 32-bit integer.
    std::string message;  // with the file name for %s
  } cases[] = {
      {"nrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3, "\nERROR: No ncols in the header of input file (%s).\n\n"},
      {"ncols 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3, "\nERROR: No nrows in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: No xllcenter or xllcorner in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: No yllcenter or yllcorner in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2 3 4\n", 3, "\nERROR: No cellsize in the header of input file (%s).\n\n"},
      {"ncols two\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad ncols value in the header of input file (%s).\n\n"},
      {"ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad ncols value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows -2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad nrows value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 3e9\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad nrows value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\nCELLSIZE 0\n1 2 3 4\n", 3,
       "\nERROR: Bad CELLSIZE value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad xllcorner value in the header of input file (%s).\n\n"},
      {"ncols 2.5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad ncols value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 4.9\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", 3,
       "\nERROR: Bad nrows value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1e-50\n1 2 3 4\n", 3,
       "\nERROR: Bad cellsize value in the header of input file (%s).\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1e39\n1 2 3 4\n", 3,
       "\nERROR: Bad cellsize value in the header of input file (%s).\n\n"},
      // Four values need at least 7 bytes ("1 2 3 4"); the blanks make up
      // the bytes of the short section.
      {header + "1 2 3  ", 3, "\nERROR: Input file (%s) ends after 3 of 4 values.\n\n"},
      {header + "       ", 3, "\nERROR: Input file (%s) ends after 0 of 4 values.\n\n"},
      {header + "1 2 3", 3,
       "\nERROR: Input file (%s) is too short for its header's 2 x 2 = 4 values: 5 bytes after the header, "
       "at least 7 needed.\n\n"},
      {"ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1", 3,
       "\nERROR: Input file (%s) is too short for its header's 2 x 2 = 4 values: 0 bytes after the header, "
       "at least 7 needed.\n\n"},
      // 200 bytes in all, refused before 8 GB are allocated.
      {"ncols 2000000000\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + std::string(139, '1') + "\n", 3,
       "\nERROR: Input file (%s) is too short for its header's 2000000000 x 1 = 2000000000 values: 140 bytes after "
       "the header, at least 3999999999 needed.\n\n"},
      {header + "1 2 3 4 5", 3, "\nERROR: Input file (%s) holds more than its header's 2 x 2 = 4 values.\n\n"},
      {header + "1 2\n3 4\n\n5\n", 1, "\nERROR: Input file (%s) holds more than its header's 2 x 2 = 4 values.\n\n"},
      {header + "1 2 3 4 x", 2, "\nERROR: Input file (%s) holds more than its header's 2 x 2 = 4 values.\n\n"},
      {header + "1 2 3 4\n\x1a", 2, "\nERROR: Input file (%s) holds more than its header's 2 x 2 = 4 values.\n\n"},
      {header + "1 2 x 4", 3, "\nERROR: Cannot read the value of row 1, column 0 of input file (%s).\n\n"},
      {header + "1.5 2.5 3 4", 2, "\nERROR: Cannot read the value of row 0, column 1 of input file (%s).\n\n"},
      {header + "1 2 3 40000", 1,
       "\nERROR: Value of row 1, column 1 of input file (%s) does not fit a 16-bit integer.\n\n"},
      {header + "1 -2147483649 3 4", 2,
       "\nERROR: Value of row 0, column 1 of input file (%s) does not fit a 32-bit integer.\n\n"},
  };
  // The cell sizes 1e-50 and 1e39 are valid doubles, but as floats, the type of dx and dy, they
  // would be 0 and infinity. Both are therefore refused along with a plain 0.
  for (const Case& c : cases) {
    ct::test::TempDir dir;
    const std::string path = dir / "bad.asc";
    ct::test::writeFile(path, c.text);
    const Read r = readGrid(path, c.datatype);
    EXPECT_EQ(r.status, 1) << c.text;
    // A refused file hands out no matrix, even when the failure comes after some of its values
    // have been read.
    EXPECT_EQ(r.matrix.get(), nullptr) << c.text;
    EXPECT_EQ(r.filetype, GRID_ASCII);
    std::string want = c.message;
    // Each message holds "%s" once. One without it would make replace throw, because find then
    // returns npos.
    want.replace(want.find("%s"), 2, path);
    // Rows and columns in the messages count from 0. In "1 2 x 4" the x is value 2 of a grid 2
    // wide: row 2 / 2 = 1, column 2 % 2 = 0. Read as integers, "1.5 2.5 3 4" gives 1 and then
    // fails on ".5", which is row 0, column 1.
    EXPECT_EQ(r.output, want) << c.text;
  }
}

TEST(AsciiGridRead, MissingFileAndUnknownDatatype) {
  ct::test::TempDir dir;
  const Read missing = readGrid(dir / "none.asc", GRID_FLOAT);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.filetype, GRID_ASCII);
  EXPECT_EQ(missing.output, "\nERROR: Cannot open input file (" + (dir / "none.asc") + ").\n\n");

  ct::test::writeFile(dir / "g", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
  const Read unknown = readGrid(dir / "g", 7);
  // An unknown datatype prints its error yet returns 0 with the header's values filled in. Status
  // alone does not promise a matrix; a caller has to look at the pointer too.
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.matrix.get(), nullptr);
  EXPECT_EQ(unknown.output, "\nERROR: unknown datatype (7).\n\n");
  EXPECT_EQ(unknown.ncols, 1);
}

TEST(AsciiGridRead, RealDems) {
  // Sizes, cell sizes and value ranges as the data folder's notes give them.
  struct Case {
    const char* file;
    int datatype, ncols, nrows;
    double cellsize;
    bool hasNodata;
    float nodata, lo, hi;
    int missing;
  } cases[] = {
      {"jacksboro_geo.asc", GRID_SHORT, 403, 344, 0.000833333, false, 0, 236, 1076, 0},
      {"jacksboro_utm16n_75m.asc", GRID_FLOAT, 385, 409, 75, true, -9999, 242.299f, 1072.23f, 0},
      {"lux_elev_geo.asc", GRID_INT, 95, 90, 0.00833333, true, -32768, 141, 547, 3942},
  };
  for (const Case& c : cases) {
    // The real DEMs sit in the shared data folder beside the checkout.
    const std::string path = ct::test::sourceDir() + "/../shared/data/dem/" + c.file;
    // GTEST_SKIP returns from the test, so at the first absent file the remaining rows of the
    // table are not run either.
    if (!ct::test::fileExists(path)) GTEST_SKIP() << "no " << path;
    const Read r = readGrid(path, c.datatype);
    ASSERT_EQ(r.status, 0) << c.file << r.output;
    EXPECT_EQ(r.ncols, c.ncols);
    EXPECT_EQ(r.nrows, c.nrows);
    // The sizes in the table are rounded decimals, so the tolerance is relative, one millionth of
    // the cell size.
    EXPECT_NEAR(r.cellsize, c.cellsize, c.cellsize * 1e-6);
    if (c.hasNodata) {
      EXPECT_EQ(r.nodata, c.nodata) << c.file;
    }
    // Start values far outside the expected elevations, so that the first cell counted replaces
    // both.
    float lo = 1e30f, hi = -1e30f;
    int missing = 0;
    for (int col = 0; col < r.ncols; ++col)
      for (int row = 0; row < r.nrows; ++row) {
        // The cast has to follow the datatype that was read. Going through float loses nothing
        // here, as the expected elevations and the marker -32768 are far below 2^24.
        const float v = c.datatype == GRID_SHORT ? static_cast<int16_t*>(r.matrix.get()[col])[row]
                        : c.datatype == GRID_INT ? static_cast<float>(static_cast<int32_t*>(r.matrix.get()[col])[row])
                                                 : static_cast<float*>(r.matrix.get()[col])[row];
        // Missing cells are counted and kept out of the range; otherwise -32768 would become the
        // lowest value of the third grid instead of 141.
        if (c.hasNodata && v == c.nodata) {
          ++missing;
          continue;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    EXPECT_EQ(missing, c.missing) << c.file;
    EXPECT_EQ(lo, c.lo) << c.file;
    EXPECT_EQ(hi, c.hi) << c.file;
  }
}

}  // namespace
