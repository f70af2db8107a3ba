/*
 * Writes one line coverage as an E00 text file, with asserts on state_ that fix the order: open(),
 * begin(), the arcs, endArcs(), attributeTable(), close(). gatherLine() collects a line's x, y
 * pairs in xout_, and writeArcs() cuts them into numbered arcs. The line number of each arc is
 * kept in arcTable_, from which attributeTable() later asks its source for one record per arc.
 */
#include "e00/e00.h"

#include <algorithm>
#include <cassert>

#include "common/fatal.h"
#include "common/fields.h"
#include "common/output.h"
#include "network/lines.h"

namespace ct {
namespace {

// Text longer than width is cut, so that the fields after it keep their columns.
void padRight(std::string& out, const std::string& text, size_t width) {
  out.append(text, 0, std::min(text.size(), width));
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// Has the seven fields of an arc's first line, with -1 in place of the arc number, which no arc
// has as they count from 1.
std::string endLine() {
  std::string s;
  putE00Int(s, -1, 10);
  for (int i = 0; i < 6; ++i) putE00Int(s, 0, 10);
  return s;
}

const char* const kToleranceBlock[] = {
    "TOL  2",
    "         1         2 2.4000000E-02",
    "         2         2 0.0000000E+00",
    "         3         2 0.0000000E+00",
    "         4         2 0.0000000E+00",
    "         5         2 0.0000000E+00",
    "         6         2 2.4000000E+00",
    "         7         2 2.4000000E-01",
    "         8         2 2.4000000E-01",
    "         9         2 2.4000000E-01",
    "        10         2 2.4000000E-01",
};

}  // namespace

// Records for such a table must begin with four integers, as attributeTable() asserts their types
// in item order.
std::vector<E00Item> arcAttributeItems(std::vector<E00Item> rest) {
  std::vector<E00Item> items{{"FNODE#", E00ItemType::Integer},
                             {"TNODE#", E00ItemType::Integer},
                             {"LPOLY#", E00ItemType::Integer},
                             {"RPOLY#", E00ItemType::Integer}};
  items.insert(items.end(), rest.begin(), rest.end());
  return items;
}

void putE00Int(std::string& out, int64_t value, int width) { putI(out, value, width); }

void putE00Real(std::string& out, float value) { putE(out, static_cast<double>(value), 14, 7); }

std::string itemDefinitionLine(const E00Item& item, int n) {
  const bool real = item.type == E00ItemType::Float;
  std::string s;
  padRight(s, item.name, 16);
  putI(s, 4, 3);
  s += "-1";
  // Each item takes 4 bytes, so item n starts at byte 4(n - 1) + 1: the first at 1, the third at
  // 9.
  putI(s, 4 * (n - 1) + 1, 4);
  s += "4-1";
  putI(s, real ? 12 : 5, 4);
  // Both branches add two characters when decimals has one digit, which keeps the line at 70.
  if (real) {
    s += ' ';
    putI(s, item.decimals, 1);
  } else {
    s += "-1";
  }
  putI(s, real ? 60 : 50, 3);
  s += "-1  -1  -1-1";
  putI(s, n, 20);
  s += '-';
  return s;
}

std::string tableHeaderLine(const E00Table& table, int32_t records) {
  std::string s;
  padRight(s, table.name, 32);
  s += "XX";
  putI(s, static_cast<int64_t>(table.items.size()), 4);
  putI(s, static_cast<int64_t>(table.items.size()), 4);
  // The record length field reads 32 for both tables, as the import expects.
  s += "  32";
  putE00Int(s, records, 10);
  return s;
}

// Eleven characters hold every int32_t, down to -2147483648.
void E00Record::integer(int32_t value) {
  putE00Int(text_, value, 11);
  types_.push_back(E00ItemType::Integer);
}

void E00Record::real(float value) {
  putE00Real(text_, value);
  types_.push_back(E00ItemType::Float);
}

void E00Record::clear() {
  text_.clear();
  types_.clear();
}

// The vertex buffer and the arc table grow to what a run writes, up to their
// capacities, rather than being cleared to them at the start.
E00Writer::E00Writer() = default;

E00Writer::~E00Writer() = default;

void E00Writer::open(const std::string& path) {
  assert(state_ == State::Closed);
  out_ = std::make_unique<OutputFile>(path, OutputFile::Mode::Replace, "export file");
  state_ = State::Open;
}

void E00Writer::begin(const std::string& program) {
  assert(state_ == State::Open);
  out_->line("EXP  0  *.e00 file created by " + program);
  out_->line("ARC  2");
  arcs_ = 0;
  arcTable_.clear();
  state_ = State::Arcs;
}

int32_t E00Writer::gatherLine(const ChannelNetwork& net, int32_t upperLink, int32_t firstPoint,
                              int32_t lowerLink) {
  values_ = 0;
  forEachLinePiece(NetworkTables(net), upperLink, firstPoint, lowerLink, [&](std::span<const PointRecord> run) {
    const int64_t count = static_cast<int64_t>(run.size());
    // values_ counts floats, two to a vertex, and the check comes before the copy, so xout_ never
    // grows past the limit.
    if (values_ + 2 * count > XOUT_VALUES) throw Fatal("Error - xout dimensions too small");
    // xout_ is not shrunk for a shorter line and may hold old values past values_, so its size
    // does not tell the length of the line. dst is taken after the resize, which can move the
    // storage.
    if (xout_.size() < static_cast<size_t>(values_ + 2 * count)) xout_.resize(static_cast<size_t>(values_ + 2 * count));
    float* dst = xout_.data() + values_;
    for (const PointRecord& pt : run) {
      *dst++ = pt.x;
      *dst++ = pt.y;
    }
    values_ += static_cast<int32_t>(2 * count);
  });
  return values_ / 2;
}

void E00Writer::writeArc(int32_t lineNumber, int32_t firstVertex, int32_t vertices) {
  if (arcs_ == MAX_ARCS) throw Fatal("Too many arcs on output");
  // arcTable_ and arcs_ grow together, so arc n is at index n - 1, where arcLine() looks for it.
  arcTable_.push_back(lineNumber);
  ++arcs_;
  line_.clear();
  putE00Int(line_, arcs_, 10);
  putE00Int(line_, lineNumber, 10);
  for (int i = 0; i < 4; ++i) putE00Int(line_, 0, 10);
  putE00Int(line_, vertices, 10);
  out_->line(line_);
  const float* v = xout_.data() + 2 * static_cast<size_t>(firstVertex);
  // Two vertices go on a line, and an odd count leaves one on the last: 5 vertices give lines of
  // 2, 2 and 1.
  for (int32_t i = 0; i < vertices; i += 2) {
    line_.clear();
    const int32_t inLine = std::min(2, vertices - i);
    for (int32_t j = 0; j < 2 * inLine; ++j) putE00Real(line_, *v++);
    out_->line(line_);
  }
}

// Works on what gatherLine() left in xout_ and does not use it up: a second call without a new
// gather would write the same vertices again.
int32_t E00Writer::writeArcs(int32_t lineNumber, SingleVertexLine rule) {
  assert(state_ == State::Arcs);
  const int32_t m = values_ / 2;
  if (m == 0) return 0;
  if (m == 1) {
    if (rule == SingleVertexLine::NoArc) return 0;
    writeArc(lineNumber, 0, 1);
    return 1;
  }
  // Consecutive arcs share one vertex: arc j holds vertices 499(j-1)+1 ..
  // min(M, 499(j-1)+500), and no arc of a longer line has fewer than two.
  constexpr int32_t step = MAX_ARC_VERTICES - 1;
  // This is (m - 1) / 499 rounded up, as each arc adds 499 vertices to the shared one. 500
  // vertices give 1 arc; 501 give 2, the second holding vertices 500 and 501.
  const int32_t arcs = (m - 1 + step - 1) / step;
  for (int32_t j = 0; j < arcs; ++j) {
    const int32_t first = step * j;
    writeArc(lineNumber, first, std::min(m, first + MAX_ARC_VERTICES) - first);
  }
  return arcs;
}

void E00Writer::endArcs() {
  assert(state_ == State::Arcs);
  const std::string end = endLine();
  out_->line(end);
  for (const char* line : kToleranceBlock) out_->line(line);
  out_->line(end);
  state_ = State::ArcsEnded;
}

void E00Writer::attributeTable(const E00Table& table, const RecordSource& source) {
  assert(state_ == State::ArcsEnded);
  out_->line("IFO  2");
  // The header states the record count ahead of the records, so the number of arcs must be final
  // by now.
  out_->line(tableHeaderLine(table, arcs_));
  for (size_t n = 0; n < table.items.size(); ++n)
    out_->line(itemDefinitionLine(table.items[n], static_cast<int>(n) + 1));
  E00Record record;
  // One record object serves all arcs, so it is cleared before each call, and a source must not
  // keep a reference to it for later.
  for (int32_t arc = 1; arc <= arcs_; ++arc) {
    record.clear();
    source(arc, arcLine(arc), record);
    assert(record.items() == table.items.size());
    assert(std::equal(record.types().begin(), record.types().end(), table.items.begin(),
                      [](E00ItemType t, const E00Item& item) { return t == item.type; }));
    const std::string& text = record.text();
    // Records run on over lines of 80 characters; a field may be cut in two.
    for (size_t pos = 0; pos < text.size(); pos += E00_RECORD_LINE) {
      // assign takes only what is left at the end: four integers and three reals make 44 + 42 = 86
      // characters, a line of 80 and one of 6, which padLastLine fills with blanks.
      line_.assign(text, pos, E00_RECORD_LINE);
      if (table.padLastLine) line_.resize(E00_RECORD_LINE, ' ');
      out_->line(line_);
    }
  }
  state_ = State::TableWritten;
}

void E00Writer::close() {
  assert(state_ == State::TableWritten);
  out_->line("EOI");
  out_->line("EOS");
  out_->close();
  // open() asserts Closed, and no step leads back to it, so a writer serves for one file.
  state_ = State::Done;
}

int32_t E00Writer::arcLine(int32_t arc) const {
  assert(arc >= 1 && arc <= arcs_);
  return arcTable_[static_cast<size_t>(arc - 1)];
}

}  // namespace ct
