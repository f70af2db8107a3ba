/*
 * Reads a program's command line against a table of its positionals and options, and builds the
 * usage, help and refusal texts from that same table. parse looks for help and version requests
 * first, then splits the arguments into options with their values and loose words, checks the
 * values, tests which options go together, and last hands the loose words to the positional slots.
 * Parsed keeps the values as text and a pointer to the table; its take methods convert them on
 * request and leave the target alone when the option was not given, so defaults live in the
 * caller's variables. A bad argument ends in refuse, which throws Fatal.
 */
#include "common/options.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "common/fatal.h"
#include "common/parse.h"

namespace ct::cli {
namespace {

constexpr size_t kWidth = 100;    // usage lines wrap here
constexpr size_t kColumn = 24;    // where an option's description starts in the help

// A token that names an option: '-' and a letter or '-'; "-5", "-.5" and "-"
// are values.
bool looksLikeOption(std::string_view t) {
  return t.size() > 1 && t[0] == '-' && !(t[1] >= '0' && t[1] <= '9') && t[1] != '.';
}

// Empty pieces are dropped, so doubled or trailing separators do no harm. The pieces are views
// into text and last only as long as its characters do.
std::vector<std::string_view> words(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = std::min(text.find(separator), text.size());
    if (end > 0) out.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// The shortest "%g" form that reads back as the same double.
std::string numberText(double v) {
  // Whole values below 1e15 are printed as integers, which keeps "%g" from turning 100000 into
  // "1e+05".
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[40];
  // 17 significant digits bring back any double, so the loop ends with a faithful text: 0.25 fails
  // as "0.2" with one digit and stops at two.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string quoted(std::string_view text) { return "'" + shown(text) + "'"; }

[[noreturn]] void refuseValue(const Table& table, std::string_view label, std::string_view text,
                              const std::string& why) {
  refuse(table, std::string(label) + " " + quoted(text) + " " + why);
}

// The text without one leading '+', which the number readers do not take.
std::string_view unsigned_(std::string_view t) {
  // A sign after the plus keeps the plus in place, so "+-5" is still refused rather than read as
  // -5.
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  return t;
}

void checkWhole(const Table& table, std::string_view label, const Rule& rule, std::string_view text) {
  const std::string_view t = unsigned_(text);
  const size_t first = !t.empty() && t[0] == '-' ? 1 : 0;
  // The digits are tested before the conversion to tell two refusals apart: "12a" is not a whole
  // number, while a run of thirty digits is one that is out of range.
  const bool digits = t.size() > first && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(first), t.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) refuseValue(table, label, text, "is not a whole number");
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v < rule.whole.lo || v > rule.whole.hi)
    refuseValue(table, label, text, "is out of range (" + rangeText(rule) + ")");
}

bool inRange(const RealRange& r, double v) {
  return (r.loOpen ? v > r.lo : v >= r.lo) && (r.hiOpen ? v < r.hi : v <= r.hi);
}

double realOf(const Table& table, std::string_view label, std::string_view text) {
  const std::string_view t = unsigned_(text);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The reader has to reach the end of the text, so "1.5x" is refused. Empty text needs its own
  // test, because there the start is also the end.
  if (end != t.data() + t.size() || t.empty()) refuseValue(table, label, text, "is not a number");
  // Beyond a double's range from_chars leaves v: strtod tells overflow
  // (infinite) from underflow (zero or subnormal).
  if (ec == std::errc::result_out_of_range) v = std::strtod(std::string(t).c_str(), nullptr);
  // from_chars accepts "inf" and "nan", and "1e999" has become infinite above; all three stop
  // here. "1e-999" has become 0 and passes.
  if (!std::isfinite(v)) refuseValue(table, label, text, "is not a finite number");
  return v;
}

void checkReal(const Table& table, std::string_view label, const Rule& rule, std::string_view text) {
  const double v = realOf(table, label, text);
  if (!inRange(rule.real, v)) refuseValue(table, label, text, "is out of range (" + rangeText(rule) + ")");
  float f = 0;
  // The range is tested on the double; this asks in addition whether the text can be read as a
  // float, with the same call that take makes later.
  if (rule.single && !parseReal(text, f, NumberForm::Whole)) refuseValue(table, label, text, "is beyond a 32-bit real");
}

// Returns only when the text satisfies the rule; otherwise refuse throws. The take methods rely on
// this and do not report conversion errors of their own.
void check(const Table& table, std::string_view label, const Rule& rule, std::string_view text) {
  switch (rule.kind) {
    case Kind::Flag:
      return;
    case Kind::Whole:
      return checkWhole(table, label, rule, text);
    case Kind::Real:
      return checkReal(table, label, rule, text);
    case Kind::Name:
      if (text.empty()) refuse(table, std::string(label) + " is given an empty name");
      // parse hands an option its values without looking at their form, so a forgotten file name
      // would swallow the option after it. Refusing a leading '-' catches that.
      if (text[0] == '-')
        refuseValue(table, label, text, "begins with '-': a file of that name is written ./" + shown(text));
      return;
    case Kind::Choice: {
      const std::vector<std::string_view> choices = words(rule.choices, '|');
      if (std::find(choices.begin(), choices.end(), text) != choices.end()) return;
      std::string list;
      for (std::string_view c : choices) list += (list.empty() ? "" : ", ") + std::string(c);
      refuseValue(table, label, text, "is not one of " + list);
    }
  }
}

// Returns null for a flag that is not in the table. usage also passes an empty alternative here
// and relies on getting null for it.
const Option* find(const Table& table, std::string_view flag) {
  for (const Option& o : table.options)
    if (o.flag == flag) return &o;
  return nullptr;
}

const Positional* alternativeOf(const Table& table, std::string_view flag) {
  for (const Positional& p : table.positionals)
    if (p.alternative == flag) return &p;
  return nullptr;
}

// The pairs are searched in both directions, and the first one that names the flag decides. Empty
// means that nothing excludes it.
std::string_view partnerOf(const Table& table, std::string_view flag) {
  for (const auto& [a, b] : table.exclusive) {
    if (a == flag) return b;
    if (b == flag) return a;
  }
  return {};
}

// Lets usage print a pair once, under its first member.
bool isSecondOfPair(const Table& table, std::string_view flag) {
  for (const auto& pair : table.exclusive)
    if (pair.second == flag) return true;
  return false;
}

// "-flag <v1> <v2>", or "-fill level|epsilon" for a choice.
std::string flagWithValues(const Option& o) {
  std::string s(o.flag);
  if (o.rule.kind == Kind::Choice) return s + " " + std::string(o.rule.choices);
  for (std::string_view w : words(o.values, ' ')) s += " <" + std::string(w) + ">";
  return s;
}

// The option with the options that go with it nested.
std::string usageItem(const Table& table, const Option& o) {
  // Calls itself for options that need this one, so a chain nests: "-a [-b [-c]]". The needs in a
  // table must not form a circle, or this would not end.
  std::string s = flagWithValues(o);
  for (const Option& q : table.options)
    if (q.needs == o.flag) s += " [" + usageItem(table, q) + "]";
  return s;
}

std::string describe(const Rule& rule) {
  const std::string range = rangeText(rule);
  switch (rule.kind) {
    case Kind::Flag:
      return "";
    case Kind::Whole:
      return range.empty() ? "whole number" : "whole number, " + range;
    case Kind::Real:
      return range.empty() ? "number" : "number, " + range;
    case Kind::Name:
      return "file name";
    case Kind::Choice:
      return "one of " + range;
  }
  return "";
}

// "  name      description", the description on a line of its own when the
// name does not leave room.
// The description is wrapped at the usage's width, under itself.
void helpLine(std::string& out, const std::string& name, const std::string& description) {
  std::string line = "  " + name;
  // A name of up to 20 characters shares the line with its description: two spaces before it and
  // two after it make 24. A longer one gets its own line.
  if (line.size() + 2 > kColumn) {
    out += line + "\n";
    line.clear();
  }
  line.resize(kColumn, ' ');
  bool first = true;
  for (std::string_view word : words(description, ' ')) {
    // The first word on a line is never wrapped, so a word wider than the column is printed whole
    // instead of causing empty lines.
    if (!first && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.assign(kColumn, ' ');
      first = true;
    }
    line += (first ? "" : " ") + std::string(word);
    first = false;
  }
  out += line + "\n";
}

}  // namespace

// An option that is not a flag takes at least one value, even when the table names none for it.
int Option::count() const { return rule.kind == Kind::Flag ? 0 : std::max<int>(1, static_cast<int>(words(values, ' ').size())); }

std::string rangeText(const Rule& rule) {
  switch (rule.kind) {
    case Kind::Whole: {
      const WholeRange& w = rule.whole;
      // The full 32-bit range counts as no restriction worth telling. The empty text makes
      // describe leave the range out.
      if (w.lo == std::numeric_limits<int32_t>::min() && w.hi == std::numeric_limits<int32_t>::max()) return "";
      if (w.hi == std::numeric_limits<int64_t>::max()) return std::to_string(w.lo) + " or more";
      return std::to_string(w.lo) + " to " + std::to_string(w.hi);
    }
    case Kind::Real: {
      const RealRange& r = rule.real;
      const bool lo = std::isfinite(r.lo), hi = std::isfinite(r.hi);
      // Two closed ends read "0 to 1". If either is open both are spelled out, as in "above 0 and
      // at most 1"; an infinite end is left out.
      if (lo && hi && !r.loOpen && !r.hiOpen) return numberText(r.lo) + " to " + numberText(r.hi);
      const std::string low = (r.loOpen ? "above " : "at least ") + numberText(r.lo);
      const std::string high = (r.hiOpen ? "below " : "at most ") + numberText(r.hi);
      if (lo && hi) return low + " and " + high;
      if (lo) return r.lo == 0 && !r.loOpen ? "0 or more" : low;
      return hi ? high : "";
    }
    case Kind::Choice: {
      std::string list;
      for (std::string_view c : words(rule.choices, '|')) list += (list.empty() ? "" : ", ") + std::string(c);
      return list;
    }
    default:
      return "";
  }
}

[[noreturn]] void refuse(const Table& table, const std::string& why) {
  // Status 2 sets a wrong command line apart from Fatal's default of 1.
  throw Fatal(std::string(table.tool) + ": " + why + "\n" + usage(table), 2);
}

Parsed parse(const Table& table, const std::vector<std::string>& args) {
  Parsed p;
  // Only the address is kept, so the table must outlive the Parsed.
  p.table_ = &table;
  // Help is looked for in all arguments before any is checked, so it is answered even on a faulty
  // command line, and it wins over --version.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") p.request = Request::Help;
  if (p.request == Request::Run && std::find(args.begin(), args.end(), "--version") != args.end())
    p.request = Request::Version;
  if (p.request != Request::Run) return p;

  std::vector<std::string> loose;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!looksLikeOption(a)) {
      loose.push_back(a);
      continue;
    }
    const Option* o = find(table, a);
    if (o == nullptr) refuse(table, "unknown option " + quoted(a));
    if (p.given_.count(a) != 0) refuse(table, a + " is given twice");
    const size_t n = static_cast<size_t>(o->count());
    if (args.size() - i - 1 < n)
      refuse(table, a + (n == 1 ? " needs a value" : " needs " + std::to_string(n) + " values"));
    // The entry is made even for a flag without values, as its presence in the map is what has
    // reports.
    std::vector<std::string>& values = p.given_[a];
    for (size_t k = 0; k < n; ++k) {
      // Values are taken by count, whatever they look like, and i moves past them so that they are
      // not read again as options or loose words.
      const std::string& v = args[++i];
      check(table, a, o->rule, v);
      values.push_back(v);
    }
  }
  // These tests wait until all options are read, so the order on the command line does not matter.
  for (const auto& [a, b] : table.exclusive)
    if (p.has(a) && p.has(b)) refuse(table, std::string(a) + " and " + std::string(b) + " exclude each other");
  for (const Option& o : table.options)
    if (!o.needs.empty() && p.has(o.flag) && !p.has(o.needs))
      refuse(table, std::string(o.flag) + " goes with " + std::string(o.needs));

  size_t next = 0;
  for (const Positional& slot : table.positionals) {
    // A slot whose alternative was given takes no word, and the next loose word goes to the slot
    // after it. Nothing is stored for it either, so positional(k) counts the words stored, not the
    // slots of the table.
    if (!slot.alternative.empty() && p.has(slot.alternative)) continue;
    if (next < loose.size()) {
      check(table, slot.name, slot.rule, loose[next]);
      p.positional_.push_back(loose[next++]);
    } else if (slot.required) {
      refuse(table, "no " + std::string(slot.name) +
                        (slot.alternative.empty() ? "" : " or " + std::string(slot.alternative)) + " given");
    }
  }
  if (next < loose.size()) refuse(table, "unexpected argument " + quoted(loose[next]));
  return p;
}

