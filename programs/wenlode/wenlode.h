// wenlode: subbasins of the reaches of a channel network, painted on its D8
// flow-direction grid. Front end and loader, reach selection, labelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/subbasins.h"
#include "common/about.h"
#include "common/buffer.h"
#include "grid/grid.h"
#include "network/network.h"

namespace ct {

// ---------------------------------------------------------------------------
// Front end.

struct WenlodeSettings {
  Request request = Request::Run;
  std::string gridFile;    // D8 flow directions (input)
  std::string outputFile;  // subbasin grid
  std::string linkFile;
  std::string coordFile;
  int32_t orderthresh = 0;
  // Arguments past the threshold, which the run passes over.
  std::vector<std::string> warnings;
};

// "--help" or "--version" alone; else from the command line (two or more
// arguments after the program name) or, with fewer, from the dialogue on
// in/console.
WenlodeSettings parseWenlode(const std::vector<std::string>& args, std::istream& in, std::ostream& console);
// The usage or the version for a request other than Run; returns 0.
int answerWenlodeRequest(Request request, std::ostream& console);

// A decimal integer with an optional sign and nothing else, or a Fatal.
int32_t parseOrderThreshold(std::string_view text);
// The warning for a threshold above every link's order (the whole network
// is then one reach, one subbasin); empty when it is not.
std::string orderThresholdWarning(std::span<const LinkRecord> links, int32_t orderthresh);

// The whole run; returns 0. A grid that cannot be read or written stops with
// gridread's or gridwrite's message and status.
int runWenlode(const WenlodeSettings& settings, std::ostream& console);

// ---------------------------------------------------------------------------
// Loader: line counts with readline, then the values as one stream.

// Number of lines ending in a line end, counted with readline.
int64_t countLines(std::FILE* file);

// Reads the values of the first `lines` lines of a file as a stream separated
// by white space, in blocks of a fixed size. Values past the last counted
// line end are never read.
class ValueStream {
 public:
  // No number runs this long; a longer token is cut and read as none.
  static constexpr size_t kMaxToken = size_t{1} << 20;

  ValueStream(std::FILE* file, int64_t lines, size_t blockSize = size_t{1} << 20);
  // The next value's text; false when the counted lines hold no more.
  bool next(std::string_view& token);
  // Line (from 1) of the token last returned.
  int64_t line() const { return newlines_ + 1; }
  // The token last returned reached kMaxToken: it was cut there.
  bool cut() const { return cut_; }

 private:
  bool refill();
  std::FILE* file_;
  int64_t limit_;
  ReadBuffer buf_;
  size_t pos_ = 0, end_ = 0;
  int64_t newlines_ = 0;
  bool eof_ = false, cut_ = false;
};

// The two network files as this program reads them. A missing file prints
// "Unable to open treefile" ("Unable to open coordfile"); a file that runs
// out of values or holds a non-number stops with a line naming it.
std::vector<LinkRecord> loadTreeFile(const std::string& path);
std::vector<PointRecord> loadCoordFile(const std::string& path);

// The labelling, which the tools share, by its names here as well.
using analysis::reachselect;
using analysis::PointCell;
using analysis::pointCell;
using analysis::GridCell;
using analysis::Fill;
using analysis::BasinOrigin;
using analysis::LabelPlan;
using analysis::LabelInput;
using analysis::labelReaches;
using analysis::FillWork;
using analysis::basinfill;
using analysis::PaintSettings;
using analysis::paintSubbasins;

}  // namespace ct
