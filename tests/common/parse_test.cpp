/*
 * Pins down how text becomes numbers, names and yes/no answers, and what is said when it cannot.
 * Numbers are read in two forms: the leading form takes a number from the front of the text, the
 * whole form wants nothing else in it. A plain failure is a false return that leaves the target
 * alone, while some conditions throw ct::Fatal; stopText turns such a throw into its message so
 * that it can be compared like any other string.
 */
#include "common/parse.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "common/fatal.h"
#include "grid/grid.h"

namespace {

using ct::NumberForm;

// Gives "no stop" when f returns normally, so one comparison can check either outcome. An
// exception other than ct::Fatal passes through and fails the test.
std::string stopText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ct::Fatal& stop) {
    return stop.what();
  }
  return "no stop";
}

TEST(Parse, IntegersInBothForms) {
  struct Case {
    const char* text;
    bool leading;  // converts in the leading form, to value
    bool whole;    // converts as a whole token, to value (else the value is not looked at)
    int32_t value;
  } cases[] = {
      {"12", true, true, 12},
      {"+7", true, true, 7},
      {"-4", true, true, -4},
      {"12abc", true, false, 12},
      {" \t12", true, false, 12},
      {"2147483647", true, true, 2147483647},
      {"-2147483648", true, true, -2147483647 - 1},
      {"abc", false, false, 0},
      {"", false, false, 0},
      {"- 3", false, false, 0},
      {"+-1", false, false, 0},
      {"1.5", true, false, 1},
  };
  for (const Case& c : cases) {
    // No row has the value -99, so finding it afterwards shows that a failed conversion wrote
    // nothing.
    int32_t lead = -99, whole = -99;
    EXPECT_EQ(ct::parseInt(c.text, lead, NumberForm::Leading), c.leading) << c.text;
    EXPECT_EQ(ct::parseInt(c.text, whole, NumberForm::Whole), c.whole) << c.text;
    EXPECT_EQ(lead, c.leading ? c.value : -99) << c.text;
    if (c.whole) {
      EXPECT_EQ(whole, c.value) << c.text;
    }
  }
}

TEST(Parse, IntegerBeyond32BitsStopsOnlyInTheLeadingForm) {
  // The first two lie one step outside the 32-bit range; the last does not fit in 64 bits either.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"}) {
    int32_t v = 5;
    EXPECT_FALSE(ct::parseInt(text, v, NumberForm::Whole)) << text;
    EXPECT_EQ(v, 5);
    EXPECT_EQ(stopText([&] { ct::parseInt(text, v, NumberForm::Leading); }),
              std::string("Number out of range for a 32-bit integer: ") + text);
  }
}

TEST(Parse, RealsInBothForms) {
  struct Case {
    const char* text;
    bool leading, whole;
    float value;
  } cases[] = {
      {"5e5", true, true, 500000.0f},  {"2.5e3x", true, false, 2500.0f}, {" +1.5", true, false, 1.5f},
      {"-0.25", true, true, -0.25f},   {"+2", true, true, 2.0f},          {"1e-50", true, true, 0.0f},
      {"x", false, false, 0},          {"+-1", false, false, 0},          {"", false, false, 0},
  };
  for (const Case& c : cases) {
    float lead = -99, whole = -99;
    EXPECT_EQ(ct::parseReal(c.text, lead, NumberForm::Leading), c.leading) << c.text;
    EXPECT_EQ(ct::parseReal(c.text, whole, NumberForm::Whole), c.whole) << c.text;
    EXPECT_EQ(lead, c.leading ? c.value : -99) << c.text;
    // Here the whole form is also held to leaving its target untouched on failure. A value too
    // small for a float is no failure: 1e-50 converts to 0 in both forms.
    EXPECT_EQ(whole, c.whole ? c.value : -99) << c.text;
  }
  // A hexadecimal token is read whole; the leading form stops at the 'x'.
  float v = 0;
  EXPECT_TRUE(ct::parseReal("-0x1p3", v, NumberForm::Whole));
  EXPECT_EQ(v, -8.0f);
  EXPECT_TRUE(ct::parseReal("-0x1p3", v, NumberForm::Leading));
  // The leading form takes "-0" from the front, and the resulting negative zero compares equal to
  // 0.0f.
  EXPECT_EQ(v, 0.0f);
  // 1e39 is above the largest float, about 3.4e38. The whole form returns false for it, and the
  // leading form stops.
  EXPECT_FALSE(ct::parseReal("1e39", v, NumberForm::Whole));
  EXPECT_EQ(stopText([&] { ct::parseReal("1e39", v, NumberForm::Leading); }),
            "Number out of range for a 32-bit real: 1e39");
}