// The flag must be one of the table's, given or not: the result is dereferenced, and the assert is
// gone in a build with NDEBUG.
const Option& Parsed::option(std::string_view flag) const {
  const Option* o = find(*table_, flag);
  assert(o != nullptr && "the option is in the table");
  return *o;
}

bool Parsed::has(std::string_view flag) const { return given_.find(flag) != given_.end(); }

// An option not given and a k past its values both yield the same static empty string, so the
// reference is valid either way. Otherwise it points into this Parsed and must not outlive it.
const std::string& Parsed::text(std::string_view flag, size_t k) const {
  static const std::string none;
  const auto at = given_.find(flag);
  return at == given_.end() || k >= at->second.size() ? none : at->second[k];
}

const std::string& Parsed::positional(size_t k) const {
  static const std::string none;
  return k < positional_.size() ? positional_[k] : none;
}

void Parsed::take(std::string_view flag, bool& target) const {
  assert(option(flag).rule.kind == Kind::Flag);
  // A flag can only switch the target on; a target that starts as true stays so.
  if (has(flag)) target = true;
}

void Parsed::take(std::string_view flag, std::string& target, size_t k) const {
  assert(option(flag).rule.kind == Kind::Name || option(flag).rule.kind == Kind::Choice);
  if (has(flag)) target = text(flag, k);
}

