// The network loader on arbitrary file contents: link records (CT_FUZZ_LINKS)
// or point records. A Fatal is the expected refusal of bad input. When every
// value is a plain decimal number the records are also checked against the
// plain rule: values separated by blanks, tabs, commas and line ends, a
// record's line rest skipped, a record cut short not counted. Inputs that
// begin with the byte 0xFE are read in blocks of 1 to 256 bytes (the byte
// after gives the size), so that records and lines straddle block ends and
// lines outgrow a block; the others in the loader's own block.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "network/network.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

#ifdef CT_FUZZ_LINKS
constexpr int kValues = 7;
#else
constexpr int kValues = 5;
#endif

struct Plain {
  bool refused = false;          // a value the record type cannot hold
  int32_t records = 0;
  std::vector<uint32_t> values;  // bits of every value stored, row after row
};

bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// A token the plain rule reads with strtoll or strtof: an optional minus,
// digits and, for reals, one point with digits; nothing else.
bool plainToken(const std::string& t) {
  size_t i = t[0] == '-' ? 1 : 0;
  size_t digits = 0, point = 0;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      ++digits;
    else if (t[i] == '.' && kValues == 5 && !point)
      ++point;
    else
      return false;
  }
  return digits > 0 && digits <= 15;
}

// The records as the plain rule reads them, or nothing when the text holds
// anything the rule above does not cover.
std::optional<Plain> plainRecords(const std::string& text) {
  Plain p;
  int filled = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of blank lines (the padding) hold no values.
    pos = std::min(text.find_first_not_of('\n', pos), text.size());
    if (pos == text.size()) break;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && separator(line[i])) ++i;
      if (i == line.size()) break;
      size_t j = i;
      while (j < line.size() && !separator(line[j])) ++j;
      const std::string token = line.substr(i, j - i);
      i = j;
      if (!plainToken(token)) return std::nullopt;
      uint32_t bits;
      if (kValues == 7) {
        const long long v = std::strtoll(token.c_str(), nullptr, 10);
        if (v < INT32_MIN || v > INT32_MAX) {
          p.refused = true;
          return p;
        }
        const int32_t i32 = static_cast<int32_t>(v);
        std::memcpy(&bits, &i32, 4);
      } else {
        const float f = std::strtof(token.c_str(), nullptr);
        std::memcpy(&bits, &f, 4);
      }
      p.values.push_back(bits);
      if (++filled == kValues) {
        filled = 0;
        ++p.records;
        break;
      }
    }
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One network for the whole run: the tables are large and the loader only
  // writes rows, so clearing them per input would cost more than the parse.
  static auto net = std::make_unique<ct::ChannelNetwork>();
  static const std::string path = ct::fuzz::scratchPath("network");
  std::string text;
  size_t block = ct::kLoaderBlockBytes;
  if (size >= 2 && data[0] == 0xFE) {
    block = 1 + size_t{data[1]};
    text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  ct::fuzz::writeScratch(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const std::optional<Plain> plain = plainRecords(text);
  std::ostringstream console;
  bool refused = false;
  try {
#ifdef CT_FUZZ_LINKS
    ct::NetworkInput in(path, "link file");
    ct::loadLinks(in, *net, ct::linesTo(console), block);
    if (net->linkCount < 0 || net->linkCount > ct::MAX_LINKS) __builtin_trap();
    const int32_t records = net->linkCount;
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(net->links.data());
#else
    ct::NetworkInput in(path, "coordinate file");
    ct::loadPoints(in, *net, ct::linesTo(console), block);
    if (net->pointCount < 0 || net->pointCount > ct::MAX_POINTS) __builtin_trap();
    const int32_t records = net->pointCount;
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(net->points.data());
#endif
    if (plain && !plain->refused) {
      if (records != plain->records) __builtin_trap();
      // Every value stored, the cut-short record's included.
      if (!plain->values.empty() && std::memcmp(rows, plain->values.data(), plain->values.size() * 4) != 0)
        __builtin_trap();
    }
  } catch (const ct::Fatal& f) {
    refused = true;
    // The refusal names the file.
    if (std::string(f.what()).find(path) == std::string::npos) __builtin_trap();
  }
  if (plain && plain->refused != refused) __builtin_trap();
  return 0;
}
