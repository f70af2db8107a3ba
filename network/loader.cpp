// Loader of the link and coordinate files: free-format records read in large
// blocks and converted with from_chars.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/fatal.h"
#include "common/parse.h"
#include "common/buffer.h"
#include "common/table_input.h"
#include "network/network.h"

namespace ct {

ChannelNetwork::ChannelNetwork() : links(MAX_LINKS), points(MAX_POINTS) {}

NetworkInput::NetworkInput(const std::string& path, const char* what) : path_(path) {
  std::string why;
  TableFile f = openTable(path, why);
  if (!f) throw Fatal("Cannot open " + std::string(what) + " '" + path + "': " + why);
  file_ = f.release();
}

NetworkInput::~NetworkInput() { std::fclose(file_); }

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\f' || c == '\v'; }

// Splits a file into values, reading it in blocks into a buffer that grows
// only for a value longer than it, never past kMaxValue: a long line costs
// nothing, and a value of kMaxValue bytes is cut and reads as no number.
// Tests start from small blocks so that values straddle their ends. A failed read ends the values and is kept in
// error (an errno value), so that it is not taken for the end of the file.
class ValueReader {
 public:
  static constexpr size_t kMaxValue = kLoaderBlockBytes;

  ValueReader(std::FILE* f, size_t blockBytes) : file_(f), buf_(std::min(blockBytes, kMaxValue)) {}

  // The next value; false at the end of the file or on a read error.
  bool next(std::string_view& token) {
    for (;;) {
      while (pos_ < end_ && (isSeparator(buf_[pos_]) || buf_[pos_] == '\n')) {
        if (buf_[pos_] == '\n') ++lineEnds_;
        ++pos_;
      }
      if (pos_ < end_) break;
      if (!refill()) return false;
    }
    line_ = lineEnds_ + 1;
    size_t j = pos_;
    for (;;) {
      while (j < end_ && !isSeparator(buf_[j]) && buf_[j] != '\n') ++j;
      if (j < end_ || eof_ || j - pos_ >= kMaxValue) break;
      const size_t offset = j - pos_;
      const bool more = refill();
      j = pos_ + offset;
      if (!more) break;
    }
    token = std::string_view(buf_.data() + pos_, j - pos_);
    cut = token.size() >= kMaxValue;
    pos_ = j;
    return true;
  }

  // Skips the rest of the current line and its line end.
  void skipLine() {
    for (;;) {
      if (const char* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', end_ - pos_))) {
        pos_ = static_cast<size_t>(nl - buf_.data()) + 1;
        ++lineEnds_;
        return;
      }
      pos_ = end_;
      if (!refill()) return;
    }
  }

  // The line of the value last returned, from 1.
  long line() const { return line_; }

  int error = 0;
  bool cut = false;

 private:
  // Moves what is left to the front and reads on behind it; false when
  // nothing more came.
  bool refill() {
    if (eof_ || error) return false;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (end_ == buf_.size()) buf_.grow(end_);
    const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    end_ += got;
    if (got == 0) {
      if (std::ferror(file_)) {
        error = errno != 0 ? errno : EIO;
        return false;
      }
      eof_ = true;
    }
    return got != 0;
  }

  std::FILE* file_;
  ReadBuffer buf_;
  size_t pos_ = 0, end_ = 0;
  long lineEnds_ = 0, line_ = 0;
  bool eof_ = false;
};

[[noreturn]] void badValue(const std::string& path, const char* what, long record, long line,
                           std::string_view token, const char* expected) {
  throw Fatal("Error reading " + std::string(what) + " '" + path + "': record " + std::to_string(record) +
              " (line " + std::to_string(line) + "): '" + shown(token, false) + "' is not " + expected);
}

bool parseInt(std::string_view t, int32_t& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool parseReal(std::string_view t, float& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (res.ptr != t.data() + t.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as a signed zero; overflow is no 32-bit real.
    std::string copy(t);
    const double d = std::strtod(copy.c_str(), nullptr);
    if (std::fabs(d) > std::numeric_limits<float>::max()) return false;
    v = static_cast<float>(d);
    return true;
  }
  return res.ec == std::errc();
}

// Reads records of nv values into rows 0.. of table, at most capacity
// records (0: no limit, the table grows and ends at the last complete
// record); returns the number of complete records.
template <class Row, int NV, class Value>
int32_t readRecords(NetworkInput& in, std::vector<Row>& table, int32_t capacity, const char* what,
                    const char* full, const Context& ctx, size_t blockBytes) {
  ValueReader reader(in.file(), blockBytes);
  std::string_view token;
  int32_t records = 0;
  int filled = 0;
  while (reader.next(token)) {
    if (filled == 0 && capacity == 0 && table.size() <= static_cast<size_t>(records)) {
      if (records == std::numeric_limits<int32_t>::max())
        throw Fatal("Error reading " + std::string(what) + " '" + in.path() + "': more records than " +
                    std::to_string(records) + ", which no record number reaches");
      table.resize(std::min<size_t>(table.size() * 2 + 1024, std::numeric_limits<int32_t>::max()));
    }
    Value* row = reinterpret_cast<Value*>(&table[static_cast<size_t>(records)]);
    Value v;
    bool ok;
    if constexpr (std::is_same_v<Value, int32_t>)
      ok = parseInt(token, v);
    else
      ok = parseReal(token, v);
    if (!ok || reader.cut)
      badValue(in.path(), what, records + 1, reader.line(), token,
               std::is_same_v<Value, int32_t> ? "a 32-bit integer" : "a 32-bit real");
    row[filled++] = v;
    if (filled == NV) {
      filled = 0;
      ++records;
      if (capacity != 0 && records == capacity) {
        ctx.note(full);
        return records;
      }
      // A record begins on a new line: the rest of the line after its last
      // value is skipped.
      reader.skipLine();
    }
  }
  if (reader.error)
    throw Fatal("Error reading " + std::string(what) + " '" + in.path() + "': " + std::strerror(reader.error));
  if (capacity == 0) table.resize(static_cast<size_t>(records));
  return records;
}

}  // namespace

void loadLinks(NetworkInput& in, ChannelNetwork& net, const Context& ctx, size_t blockBytes) {
  static_assert(sizeof(LinkRecord) == 7 * sizeof(int32_t));
  net.linkFileName = in.path();
  net.linkCount = readRecords<LinkRecord, 7, int32_t>(in, net.links, net.fixedCapacity ? MAX_LINKS : 0, "link file",
                                                      " TOO MANY LINKS", ctx, blockBytes);
}

void loadPoints(NetworkInput& in, ChannelNetwork& net, const Context& ctx, size_t blockBytes) {
  static_assert(sizeof(PointRecord) == 5 * sizeof(float));
  net.coordFileName = in.path();
  net.pointCount = readRecords<PointRecord, 5, float>(in, net.points, net.fixedCapacity ? MAX_POINTS : 0, "coordinate file",
                                                      " TOO MANY CO ORDS", ctx, blockBytes);
}

void loadNetwork(const std::string& linkFile, const std::string& coordFile, ChannelNetwork& net,
                 const Context& ctx) {
  {
    NetworkInput links(linkFile, "link file");
    loadLinks(links, net, ctx);
  }
  NetworkInput points(coordFile, "coordinate file");
  loadPoints(points, net, ctx);
}

ChannelNetwork loadWholeNetwork(const std::string& linkFile, const std::string& coordFile) {
  ChannelNetwork net{ChannelNetwork::Unbounded{}};
  loadNetwork(linkFile, coordFile, net, defaultContext());  // no capacity, so no capacity message
  return net;
}

}  // namespace ct