void Parsed::take(std::string_view flag, int64_t& target, size_t k) const {
  assert(option(flag).rule.kind == Kind::Whole);
  if (!has(flag)) return;
  const std::string_view t = unsigned_(text(flag, k));
  // The result needs no test, since checkWhole has already read this text in full.
  std::from_chars(t.data(), t.data() + t.size(), target);
}

void Parsed::take(std::string_view flag, int32_t& target, size_t k) const {
  assert(option(flag).rule.whole.lo >= std::numeric_limits<int32_t>::min() &&
         option(flag).rule.whole.hi <= std::numeric_limits<int32_t>::max());
  // Starting from the target's own value lets the 64-bit take leave it unchanged when the option
  // is absent. The table's range has to fit 32 bits, or the cast back would lose digits.
  int64_t v = target;
  take(flag, v, k);
  target = static_cast<int32_t>(v);
}

void Parsed::take(std::string_view flag, uint64_t& target, size_t k) const {
  // A lower bound of 0 or more keeps a negative value from turning into a huge unsigned one.
  assert(option(flag).rule.whole.lo >= 0);
  int64_t v = static_cast<int64_t>(target);
  take(flag, v, k);
  target = static_cast<uint64_t>(v);
}

void Parsed::take(std::string_view flag, double& target, size_t k) const {
  assert(option(flag).rule.kind == Kind::Real);
  // Converts the text a second time with the reader that parse used, so the value is the very one
  // that was range-checked.
  if (has(flag)) target = realOf(*table_, flag, text(flag, k));
}

