/*
 * Splits text into words line by line, noting each word's line, counted from 1, and its offset in
 * the whole text.
 */
#include "tests/support/plain_loader.h"

namespace ct::test {

std::vector<PlainValue> plainRecordValues(const std::string& text, int perRecord, long& complete) {
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\f' || c == '\v'; };
  std::vector<PlainValue> values;
  complete = 0;
  int filled = 0;
  long lineNo = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    const size_t lineStart = pos;
    pos = end + 1;
    ++lineNo;
    for (size_t i = 0; i < line.size();) {
      if (separator(line[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < line.size() && !separator(line[j])) ++j;
      values.push_back({line.substr(i, j - i), lineNo, lineStart + i});
      i = j;
      // A record may span lines, but the rest of the line that completes it is skipped. With
      // perRecord 3, "1 2\n3 4\n5" yields 1, 2, 3, 5 and one complete record.
      if (++filled == perRecord) {
        filled = 0;
        ++complete;
        break;
      }
    }
  }
  return values;
}

}  // namespace ct::test
