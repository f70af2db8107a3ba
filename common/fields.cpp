/*
 * Turns numbers into text with std::to_chars, which ignores the locale, and appends it to the
 * caller's string. The fixed-width writers build the text in a local buffer and hand it to
 * putAligned, which pads it on the left or fills the field with asterisks. The two for reals first
 * let putSpecial take the values that have no digits.
 */
#include "common/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ct {
namespace {

// w must not be negative, since the cast to size_t would make it huge. Text of exactly w
// characters fits, with no blank before it.
void putAligned(std::string& out, const char* text, size_t len, int w) {
  if (len > static_cast<size_t>(w)) {
    out.append(static_cast<size_t>(w), '*');
    return;
  }
  out.append(static_cast<size_t>(w) - len, ' ');
  out.append(text, len);
}

// Not-a-number and infinities are written as words, as Fortran run-times do.
bool putSpecial(std::string& out, double value, int w) {
  if (std::isnan(value)) {
    putAligned(out, "NaN", 3, w);
    return true;
  }
  if (std::isinf(value)) {
    const bool neg = value < 0;
    // The long word is used only where it fits: minus infinity is "-Infinity" from width 9, "
    // -Inf" at width 5 and "***" at width 3.
    const char* word = neg ? (w >= 9 ? "-Infinity" : "-Inf") : (w >= 8 ? "Infinity" : "Inf");
    putAligned(out, word, std::strlen(word), w);
    return true;
  }
  return false;
}

}  // namespace

void putI(std::string& out, int64_t value, int w) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  putAligned(out, buf, static_cast<size_t>(res.ptr - buf), w);
}

void putF(std::string& out, double value, int w, int d) {
  if (putSpecial(out, value, w)) return;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, d);
  // A large double has up to 309 digits before the point, so with many decimals the text can
  // outgrow buf.
  if (res.ec != std::errc()) {
    out.append(static_cast<size_t>(w), '*');
    return;
  }
  putAligned(out, buf, static_cast<size_t>(res.ptr - buf), w);
}

void putE(std::string& out, double value, int w, int d) {
  if (putSpecial(out, value, w)) return;
  char text[64];
  size_t len = 0;
  // Negative zero is written without its sign.
  const bool neg = std::signbit(value) && value != 0;
  if (neg) text[len++] = '-';
  text[len++] = '0';
  text[len++] = '.';
  int exponent = 0;
  if (value == 0) {
    std::memset(text + len, '0', static_cast<size_t>(d));
    len += static_cast<size_t>(d);
  } else {
    // d.ddd...e±x from the exact binary value, ties to even; the carry of a
    // rounding such as 9.99996 -> 1.000e+01 is already in the exponent.
    char sci[64];
    // The field starts with "0.", so the digit before the point counts as one of the d digits and
    // the exponent rises by one: 1500 with d = 3 gives "1.50e+03", then "0.150E+04".
    auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, d - 1);
    const char* p = sci;
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(res.ptr - sci)));
    for (; p < e; ++p)
      if (*p != '.') text[len++] = *p;
    // from_chars accepts '-' but not '+', so a plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);
    exponent += 1;
  }
  const int mag = exponent < 0 ? -exponent : exponent;
  if (mag <= 99) {
    text[len++] = 'E';
  } else if (mag > 999) {
    out.append(static_cast<size_t>(w), '*');
    return;
  }
  // Fortran drops the letter to make room for a three-digit exponent.
  text[len++] = exponent < 0 ? '-' : '+';
  // 1e-120 with d = 3 has the exponent -119 here and becomes "0.100-119".
  if (mag > 99) text[len++] = static_cast<char>('0' + mag / 100);
  text[len++] = static_cast<char>('0' + mag / 10 % 10);
  text[len++] = static_cast<char>('0' + mag % 10);
  putAligned(out, text, len, w);
}

void putShortest(std::string& out, float value) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

}  // namespace ct