void Parsed::take(std::string_view flag, float& target, size_t k) const {
  assert(option(flag).rule.kind == Kind::Real && option(flag).rule.single);
  // Read as a float directly: through a double it could round twice.
  if (has(flag)) parseReal(text(flag, k), target, NumberForm::Whole);
}

std::string usage(const Table& table) {
  std::vector<std::string> items;
  for (const Positional& slot : table.positionals) {
    const std::string name(slot.name);
    if (const Option* alt = find(table, slot.alternative); alt != nullptr)
      items.push_back("(" + name + " | " + usageItem(table, *alt) + ")");
    else
      items.push_back(slot.required ? name : "[" + name + "]");
  }
  for (const Option& o : table.options) {
    // Three kinds of option are printed inside another item and skipped here: the alternative of a
    // positional, one that needs another, and the second of an exclusive pair.
    if (alternativeOf(table, o.flag) != nullptr || !o.needs.empty() || isSecondOfPair(table, o.flag)) continue;
    std::string item = "[" + usageItem(table, o);
    if (const std::string_view partner = partnerOf(table, o.flag); !partner.empty())
      item += " | " + usageItem(table, *find(table, partner));
    items.push_back(item + "]");
  }
  const std::string head = "Usage: " + std::string(table.tool);
  std::string out = head, line = head;
  for (const std::string& item : items) {
    // line mirrors the end of out to measure its width. The second test holds back a break while
    // the line has no item yet, so an item too long for the width does not leave an empty line
    // before it. For a tool named "demnet" the later lines are indented by 13, the length of
    // "Usage: demnet".
    if (line.size() + 1 + item.size() > kWidth && line.size() > head.size()) {
      out += "\n" + std::string(head.size(), ' ');
      line = std::string(head.size(), ' ');
    }
    out += " " + item;
    line += " " + item;
  }
  return out;
}