TEST(Parse, IntegerFromAStreamLeavesTheRest) {
  std::istringstream in("  2abc -3\nx");
  int32_t v = 0;
  ASSERT_TRUE(ct::readInt(in, v));
  EXPECT_EQ(v, 2);
  std::string rest;
  in >> rest;
  // Reading the 2 must not consume the letters that touch it, or the next reader would lose part
  // of its word.
  EXPECT_EQ(rest, "abc");
  ASSERT_TRUE(ct::readInt(in, v));
  EXPECT_EQ(v, -3);
  EXPECT_FALSE(ct::readInt(in, v));
  // The x is no integer, so the read fails and v keeps the -3 from before.
  EXPECT_EQ(v, -3);
}

TEST(Parse, ShownText) {
  EXPECT_EQ(ct::shown("abc"), "abc");
  // The b is added separately because "\x7fb" in one literal would be read as a single longer hex
  // escape. The three control characters become one question mark each.
  EXPECT_EQ(ct::shown(std::string("a\x01\n\x7f") + "b"), "a???b");
  EXPECT_EQ(ct::shown(std::string(40, 'x')), std::string(40, 'x'));
  // The limit is 40 characters: 40 are shown in full, while 41 are cut to 40 with dots after them.
  EXPECT_EQ(ct::shown(std::string(41, 'x')), std::string(40, 'x') + "...");
}

TEST(Parse, AnswersWordedByTheProgram) {
  // The {} in the wording is replaced by the name of the thing asked for. The flag decides whether
  // answerName refuses names longer than 4095 characters.
  const ct::AnswerStyle checked{"No answer for the {}: end of input", true};
  const ct::AnswerStyle unchecked{"Error no {} given: input ended", false};
  std::istringstream in(" first\n\nsecond");
  EXPECT_EQ(ct::answerWord(in, checked, "one"), "first");
  EXPECT_EQ(ct::answerName(in, checked, "two"), "second");
  EXPECT_EQ(stopText([&] { ct::answerWord(in, checked, "link file name"); }),
            "No answer for the link file name: end of input");
  EXPECT_EQ(stopText([&] { ct::answerName(in, unchecked, "raw table name"); }),
            "Error no raw table name given: input ended");

  const std::string longName(4096, 'n');
  // Two copies, so that the unchecked call still finds a name after the checked one has refused
  // the first.
  std::istringstream longIn(longName + " " + longName);
  EXPECT_EQ(stopText([&] { ct::answerName(longIn, checked, "name"); }),
            "File name too long (4096 characters, at most 4095): " + std::string(40, 'n') + "...");
  EXPECT_EQ(ct::answerName(longIn, unchecked, "name"), longName);
  EXPECT_EQ(stopText([&] { ct::checkNameLength(std::string(4095, 'n')); }), "no stop");
  // A derived name that would not fit is told the same way.
  EXPECT_EQ(stopText([&] { ct::nameAdd(std::string(4093, 'p'), "tree"); }),
            "File name too long (4097 characters, at most 4095): " + std::string(40, 'p') + "...");
}

TEST(Parse, YesAnswers) {
  // The first character alone decides: "yonder" passes, and " y" fails because of its leading
  // blank.
  for (const char* a : {"y", "Y", "yes", "Yes", "yonder"}) EXPECT_TRUE(ct::isYes(a)) << a;
  for (const char* a : {"", "n", "N", "no", "okay", " y"}) EXPECT_FALSE(ct::isYes(a)) << a;
}

}  // namespace
