/*
 * Checks the text that the field writers put into a string, comparing whole strings so that
 * padding, signs and stars count as much as the digits. The table test sends its rows through one
 * formatter, which picks the writer by the row's letter and starts from an empty string. Two more
 * tests cover non-finite numbers and floats that must survive being written and read again.
 */
#include "common/fields.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  char kind;
  double value;
  int w, d;
  const char* expected;
};

std::string format(const Case& c) {
  std::string s;
  if (c.kind == 'I') ct::putI(s, static_cast<int64_t>(c.value), c.w);
  if (c.kind == 'F') ct::putF(s, c.value, c.w, c.d);
  if (c.kind == 'E') ct::putE(s, c.value, c.w, c.d);
  return s;
}

TEST(Fields, TableOfCases) {
  const Case cases[] = {
      {'I', 0, 5, 0, "    0"},
      {'I', -12, 6, 0, "   -12"},
      {'I', 123456, 5, 0, "*****"},
      {'I', -1, 10, 0, "        -1"},
      {'F', 7.00003f, 12, 5, "     7.00003"},
      {'F', 0.5, 9, 2, "     0.50"},
      {'F', -0.25, 9, 2, "    -0.25"},
      {'F', 1234567.0, 9, 2, "*********"},
      {'F', 0.125, 9, 2, "     0.12"},  // exact tie goes to even
      {'F', 0.375, 9, 2, "     0.38"},
      {'E', 12345.6, 12, 5, " 0.12346E+05"},
      {'E', 1000000, 12, 4, "  0.1000E+07"},
      {'E', 0, 12, 5, " 0.00000E+00"},
      {'E', -12.5, 14, 7, "-0.1250000E+02"},
      {'E', 523456.7f, 14, 7, " 0.5234567E+06"},
      {'E', 0.024f, 14, 7, " 0.2400000E-01"},
      {'E', 0, 14, 7, " 0.0000000E+00"},
      {'E', 9.99996, 12, 4, "  0.1000E+02"},  // rounding carries into the exponent
      {'E', 523456.75f, 14, 7, " 0.5234568E+06"},  // tie: 5234567|5 goes to even 8
      {'E', 523457.25f, 14, 7, " 0.5234572E+06"},  // tie: 5234572|5 stays at even 2
      {'E', 123.4567, 15, 6, "   0.123457E+03"},
      {'E', -1e-5, 9, 2, "-0.10E-04"},
      {'E', -1e-5, 8, 2, "********"},
      {'E', 1e120, 12, 4, "  0.1000+121"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c), c.expected) << c.kind << " " << c.value;
}

TEST(Fields, SpecialValuesKeepTheWidth) {
  std::string s;
  ct::putE(s, std::numeric_limits<double>::quiet_NaN(), 12, 5);
  EXPECT_EQ(s, "         NaN");
  s.clear();
  ct::putF(s, -std::numeric_limits<double>::infinity(), 9, 2);
  EXPECT_EQ(s, "-Infinity");
}

TEST(Fields, ShortestReadsBackExactly) {
  // The extremes stay within float's normal range, so std::stof converts them instead of throwing.
  for (float v : {0.1f, 512345.65625f, 1e-30f, 3.4e38f, -7.25f}) {
    std::string s;
    ct::putShortest(s, v);
    EXPECT_EQ(std::stof(s), v) << s;
  }
}

}  // namespace
