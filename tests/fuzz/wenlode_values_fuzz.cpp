// wenlode's block reader of values against the plain rule, with blocks as
// small as two bytes so that every token and line end meets a block edge:
// the tokens of the first `lines` lines, split at the white space of "%d".
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "programs/wenlode/wenlode.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The plain rule: the text up to the lines-th line end, split at white space.
std::vector<std::string> plainTokens(const std::string& text, int64_t lines) {
  std::vector<std::string> out;
  int64_t seen = 0;
  std::string token;
  for (char c : text) {
    if (space(c)) {
      if (!token.empty()) out.push_back(token), token.clear();
      if (c == '\n' && ++seen >= lines) return out;
    } else {
      if (seen >= lines) return out;
      token += c;
    }
  }
  if (!token.empty() && seen < lines) out.push_back(token);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ct::fuzz::scratchPath("values");
  ct::fuzz::Bytes b(data, size);
  const size_t block = 2 + b.u8() % 63;
  const uint8_t lineSel = b.u8();
  const std::string text = b.rest();
  ct::fuzz::writeScratch(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) __builtin_trap();
  // The line count that the loader uses, or any other.
  const int64_t lines = lineSel < 128 ? ct::countLines(f) : lineSel % 8;
  std::rewind(f);
  ct::ValueStream values(f, lines, block);
  std::vector<std::string> got;
  for (std::string_view t; values.next(t);) got.emplace_back(t);
  std::fclose(f);
  if (got != plainTokens(text, lines)) __builtin_trap();
  return 0;
}
