// wenlode's front end and its loader of the link and coordinate files: lines
// counted with readline, values read in blocks and converted as whole tokens
// to what "%d" and "%f" give.
#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>

#include "common/fatal.h"
#include "common/options.h"
#include "common/parse.h"
#include "common/table_input.h"
#include "grid/grid.h"
#include "programs/wenlode/wenlode.h"

namespace ct {

namespace {

constexpr std::string_view kUsage =
    "\nTo avoid manual file name entry this program may\n"
    "be used with the following command\n"
    "wenlode <filename_prefix orderthresh> \n";

constexpr AnswerStyle kAnswers{"No answer for the {}: end of input", true};

const cli::Table kHelp{
    .tool = "wenlode",
    .purpose = "the subbasins of a channel network: a grid numbering the land draining to each reach of the "
               "given Strahler order and above.",
    .positionals = {{.name = "<filename_prefix>",
                     .meaning = "the network's prefix: the grid name its files were made from (dem.asc), or "
                                "that name's stem"},
                    {.name = "<orderthresh>",
                     .rule = {.kind = cli::Kind::Whole},
                     .meaning = "the least Strahler order of a link that forms or continues a reach"}},
    .options = {},
    .examplePrefix = "dem.asc",
    .reads = {{"demp.asc", "the D8 flow directions"}, {"demtree.dat, demcoord.dat", "the network"}},
    .writes = {{"demw.asc", "the subbasin grid: 0 outside, else the subbasin's number"}},
    .example = "wenlode dem.asc 3",
    .readme = "Programs"};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

using File = FilePtr;

[[noreturn]] void cannotRead(const char* what, const std::string& path, const std::string& why) {
  throw Fatal(std::string(what) + " '" + path + "' cannot be read: " + why);
}
[[noreturn]] void cannotRead(const char* what, const std::string& path, int err) {
  cannotRead(what, path, std::string(std::strerror(err)));
}

// A file that does not open stops with the program's fixed message; a folder
// opens like a file and would read as an empty one, a device such as
// /dev/zero as one without end.
File openOrStop(const std::string& path, const char* message, const char* what) {
  File f(std::fopen(path.c_str(), "r"));
  if (!f) throw Fatal(message);
  if (const std::string why = notATable(fileno(f.get())); !why.empty()) cannotRead(what, path, why);
  return f;
}

// Counts the lines, then reads lines x NV values of the record type into rows.
bool wholeInt(std::string_view token, int32_t& value) { return parseInt(token, value, NumberForm::Whole); }
// These wrappers fix the number form, which gives them the two-argument shape that loadRecords
// takes as its Parse.
bool wholeReal(std::string_view token, float& value) { return parseReal(token, value, NumberForm::Whole); }

template <class Row, int NV, class Value, bool (*Parse)(std::string_view, Value&)>
std::vector<Row> loadRecords(const std::string& path, const char* openMessage, const char* what,
                             const char* kind) {
  int64_t lines;
  {
    File f = openOrStop(path, openMessage, what);
    lines = countLines(f.get());
    if (std::ferror(f.get())) cannotRead(what, path, errno);
  }
  if (lines > std::numeric_limits<int32_t>::max())
    throw Fatal(std::string(what) + " '" + path + "' has more lines than this program can number");
  std::vector<Row> rows(static_cast<size_t>(lines));
  File f = openOrStop(path, openMessage, what);
  ValueStream values(f.get(), lines);
  std::string_view token;
  for (int64_t i = 0; i < lines; ++i) {
    Value* row = reinterpret_cast<Value*>(&rows[static_cast<size_t>(i)]);
    for (int k = 0; k < NV; ++k) {
      if (!values.next(token)) {
        if (std::ferror(f.get())) cannotRead(what, path, errno);
        throw Fatal(std::string(what) + " '" + path + "' runs out of values: its " + std::to_string(lines) +
                    " lines need " + std::to_string(lines * NV) + " (" + std::to_string(NV) + " per line), it holds " +
                    std::to_string(i * NV + k));
      }
      if (values.cut() || !Parse(token, row[k]))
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
  if (!parseInt(text, v, NumberForm::Whole))
    throw Fatal("Order threshold must be a decimal integer, not '" + shown(text) + "'");
  return v;
}

std::string orderThresholdWarning(std::span<const LinkRecord> links, int32_t orderthresh) {
  if (links.empty()) return {};
  int32_t highest = links[0].order;
  for (const LinkRecord& l : links) highest = std::max(highest, l.order);
  if (orderthresh <= highest) return {};
  return "wenlode: order threshold " + std::to_string(orderthresh) + " is above the network's highest order " +
         std::to_string(highest) + ": the whole network is one subbasin";
}

int answerWenlodeRequest(Request request, std::ostream& console) {
  return cli::answer(request, kHelp, console);
}

WenlodeSettings parseWenlode(const std::vector<std::string>& args, std::istream& in, std::ostream& console) {
  WenlodeSettings s;
  if ((s.request = requestOf(args)) != Request::Run) return s;
  if (args.size() >= 2) {
    int stem = 0;
    s.gridFile = nameAdd(args[0], "p");
    s.outputFile = nameAdd(args[0], "w", &stem);
    s.linkFile = stemName(args[0], stem, "tree.dat");
    s.coordFile = stemName(args[0], stem, "coord.dat");
    s.orderthresh = parseOrderThreshold(args[1]);
    CommandLineWarnings warn{"wenlode", s.warnings};
    for (size_t i = 2; i < args.size(); ++i) warn.skipped(args[i]);
    return s;
  }
  if (args.size() == 1)
    CommandLineWarnings{"wenlode", s.warnings}.say("ignoring argument '" + shown(args[0]) +
                                                   "': without an order threshold the settings are asked for");
  console << kUsage;
  console << "Input existing D8 flow directions file name (ends with p suffix)\n" << std::flush;
  s.gridFile = answerName(in, kAnswers, "flow directions file name");
  console << "Input existing channel network tree file (ends with tree.dat)\n" << std::flush;
  s.linkFile = answerName(in, kAnswers, "tree file name");
  console << "Input existing channel network coordinates file (ends with coord.dat)\n" << std::flush;
  s.coordFile = answerName(in, kAnswers, "coordinates file name");
  console << "Input order threshold for subbasin delineation\n" << std::flush;
  s.orderthresh = parseOrderThreshold(answerWord(in, kAnswers, "order threshold"));
  console << "Input file name for subbasin grid output (ends with w)\n" << std::flush;
  s.outputFile = answerName(in, kAnswers, "subbasin grid file name");
  return s;
}

// ---------------------------------------------------------------------------

int64_t countLines(std::FILE* file) {
  // readline's count, found a block at a time: each line end read ends one
  // line, and a piece of an over-long line counts too when readline's result
  // for it, the code of its last character, is 0. Such a piece ends at each
  // offset kPiece - 1, 2 kPiece - 1, ... of its line (a carriage return
  // before a line feed is only ever the line's last byte, and no NUL byte).
  constexpr int64_t kPiece = GRID_NAME_BUFFER - 1;
  std::vector<char> buf(size_t{1} << 16);
  int64_t n = 0, column = 0;
  for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), file)) > 0;) {
    const char* p = buf.data();
    const char* const end = p + got;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = nl ? nl : end;
      // The piece ends met in [p, stop), at line offsets column ...
      const int64_t length = stop - p;
      for (int64_t at = kPiece - 1 - column % kPiece; at < length; at += kPiece)
        if (p[at] == '\0') ++n;
      column += length;
      if (nl) {
        ++n;
        column = 0;
      }
      p = nl ? nl + 1 : end;
    }
  }
  return n;
}

