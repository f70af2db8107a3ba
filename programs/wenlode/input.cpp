// wenlode's front end and its loader of the link and coordinate files: lines
// counted with readline, values read in blocks and converted with from_chars
// to what "%d" and "%f" give.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>

#include "common/fatal.h"
#include "grid/grid.h"
#include "programs/wenlode/wenlode.h"

namespace ct {

namespace {

std::string shown(std::string_view text) {
  std::string s(text.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  if (text.size() > 40) s += "...";
  return s;
}

std::string answer(std::istream& in, const char* what, bool name = true) {
  std::string word;
  if (!(in >> word)) throw Fatal(std::string("No answer for the ") + what + ": end of input");
  if (name && word.size() >= GRID_NAME_BUFFER)
    throw Fatal("File name too long (" + std::to_string(word.size()) + " characters, at most " +
                std::to_string(GRID_NAME_BUFFER - 1) + "): " + shown(word));
  return word;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

using File = FilePtr;

File openOrStop(const std::string& path, const char* message) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) throw Fatal(message);
  return f;
}

// Counts the lines, then reads lines x NV values of the record type into rows.
template <class Row, int NV, class Value, bool (*Parse)(std::string_view, Value&)>
std::vector<Row> loadRecords(const std::string& path, const char* openMessage, const char* what,
                             const char* kind) {
  int64_t lines;
  {
    File f = openOrStop(path, openMessage);
    lines = countLines(f.get());
  }
  if (lines > std::numeric_limits<int32_t>::max())
    throw Fatal(std::string(what) + " '" + path + "' has more lines than this program can number");
  std::vector<Row> rows(static_cast<size_t>(lines));
  File f = openOrStop(path, openMessage);
  ValueStream values(f.get(), lines);
  std::string_view token;
  for (int64_t i = 0; i < lines; ++i) {
    Value* row = reinterpret_cast<Value*>(&rows[static_cast<size_t>(i)]);
    for (int k = 0; k < NV; ++k) {
      if (!values.next(token))
        throw Fatal(std::string(what) + " '" + path + "' runs out of values: its " + std::to_string(lines) +
                    " lines need " + std::to_string(lines * NV) + " (" + std::to_string(NV) + " per line), it holds " +
                    std::to_string(i * NV + k));
      if (!Parse(token, row[k]))
        throw Fatal(std::string(what) + " '" + path + "', line " + std::to_string(values.line()) + ": '" +
                    shown(token) + "' is not " + kind);
    }
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t parseOrderThreshold(std::string_view text) {
  int32_t v = 0;
  if (!parseIntToken(text, v))
    throw Fatal("Order threshold must be a decimal integer, not '" + shown(text) + "'");
  return v;
}

WenlodeSettings wenlodeSettings(const std::vector<std::string>& args, std::istream& in, std::ostream& console) {
  WenlodeSettings s;
  if (args.size() >= 2) {
    int stem = 0;
    s.gridFile = nameAdd(args[0], "p");
    s.outputFile = nameAdd(args[0], "w", &stem);
    s.linkFile = stemName(args[0], stem, "tree.dat");
    s.coordFile = stemName(args[0], stem, "coord.dat");
    s.orderthresh = parseOrderThreshold(args[1]);
    return s;
  }
  console << "\nTo avoid manual file name entry this program may\n"
             "be used with the following command\n"
             "wenlode <filename_prefix orderthresh> \n";
  console << "Input existing D8 flow directions file name (ends with p suffix)\n" << std::flush;
  s.gridFile = answer(in, "flow directions file name");
  console << "Input existing channel network tree file (ends with tree.dat)\n" << std::flush;
  s.linkFile = answer(in, "tree file name");
  console << "Input existing channel network coordinates file (ends with coord.dat)\n" << std::flush;
  s.coordFile = answer(in, "coordinates file name");
  console << "Input order threshold for subbasin delineation\n" << std::flush;
  s.orderthresh = parseOrderThreshold(answer(in, "order threshold", false));
  console << "Input file name for subbasin grid output (ends with w)\n" << std::flush;
  s.outputFile = answer(in, "subbasin grid file name");
  return s;
}

// ---------------------------------------------------------------------------

int64_t countLines(std::FILE* file) {
  // A line is counted when its line end is read; the pieces of an over-long
  // line are not lines of their own.
  char buf[GRID_NAME_BUFFER];
  int64_t n = 0;
  for (int r; (r = readline(file, buf)) != -1;)
    if (r == 0) ++n;
  return n;
}

ValueStream::ValueStream(std::FILE* file, int64_t lines, size_t blockSize)
    : file_(file), limit_(lines), buf_(blockSize < 2 ? 2 : blockSize) {}

bool ValueStream::refill() {
  if (eof_) return false;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a token longer than the block
  const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  end_ += got;
  if (got == 0) eof_ = true;
  return got != 0;
}

bool ValueStream::next(std::string_view& token) {
  for (;;) {
    while (pos_ < end_ && isSpace(buf_[pos_])) {
      if (buf_[pos_] == '\n') ++newlines_;
      ++pos_;
    }
    // What follows the last counted line end is not read.
    if (newlines_ >= limit_) return false;
    if (pos_ < end_) break;
    if (!refill()) return false;
  }
  size_t j = pos_;
  for (;;) {
    while (j < end_ && !isSpace(buf_[j])) ++j;
    if (j < end_ || eof_) break;
    // refill moves the partial token to the front of the buffer.
    const size_t offset = j - pos_;
    const bool more = refill();
    j = pos_ + offset;
    if (!more) break;
  }
  token = std::string_view(buf_.data() + pos_, j - pos_);
  pos_ = j;
  return true;
}

bool parseIntToken(std::string_view t, int32_t& value) {
  // One optional sign, then digits; from_chars takes a '-' but no '+'.
  const size_t first = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (t.size() <= first || !std::isdigit(static_cast<unsigned char>(t[first]))) return false;
  if (t[0] == '+') t.remove_prefix(1);
  const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool parseRealToken(std::string_view token, float& value) {
  std::string_view t = token;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t[0] == '+' || t[0] == '-') return false;
  std::chars_format format = std::chars_format::general;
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
    const float f = std::strtof(copy.c_str(), nullptr);
    if (std::isinf(f)) return false;
    value = f;
    return true;
  }
  if (res.ec != std::errc()) return false;
  value = negative ? -v : v;
  return true;
}

std::vector<LinkRecord> loadTreeFile(const std::string& path) {
  static_assert(sizeof(LinkRecord) == 7 * sizeof(int32_t));
  return loadRecords<LinkRecord, 7, int32_t, parseIntToken>(path, "Unable to open treefile", "Link file",
                                                            "a decimal integer");
}

std::vector<PointRecord> loadCoordFile(const std::string& path) {
  static_assert(sizeof(PointRecord) == 5 * sizeof(float));
  return loadRecords<PointRecord, 5, float, parseRealToken>(path, "Unable to open coordfile", "Coordinate file",
                                                            "a number");
}

}  // namespace ct
