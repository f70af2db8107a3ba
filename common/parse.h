// Reading what the user typed or a file holds: numbers as the programs'
// "%d" and "%f" take them, answers to prompts, and text shown in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ct {

// Leading: "%d"/"%f" applied to a text, leading white space skipped and the
// rest after the number ignored; a value beyond the type is a Fatal naming
// the text. Whole: the token is one number and nothing else; a value beyond
// the type is no number.
enum class NumberForm { Leading, Whole };

// False (value untouched) when the text is not such a number.
bool parseInt(std::string_view text, int32_t& value, NumberForm form);
bool parseReal(std::string_view text, float& value, NumberForm form);

// "%d" on a stream: white space skipped, the characters after the digits
// stay unread. False when no digit follows the optional sign.
bool readInt(std::istream& in, int32_t& value);

// At most 40 characters of the text, the unprintable ones as '?', and (when
// markCut) "..." when it was longer.
std::string shown(std::string_view text, bool markCut = true);

// How a program words an answer that never came, and whether it checks
// the length of a typed name.
struct AnswerStyle {
  // "{}" stands for what was asked, e.g. "No answer for the {}: end of input".
  std::string_view endOfInput;
  bool checkNameLength = true;
};

// Characters of every file-name and line buffer of the grid module's C
// functions, its terminating null included (GRID_NAME_BUFFER there).
inline constexpr size_t kNameBuffer = 4096;

// Fatal when the name does not fit a name buffer of the grid module.
void checkNameLength(const std::string& name);
// The one message for a name of length characters (name shown) that does not fit.
[[noreturn]] void nameTooLong(size_t length, std::string_view name);

// One word of the answer to a prompt; a Fatal worded by the style when the
// input ends first.
std::string answerWord(std::istream& in, const AnswerStyle& style, std::string_view what);
// A file name: a word, length-checked when the style asks for it.
std::string answerName(std::istream& in, const AnswerStyle& style, std::string_view what);
// Yes when the answer begins with 'y' or 'Y'.
bool isYes(std::string_view answer);

}  // namespace ct