ValueStream::ValueStream(std::FILE* file, int64_t lines, size_t blockSize)
    : file_(file), limit_(lines), buf_(std::clamp<size_t>(blockSize, 2, kMaxToken)) {}

bool ValueStream::refill() {
  if (eof_) return false;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  // A token longer than the block, up to the longest value taken.
  if (end_ == buf_.size() && buf_.size() < kMaxToken) buf_.grow(end_);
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
    // A value longer than any number is cut there, and read as no number.
    if (j < end_ || eof_ || j - pos_ >= kMaxToken) break;
    // refill moves the partial token to the front of the buffer.
    const size_t offset = j - pos_;
    const bool more = refill();
    j = pos_ + offset;
    if (!more) break;
  }
  token = std::string_view(buf_.data() + pos_, j - pos_);
  cut_ = token.size() >= kMaxToken;
  pos_ = j;
  return true;
}

std::vector<LinkRecord> loadTreeFile(const std::string& path) {
  // loadRecords writes seven int32_t over each LinkRecord, so padding or an added member has to
  // stop the build here.
  static_assert(sizeof(LinkRecord) == 7 * sizeof(int32_t));
  return loadRecords<LinkRecord, 7, int32_t, wholeInt>(path, "Unable to open treefile", "Link file",
                                                            "a decimal integer");
}

std::vector<PointRecord> loadCoordFile(const std::string& path) {
  // The same guard for five floats: a sixth member would be left unfilled and a missing one
  // overrun.
  static_assert(sizeof(PointRecord) == 5 * sizeof(float));
  return loadRecords<PointRecord, 5, float, wholeReal>(path, "Unable to open coordfile", "Coordinate file",
                                                            "a number");
}

}  // namespace ct
