// The command line of our own tools: each tool declares its arguments and
// options in a table (meaning, unit, range, default), and one parser reads
// every kind of value by one rule, so that an option means and refuses the
// same in every tool; the usage and the help are made from the same table.
// The six programs keep their own parsing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/about.h"

namespace ct::cli {

enum class Kind {
  Flag,    // no value
  Whole,   // digits with an optional sign, within a whole range
  Real,    // a finite decimal number, within a real range
  Name,    // a file or path name: not empty, not beginning with '-'
  Choice,  // one of the words of choices
};

// A real range; open ends exclude their bound.
struct RealRange {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  bool loOpen = false;
  bool hiOpen = false;
};
constexpr RealRange atLeast(double lo) { return {lo, std::numeric_limits<double>::infinity(), false, false}; }
constexpr RealRange above(double lo) { return {lo, std::numeric_limits<double>::infinity(), true, false}; }
constexpr RealRange between(double lo, double hi) { return {lo, hi, false, false}; }

// A whole range: by default what an int32_t holds.
struct WholeRange {
  int64_t lo = std::numeric_limits<int32_t>::min();
  int64_t hi = std::numeric_limits<int32_t>::max();
};
constexpr WholeRange wholeFrom(int64_t lo, int64_t hi = std::numeric_limits<int32_t>::max()) { return {lo, hi}; }

// What one value may be.
struct Rule {
  Kind kind = Kind::Flag;
  RealRange real{};
  WholeRange whole{};
  bool single = false;           // Real read into a float: it must also fit one
  std::string_view choices{};    // Choice: the words, separated by '|'
};

struct Option {
  std::string_view flag;         // "-binwidth": matched exactly
  Rule rule{};
  std::string_view values{};     // the values' names in the usage, blank-separated ("x y")
  std::string_view meaning{};    // for the help
  std::string_view unit{};       // for the help; empty where the value has none
  std::string_view fallback{};   // the default, for the help; empty where there is none
  std::string_view needs{};      // an option that must be given with this one
  int count() const;             // values after the flag
};

struct Positional {
  std::string_view name;         // "<prefix>" as the usage shows it
  Rule rule{.kind = Kind::Name};
  std::string_view meaning{};
  bool required = true;
  // An option that stands in this argument's place: when it is given, the
  // argument is not expected ("(<threshold_cells> | -area <m2>)").
  std::string_view alternative{};
};

// A file the tool reads or writes, named as for the help's example prefix.
struct FileNote {
  std::string_view name;
  std::string_view what;
};

struct Table {
  std::string_view tool;
  std::string_view purpose;      // one line
  std::vector<Positional> positionals;
  std::vector<Option> options;
  std::vector<std::pair<std::string_view, std::string_view>> exclusive{};  // flags that exclude each other
  std::string_view examplePrefix{};  // the prefix the file notes are named from
  std::vector<FileNote> reads{};
  std::vector<FileNote> writes{};
  std::string_view example{};    // one command line
  std::string_view readme{};     // the README section to read
};

// The command line as read: every value already checked by its rule.
class Parsed {
 public:
  Request request = Request::Run;

  bool has(std::string_view flag) const;
  // The k-th value of a given option as typed; empty when it was not given.
  const std::string& text(std::string_view flag, size_t k = 0) const;
  // The k-th positional argument given (alternatives skipped); empty past them.
  const std::string& positional(size_t k) const;
  size_t positionals() const { return positional_.size(); }

  // Sets target to the option's k-th value when it was given, else leaves
  // it (the tool's default). The type must suit the option's rule.
  void take(std::string_view flag, bool& target) const;
  void take(std::string_view flag, std::string& target, size_t k = 0) const;
  void take(std::string_view flag, int32_t& target, size_t k = 0) const;
  void take(std::string_view flag, int64_t& target, size_t k = 0) const;
  void take(std::string_view flag, uint64_t& target, size_t k = 0) const;
  void take(std::string_view flag, double& target, size_t k = 0) const;
  void take(std::string_view flag, float& target, size_t k = 0) const;

 private:
  friend Parsed parse(const Table&, const std::vector<std::string>&);
  const Table* table_ = nullptr;
  std::map<std::string, std::vector<std::string>, std::less<>> given_;
  std::vector<std::string> positional_;
  const Option& option(std::string_view flag) const;
};

// "--help" or "-h" anywhere asks for the help, "--version" for the version;
// otherwise the arguments (after the program name) are read by the table.
// A refusal is a Fatal of status 2: one line "<tool>: <argument at fault>
// <why>", then the usage.
Parsed parse(const Table& table, const std::vector<std::string>& args);

// A refusal of the command line found after parse (a rule between values).
[[noreturn]] void refuse(const Table& table, const std::string& why);

// "Usage: tool ..." wrapped to 100 columns, without a final line end.
std::string usage(const Table& table);
// Purpose, usage, arguments, options (meaning, unit, range, default), the
// files read and written, an example and the README section.
std::string help(const Table& table);
// The help or the version on out; returns the exit status 0.
int answer(Request request, const Table& table, std::ostream& out);

// The range of a rule in words ("0 or more", "above 0", "1 to 1000000").
std::string rangeText(const Rule& rule);

}  // namespace ct::cli