std::string help(const Table& table) {
  std::string out = std::string(table.tool) + ": " + std::string(table.purpose) + "\n" + usage(table) + "\n";
  if (!table.positionals.empty()) out += "\nArguments:\n";
  for (const Positional& slot : table.positionals) {
    std::string d(slot.meaning);
    // A positional that is a file name gets no "file name" note, though an option of that kind
    // does.
    if (const std::string kind = describe(slot.rule); !kind.empty() && slot.rule.kind != Kind::Name) d += "; " + kind;
    if (!slot.alternative.empty()) d += "; or " + std::string(slot.alternative);
    helpLine(out, std::string(slot.name), d);
  }
  if (!table.options.empty()) out += "\nOptions:\n";
  for (const Option& o : table.options) {
    std::string d(o.meaning);
    if (!o.unit.empty()) d += "; in " + std::string(o.unit);
    if (const std::string kind = describe(o.rule); !kind.empty()) d += "; " + kind;
    if (!o.fallback.empty()) d += "; default " + std::string(o.fallback);
    if (!o.needs.empty()) d += "; with " + std::string(o.needs) + " only";
    if (const std::string_view partner = partnerOf(table, o.flag); !partner.empty())
      d += "; not with " + std::string(partner);
    helpLine(out, flagWithValues(o), d);
  }
  out += "\nFiles";
  if (!table.examplePrefix.empty()) out += ", named for the prefix " + std::string(table.examplePrefix);
  out += ":\n";
  // Both labels are six characters wide, as is the blank one for later rows, so the names line up.
  // An empty list prints no row.
  for (const auto& [label, notes] : {std::pair{"reads ", &table.reads}, std::pair{"writes", &table.writes}})
    for (size_t k = 0; k < notes->size(); ++k)
      out += "  " + std::string(k == 0 ? label : "      ") + "  " + std::string((*notes)[k].name) + ": " +
             std::string((*notes)[k].what) + "\n";
  if (!table.example.empty()) out += "\nExample:\n  " + std::string(table.example) + "\n";
  if (!table.readme.empty()) out += "\nMore in README.md, section \"" + std::string(table.readme) + "\".\n";
  return out;
}

// Any request but Version prints the help, so the caller has to set Run apart first. The 0
// returned can serve as the exit status.
int answer(Request request, const Table& table, std::ostream& out) {
  if (request == Request::Version)
    out << versionText(table.tool);
  else
    out << help(table);
  out.flush();
  return 0;
}

}  // namespace ct::cli
