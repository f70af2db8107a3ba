/*
 * Turns text into 32-bit numbers, cleans text for error messages and reads typed answers from a
 * stream. The parsers taking a string view come in two forms: one takes the number at the start
 * and ignores the rest, the other accepts a token only if all of it is the number. Integers read
 * digit by digit share one capped accumulator and one range check. Answers are read a word at a
 * time under a fixed length limit, and a word that never comes or runs too long ends in a Fatal.
 */
#include "common/parse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <locale>

#include "common/fatal.h"

namespace ct {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Takes an int so that the end-of-file value of peek() can be tested directly; it is simply no
// digit.
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Past 2^31 the digits cannot be a 32-bit value; accumulating stops
// growing there so that no digit string can overflow.
void addDigit(int64_t& magnitude, int c) {
  // The cap stays above every 32-bit magnitude, so a capped number still fails the range check:
  // 4294967296 followed by a 9 gives 42949672969, which fits int64_t and is cut back to
  // 4294967296.
  magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t{1} << 32);
}

// "%d" would wrap an out-of-range value into some other number: refused.
int32_t signedValue(bool negative, int64_t magnitude, std::string_view text) {
  // Negated in 64 bits, because the magnitude 2147483648 is valid with a minus sign but not
  // without one.
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw Fatal("Number out of range for a 32-bit integer: " + std::string(text.substr(0, 60)));
  return static_cast<int32_t>(v);
}

bool leadingInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isDigit(text[i])) return false;
  int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) addDigit(magnitude, text[i]);
  value = signedValue(negative, magnitude, text);
  return true;
}

bool wholeInt(std::string_view t, int32_t& value) {
  // One optional sign, then digits; from_chars takes a '-' but no '+'.
  const size_t first = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // A digit must follow the sign: otherwise "+-5" would lose its '+' below and from_chars would
  // accept the remaining "-5".
  if (t.size() <= first || !isDigit(t[first])) return false;
  if (t[0] == '+') t.remove_prefix(1);
  const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  // Both tests are needed: "12x" converts without error but stops before the end, and
  // "99999999999" reaches the end but is out of range.
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool leadingReal(std::string_view text, float& value) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // from_chars takes no '+', so it is skipped here, except before a '-': "+-5" keeps its '+' and
  // is then refused as no number.
  if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
  float v;
  const auto res = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (res.ptr == text.data() + i) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike and leaves v unset, so the matched
    // characters are read again as a double: "1e50" exceeds the largest float and is refused,
    // while "1e-50" becomes 0.
    const double d = std::strtod(std::string(text.data() + i, res.ptr).c_str(), nullptr);
    if (std::fabs(d) > std::numeric_limits<float>::max())
      throw Fatal("Number out of range for a 32-bit real: " + std::string(text.substr(0, 60)));
    v = static_cast<float>(d);
  }
  value = v;
  return true;
}

bool wholeReal(std::string_view token, float& value) {
  std::string_view t = token;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // The one sign allowed is already gone; from_chars would take a second '-' and let "--5"
  // through.
  if (t.empty() || t[0] == '+' || t[0] == '-') return false;
  std::chars_format format = std::chars_format::general;
  // The hex format of from_chars expects no "0x", so the prefix is removed. A bare "0x" stays in
  // the general format, which stops at the 'x', and is refused as not fully read.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.remove_prefix(2);
    format = std::chars_format::hex;
    if (t[0] == '+' || t[0] == '-') return false;
  }
  float v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v, format);
  if (res.ptr != t.data() + t.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // "%f" gives 0 or a subnormal on underflow; an overflow (infinity) is
    // refused as no 32-bit real.
    const std::string copy(token);
    // Reads the whole token again, sign and prefix included, so the result is not negated a second
    // time.
    const float f = std::strtof(copy.c_str(), nullptr);
    if (std::isinf(f)) return false;
    value = f;
    return true;
  }
  if (res.ec != std::errc()) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool parseInt(std::string_view text, int32_t& value, NumberForm form) {
  return form == NumberForm::Leading ? leadingInt(text, value) : wholeInt(text, value);
}

bool parseReal(std::string_view text, float& value, NumberForm form) {
  return form == NumberForm::Leading ? leadingReal(text, value) : wholeReal(text, value);
}

bool readInt(std::istream& in, int32_t& value) {
  in >> std::ws;
  bool negative = false;
  int c = in.peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    // The sign is consumed even when no digit follows and the function returns false.
    in.get();
    c = in.peek();
  }
  if (!isDigit(c)) return false;
  int64_t magnitude = 0;
  std::string digits;
  while (isDigit(c = in.peek())) {
    in.get();
    addDigit(magnitude, c);
    // Only the text kept for the message is limited to 60 digits; further digits are still read
    // from the stream and counted in the magnitude.
    if (digits.size() < 60) digits += static_cast<char>(c);
  }
  value = signedValue(negative, magnitude, (negative ? "-" : "") + digits);
  return true;
}

std::string shown(std::string_view text, bool markCut) {
  std::string s(text.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  if (markCut && text.size() > 40) s += "...";
  return s;
}

void nameTooLong(size_t length, std::string_view name) {
  throw Fatal("File name too long (" + std::to_string(length) + " characters, at most " +
              std::to_string(kNameBuffer - 1) + "): " + shown(name));
}

void checkNameLength(const std::string& name) {
  // The buffer's size includes the terminating null: a name of 4095 characters fits, one of 4096
  // does not.
  if (name.size() >= kNameBuffer) nameTooLong(name.size(), name);
}

std::string answerWord(std::istream& in, const AnswerStyle& style, std::string_view what) {
  // As "in >> word" reads it, but never longer than any name or number: an
  // input such as /dev/zero is one word without end.
  constexpr size_t kMaxAnswer = size_t{1} << 20;
  std::string word;
  in >> std::ws;
  // The length is tested before peek(), so reading stops at the limit without waiting for more
  // input. The white space that ends the word stays in the stream.
  for (int c; word.size() < kMaxAnswer && (c = in.peek()) != std::char_traits<char>::eof() &&
              !std::isspace(static_cast<char>(c), in.getloc());)
    word += static_cast<char>(in.get());
  if (word.size() == kMaxAnswer)
    throw Fatal("The answer for the " + std::string(what) + " runs to more than " + std::to_string(kMaxAnswer - 1) +
                " characters: " + shown(word));
  // Leading white space has been skipped, so an empty word means that the input had nothing more
  // to give.
  if (word.empty()) {
    std::string message(style.endOfInput);
    const size_t at = message.find("{}");
    if (at != std::string::npos) message.replace(at, 2, what);
    throw Fatal(message);
  }
  return word;
}

std::string answerName(std::istream& in, const AnswerStyle& style, std::string_view what) {
  std::string word = answerWord(in, style, what);
  if (style.checkNameLength) checkNameLength(word);
  return word;
}

bool isYes(std::string_view answer) { return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'); }

}  // namespace ct
