// tamrick's two tables as the slope-area figures take them back: read line
// by line through a buffer of fixed size, each refusal one line that names
// the file and the line.
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/parse.h"
#include "common/table_input.h"
#include "tools/netstats/netstats.h"

namespace ct::netstats {

using namespace ct::analysis;
namespace {

// tamrick's lines hold a few numbers; one of this length holds none.
constexpr size_t kMaxTableLine = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Calls row(numbers, texts, line number) for each line after the heading
// that is not blank, with the first N numbers of the line (what follows
// them is not read); a line without N numbers is refused as `holds`.
template <size_t N, class Row>
void readTable(const std::string& path, const char* what, const char* holds, const Row& row) {
  std::string why;
  const TableFile file = openTable(path, why);
  if (!file) throw Fatal("Could not open " + std::string(what) + " '" + path + "': " + why);
  BoundedLines lines(file.get(), kMaxTableLine);
  auto refuse = [&](const std::string& reason) {
    throw Fatal(std::string(what) + " '" + path + "', line " + std::to_string(lines.number()) + ": " + reason);
  };
  for (std::string_view line; lines.next(line);) {
    if (lines.cut()) refuse("longer than " + std::to_string(kMaxTableLine) + " bytes, not " + holds);
    if (lines.number() == 1) continue;
    size_t p = 0;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size()) continue;
    double v[N];
    std::string_view text[N];
    for (size_t i = 0; i < N; ++i) {
      while (p < line.size() && isBlank(line[p])) ++p;
      const auto [end, ec] = std::from_chars(line.data() + p, line.data() + line.size(), v[i]);
      if (ec != std::errc()) refuse(std::string("not ") + holds);
      const size_t after = static_cast<size_t>(end - line.data());
      text[i] = line.substr(p, after - p);
      p = after;
    }
    row(v, text, refuse);
  }
  if (lines.error()) throw Fatal("Could not read " + std::string(what) + " '" + path + "': " + std::strerror(lines.error()));
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

std::vector<SlopeAreaSample> readPairs(const std::string& path) {
  std::vector<SlopeAreaSample> pairs;
  readTable<2>(path, "pairs file", "an area and a slope", [&](const double* v, const std::string_view* text,
                                                            const auto& refuse) {
    // tamrick writes only areas above 0; its slopes are the slope grid's
    // cells as they stand, no-data and flat cells among them.
    if (!finitePositive(v[0])) refuse("the area '" + shown(text[0]) + "' is not a finite number above 0");
    if (finitePositive(v[1])) pairs.push_back({v[0], v[1]});
  });
  return pairs;
}

std::vector<BinnedRow> readBinnedTable(const std::string& path) {
  std::vector<BinnedRow> bins;
  readTable<4>(path, "binned table", "a count and three numbers",
               [&](const double* v, const std::string_view* text, const auto& refuse) {
                 if (!(v[0] >= 0 && v[0] == std::floor(v[0]) && v[0] < 9.2e18))
                   refuse("the count '" + shown(text[0]) + "' is not a whole number of at least 0");
                 // An empty bin holds zeros; a bin of no-data slopes has no
                 // mean that a log axis or a spread can show. The variance
                 // of equal slopes may round to just below 0.
                 if (finitePositive(v[1]) && finitePositive(v[2]) && std::isfinite(v[3]))
                   bins.push_back({static_cast<int64_t>(v[0]), v[1], v[2], v[3]});
               });
  return bins;
}

}  // namespace ct::netstats
