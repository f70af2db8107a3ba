// The writer of one uncompressed ArcInfo export (E00) line coverage: the ARC
// section gathered from the channel network, the fixed tolerance block, one
// attribute table with a record per arc, and the closing lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "network/network.h"

namespace ct {

class OutputFile;

constexpr int32_t XOUT_VALUES = 500000;  // x, y interleaved: 250000 vertices
constexpr int32_t MAX_ARCS = 50000;
constexpr int32_t MAX_ARC_VERTICES = 500;
constexpr size_t E00_RECORD_LINE = 80;

// Whether a line of exactly one vertex becomes an arc of its own.
enum class SingleVertexLine { Arc, NoArc };

enum class E00ItemType { Integer, Float };

struct E00Item {
  std::string name;
  E00ItemType type;
  int decimals = 0;  // float items only
};

struct E00Table {
  std::string name;  // "generic.AAT"
  std::vector<E00Item> items;
  bool padLastLine = false;  // blank-fill each record's last line to 80 characters
};

// An arc attribute table's items: the four node and polygon numbers every
// such table starts with, then rest.
std::vector<E00Item> arcAttributeItems(std::vector<E00Item> rest);

// Number forms of the file.
void putE00Int(std::string& out, int64_t value, int width);  // width 10 or 11
void putE00Real(std::string& out, float value);              // 14 characters

// The fixed lines, exposed for the tests.
std::string itemDefinitionLine(const E00Item& item, int n);  // n from 1; 70 characters
std::string tableHeaderLine(const E00Table& table, int32_t records);

// One attribute record, filled by the caller in item order.
class E00Record {
 public:
  void integer(int32_t value);
  void real(float value);
  const std::string& text() const { return text_; }
  size_t items() const { return types_.size(); }
  const std::vector<E00ItemType>& types() const { return types_; }
  void clear();

 private:
  std::string text_;
  std::vector<E00ItemType> types_;
};

class E00Writer {
 public:
  E00Writer();
  ~E00Writer();
  E00Writer(const E00Writer&) = delete;
  E00Writer& operator=(const E00Writer&) = delete;

  // Creates the export file, replacing one of that name; Fatal naming it otherwise.
  void open(const std::string& path);
  // The first two lines, naming the program ("kelvane", "dorvish").
  void begin(const std::string& program);

  // Gathers the line from upperLink (starting at its point firstPoint) down
  // through downstreamLink to lowerLink into xout and returns its vertex
  // count. Fatal "Error - xout dimensions too small" when it would need more
  // than XOUT_VALUES values, and a Fatal naming the link file when a link or
  // point number lies outside the tables or the chain does not reach lowerLink.
  int32_t gatherLine(const ChannelNetwork& net, int32_t upperLink, int32_t firstPoint, int32_t lowerLink);
  // Cuts the gathered line into arcs of at most 500 vertices and writes them
  // with arc ID lineNumber; returns the number of arcs written. Fatal "Too
  // many arcs on output" when a 50001st arc would be written.
  int32_t writeArcs(int32_t lineNumber, SingleVertexLine rule);
  int32_t addLine(const ChannelNetwork& net, int32_t lineNumber, int32_t upperLink, int32_t firstPoint,
                  int32_t lowerLink, SingleVertexLine rule) {
    gatherLine(net, upperLink, firstPoint, lowerLink);
    return writeArcs(lineNumber, rule);
  }

  // The end line, the tolerance block and the end line again.
  void endArcs();

  // Called once per arc, in arc-number order, with the arc's line number.
  using RecordSource = std::function<void(int32_t arc, int32_t line, E00Record& record)>;
  void attributeTable(const E00Table& table, const RecordSource& source);

  // "EOI", "EOS", and the file closed; Fatal naming it when writing failed.
  void close();

  int32_t arcCount() const { return arcs_; }
  // The line number of arc (1 .. arcCount()).
  int32_t arcLine(int32_t arc) const;
  // The values gathered by the last gatherLine.
  std::span<const float> xout() const { return {xout_.data(), static_cast<size_t>(values_)}; }

 private:
  enum class State { Closed, Open, Arcs, ArcsEnded, TableWritten, Done };
  void writeArc(int32_t lineNumber, int32_t firstVertex, int32_t vertices);

  State state_ = State::Closed;
  std::unique_ptr<OutputFile> out_;
  std::vector<float> xout_;
  int32_t values_ = 0;
  std::vector<int32_t> arcTable_;
  int32_t arcs_ = 0;
  std::string line_;
};

}  // namespace ct
