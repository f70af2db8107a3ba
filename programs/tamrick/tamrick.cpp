/*
 * Turns an area grid and a slope grid into two text tables: the sorted area-slope pairs, and
 * averages over bins of neighbouring areas. Settings come from the command line or the prompts,
 * and problems the run can pass over are gathered as warnings in them. sabin then drives the work
 * in a fixed order: collectPairs fills the caller's array, pairsort orders it in place, and
 * writeTables makes one pass that feeds both tables. The binning compares each area with a
 * threshold taken further along the same array, so it depends on the sort having run.
 */
#include "programs/tamrick/tamrick.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <istream>
#include <memory>
#include <ostream>

#include "common/about.h"
#include "common/options.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/output.h"
#include "common/parse.h"
#include "grid/grid.h"

namespace ct {
namespace {

// Text gathers in memory up to this many bytes before it goes to a file; writeTables reserves 64
// more so that the row crossing the limit seldom forces a reallocation.
constexpr size_t kChunk = 1 << 16;

constexpr std::string_view kUsage =
    "\nTo avoid manual input this program may\n"
    "be used with the following command\n"
    "\ntamrick <filename_prefix> [-m method(1)] [-np number_of_points(100)]\n\n";

constexpr AnswerStyle kAnswers{"Error no {} given: input ended", false};

// The fallback texts repeat the defaults of method and number_of_points in TamrickSettings, so the
// two places have to change together.
const cli::Table kHelp{
    .tool = "tamrick",
    .purpose = "slope against contributing area: every cell's pair, and the pairs binned by area.",
    .positionals = {{.name = "<filename_prefix>",
                     .meaning = "the grids' prefix, with the grid's extension if it has one (dem.tif gives "
                                "demad8.tif)"}},
    .options = {{.flag = "-m",
                 .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(1, 2)},
                 .values = "method",
                 .meaning = "the flow method whose grids are read: 1 D-infinity (sca, slp), 2 D8 (ad8, sd8); any "
                            "other value is taken as 1, with a warning",
                 .fallback = "1"},
                {.flag = "-np",
                 .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(1, std::numeric_limits<int64_t>::max())},
                 .values = "number_of_points",
                 .meaning = "the least number of pairs in a bin",
                 .fallback = "100"}},
    .examplePrefix = "dem.asc",
    .reads = {{"demsca.asc, demslp.asc", "the D-infinity area and slope grids (method 1)"},
              {"demad8.asc, demsd8.asc", "the D8 area and slope grids (method 2)"}},
    .writes = {{"demsaraw.dat", "every pair: area (scaled by the cell size, or the cell area for D8) and slope"},
               {"demsa.dat", "per bin: pairs, geometric mean area, mean slope, slope variance"}},
    .example = "tamrick dem.asc -m 2 -np 50",
    .readme = "Programs"};

// Ends the run on a bad answer, unlike the command line, where an unreadable number only gives a
// warning. The range is not tested here: warnOfMethod and checkNumberOfPoints do that.
int32_t readNumber(std::istream& in, const char* what) {
  int32_t value = 0;
  if (!readInt(in, value)) throw Fatal(std::string("Error ") + what + " is not a whole number");
  return value;
}

// Sums of one bin, each a float rounded once per addition of a double term.
struct Bin {
  int32_t n = 0;
  float logSum = 0;
  float slopeSum = 0;
  float squareSum = 0;

  // A started bin holds its first pair at once, so only a bin that was never fed can reach
  // putRecord with n at 0.
  void start(const SlopeAreaPair& p) {
    n = 0;
    logSum = slopeSum = squareSum = 0;
    add(p);
  }
  void add(const SlopeAreaPair& p) {
    const double s = p.slope;
    // Summing logarithms lets putRecord form the geometric mean without a product that could
    // overflow. The logarithm needs an area above 0, which is why collectPairs leaves other cells
    // out.
    logSum = static_cast<float>(static_cast<double>(logSum) + std::log(static_cast<double>(p.area)));
    slopeSum = static_cast<float>(static_cast<double>(slopeSum) + s);
    squareSum = static_cast<float>(static_cast<double>(squareSum) + s * s);
    ++n;
  }
};

// Turns the sums into one row. For areas 10 and 1000 with slopes 1 and 3, the log sum halves to ln
// 100, giving area 100; the mean slope is 4 / 2 = 2 and the variance (10 - 2 * 4) / 1 = 2. An
// empty bin gives a row of zeros rather than a division by 0.
void putRecord(std::string& out, const Bin& bin) {
  float area = 0, slope = 0, svar = 0;  // the columns: geometric mean, mean, variance
  if (bin.n > 0) {
    const double n = bin.n;
    const double m = static_cast<double>(bin.slopeSum) / n;
    area = static_cast<float>(std::exp(static_cast<double>(bin.logSum) / n));
    slope = static_cast<float>(m);
    // One pair has no spread; the formula would leave the rounding of its
    // square instead of 0.
    if (bin.n > 1)
      svar = static_cast<float>((static_cast<double>(bin.squareSum) - m * static_cast<double>(bin.slopeSum)) /
                                (n - 1));
  }
  putX(out);
  putI(out, bin.n, 8);
  putE(out, area, 15, 6);
  putE(out, slope, 15, 6);
  putE(out, svar, 15, 6);
  out += '\n';
}

// Sorted areas come in runs of equal values, so the text of the last area
// is kept rather than formatted again for every pair of a run (compared by
// bits: -0 and 0 are equal yet written differently).
class PairWriter {
 public:
  void put(std::string& out, const SlopeAreaPair& p) {
    const uint32_t bits = std::bit_cast<uint32_t>(p.area);
    // The empty test covers the first pair: lastBits_ starts at 0, which is also the bit pattern
    // of an area of 0.
    if (areaText_.empty() || bits != lastBits_) {
      lastBits_ = bits;
      areaText_.clear();
      putX(areaText_);
      putShortest(areaText_, p.area);
      putX(areaText_);
    }
    out += areaText_;
    putShortest(out, p.slope);
    out += '\n';
  }

 private:
  uint32_t lastBits_ = 0;
  std::string areaText_;
};

// Writes only once the buffer has reached kChunk, so a remainder usually stays behind and the
// caller has to write it at the end.
void drain(OutputFile& file, std::string& buffer) {
  if (buffer.size() >= kChunk) {
    file.write(buffer);
    buffer.clear();
  }
}

// Every method but 2 runs D-infinity, which is method 1.
void warnOfMethod(TamrickSettings& s) {
  // The number itself stays as given; later code only asks whether it is 2, so 7 behaves as 1
  // does.
  if (s.method != 1 && s.method != 2)
    CommandLineWarnings{"tamrick", s.warnings}.say("method " + std::to_string(s.method) +
                                                    " is not 1 or 2: method 1 is used");
}

}  // namespace

// Below 1 the first threshold would lie in front of the first pair.
void checkNumberOfPoints(int32_t number_of_points) {
  if (number_of_points < 1)
    throw Fatal("Error number_of_points must be at least 1 but is " + std::to_string(number_of_points));
}

// Needs at least one argument, which parseTamrick ensures by sending an empty list to the prompts.
TamrickSettings settingsFromCommandLine(const std::vector<std::string>& args) {
  TamrickSettings s;
  const std::string& prefix = args.at(0);
  CommandLineWarnings warn{"tamrick", s.warnings};
  // An option given as the last argument has no value and ends the scan.
  size_t i = 1;
  // The bound guarantees that args[i + 1] exists. For dem.asc -m 2 -np, the step at i = 1 takes
  // the 2 and leaves i at 3, where the loop stops with -np still unread.
  for (; i + 1 < args.size(); ++i) {
    if (args[i] == "-m") {
      if (!parseInt(args[i + 1], s.method, NumberForm::Leading))
        warn.notNumber(args[i], args[i + 1], "method", std::to_string(s.method));
      ++i;
    } else if (args[i] == "-np") {
      if (!parseInt(args[i + 1], s.number_of_points, NumberForm::Leading))
        warn.notNumber(args[i], args[i + 1], "number_of_points", std::to_string(s.number_of_points));
      ++i;
    } else {
      warn.skipped(args[i]);
    }
  }
  // True only when the last argument was not consumed as an option's value.
  if (i < args.size()) {
    if (args[i] == "-m" || args[i] == "-np")
      warn.noValue(args[i]);
    else
      warn.skipped(args[i]);
  }
  warnOfMethod(s);
  const bool d8 = s.method == 2;
  int stem = 0;
  s.areaFile = nameAdd(prefix, d8 ? "ad8" : "sca");
  // This call also fills stem, which both table names below use, so it has to come before them.
  s.slopeFile = nameAdd(prefix, d8 ? "sd8" : "slp", &stem);
  s.rawTable = stemName(prefix, stem, "saraw.dat");
  s.binnedTable = stemName(prefix, stem, "sa.dat");
  return s;
}

TamrickSettings settingsFromPrompts(std::istream& in, std::ostream& out) {
  TamrickSettings s;
  out << kUsage
      << "Please designate a method from:\n"
      << "1  Dinfinity  (files **sca and **slp will be used)\n"
      << "2  D8 (files **ad8 and **sd8 will be used)\n"
      << std::flush;
  // Asked first because the answer selects which pair of file prompts follows; input fed from a
  // script must keep this order.
  s.method = readNumber(in, "method");
  warnOfMethod(s);
  if (s.method == 2) {
    out << "Input existing D8 area file name (ends with ad8 suffix)\n" << std::flush;
    s.areaFile = answerName(in, kAnswers, "area file name");
    out << "Input existing D8 slope file name (ends with sd8 suffix)\n" << std::flush;
    s.slopeFile = answerName(in, kAnswers, "slope file name");
  } else {
    out << "Input existing Dinf area file name (ends with sca suffix)\n" << std::flush;
    s.areaFile = answerName(in, kAnswers, "area file name");
    out << "Input existing Dinf slope file name (ends with slp suffix)\n" << std::flush;
    s.slopeFile = answerName(in, kAnswers, "slope file name");
  }
  out << "Input file name for all slope and area X,Y output (suggest ends with saraw.dat)\n" << std::flush;
  s.rawTable = answerName(in, kAnswers, "raw table name");
  out << "Input file name for binned slope and area X,Y output (suggest ends with sa.dat)\n" << std::flush;
  s.binnedTable = answerName(in, kAnswers, "binned table name");
  out << "Input the minimum number of points per bin\n" << std::flush;
  s.number_of_points = readNumber(in, "number_of_points");
  return s;
}

TamrickSettings parseTamrick(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  // The file names stay empty here, so a caller must look at request before using the settings.
  if (const Request r = requestOf(args); r != Request::Run) {
    TamrickSettings s;
    s.request = r;
    return s;
  }
  return args.empty() ? settingsFromPrompts(in, out) : settingsFromCommandLine(args);
}

int answerTamrickRequest(Request request, std::ostream& console) {
  return cli::answer(request, kHelp, console);
}

// The product is formed in double to avoid rounding it to float before it meets the area. Cells of
// 30 by 30 give 900 for method 2 and 30 otherwise.
double scaleFactor(int32_t method, float dx, float dy) {
  return method == 2 ? static_cast<double>(dx) * static_cast<double>(dy) : static_cast<double>(dx);
}

size_t interiorCells(int32_t ncols, int32_t nrows) {
  // Without this test a size below 2 would turn negative and convert to a huge count. A 5 by 4
  // grid has 3 * 2 = 6 interior cells.
  if (ncols <= 2 || nrows <= 2) return 0;
  return static_cast<size_t>(ncols - 2) * static_cast<size_t>(nrows - 2);
}

// Cell (r, c) lies at c * nrows + r in both blocks, and the outermost rows and columns are
// skipped. pairs must have room for interiorCells entries, since K can reach that count; rowScale,
// if given, is indexed by the grid row and replaces scale. A NaN area fails the test above 0 and
// is dropped too.
size_t collectPairs(const float* area, const float* slope, int32_t ncols, int32_t nrows, double scale,
                    SlopeAreaPair* pairs, const double* rowScale) {
  size_t K = 0;
  if (interiorCells(ncols, nrows) == 0) return 0;
  const size_t rows = static_cast<size_t>(nrows);
  for (size_t c = 1; c + 1 < static_cast<size_t>(ncols); ++c) {
    const float* a = area + c * rows;
    const float* s = slope + c * rows;
    if (rowScale) {
      for (size_t r = 1; r + 1 < rows; ++r)
        if (a[r] > 0) pairs[K++] = {static_cast<float>(rowScale[r] * static_cast<double>(a[r])), s[r]};
      continue;
    }
    for (size_t r = 1; r + 1 < rows; ++r) {
      if (a[r] > 0) pairs[K++] = {static_cast<float>(scale * static_cast<double>(a[r])), s[r]};
    }
  }
  return K;
}

void pairsort(SlopeAreaPair* pairs, size_t K) {
  // A single pair would take ir from 1 to 0, past the stop test at 1.
  if (K < 2) return;
  // Positions count from 1 as in the rule; at(i) is pairs[i - 1].
  auto at = [pairs](size_t i) -> SlopeAreaPair& { return pairs[i - 1]; };
  // While l is above 1 the loop builds a heap with the largest area on top. After that each round
  // moves the top to position ir and sifts the displaced pair into the shorter heap. Areas 3, 1, 2
  // are already a heap; the rounds then give 2, 1, 3 and finally 1, 2, 3.
  size_t l = K / 2 + 1;
  size_t ir = K;
  for (;;) {
    SlopeAreaPair r;
    if (l > 1) {
      r = at(--l);
    } else {
      r = at(ir);
      at(ir) = at(1);
      if (--ir == 1) {
        at(1) = r;
        return;
      }
    }
    size_t i = l;
    size_t j = l + l;
    while (j <= ir) {
      // Both comparisons are strict: a tie between children takes the left one, and a pair stays
      // above a child of equal area. Relaxing either would reorder equal areas, and with them the
      // raw table and the rounding of the bin sums.
      if (j < ir && at(j).area < at(j + 1).area) ++j;
      if (r.area < at(j).area) {
        at(i) = at(j);
        i = j;
        j += j;
      } else {
        j = ir + 1;
      }
    }
    at(i) = r;
  }
}

// Expects pairs in ascending order of area and number_of_points of at least 1. Each pair goes to
// the raw text and into the current bin, whose row is written when a larger area than the
// threshold turns up.
void writeTables(OutputFile& binned, OutputFile& raw, const SlopeAreaPair* pairs, size_t K,
                 int32_t number_of_points) {
  std::string rawText, binText;
  rawText.reserve(kChunk + 64);
  binText.reserve(kChunk + 64);
  rawText += " area slope\n";
  binText += " no area slope svar\n";
  const size_t np = static_cast<size_t>(number_of_points);
  Bin bin;
  PairWriter pairText;
  float T = K > 0 ? pairs[std::min(np, K) - 1].area : 0.0f;
  for (size_t k = 1; k <= K; ++k) {
    const SlopeAreaPair& p = pairs[k - 1];
    pairText.put(rawText, p);
    drain(raw, rawText);
    // The strict test keeps equal areas together, so a bin can exceed number_of_points. With 3 as
    // the minimum and areas 1, 2, 3, 3, 5, 6, T is 3 and the first bin takes four pairs; at 5 the
    // new T is the last area, 6, and the final bin holds the two pairs left.
    if (p.area > T) {
      putRecord(binText, bin);
      drain(binned, binText);
      // Threshold: the area number_of_points - 1 places on, or the last one.
      T = pairs[std::min(np + k - 1, K) - 1].area;
      bin.start(p);
    } else {
      bin.add(p);
    }
  }
  // No larger area follows the last bin, so it is written here. With K at 0 this is the row of
  // zeros.
  putRecord(binText, bin);
  binned.write(binText);
  raw.write(rawText);
}

int sabin(const SabinInput& input, const TamrickSettings& settings, std::ostream& console) {
  checkNumberOfPoints(settings.number_of_points);
  OutputFile binned(settings.binnedTable, OutputFile::Mode::Replace, "binned table");
  OutputFile raw(settings.rawTable, OutputFile::Mode::Replace, "raw table");
  const size_t K = collectPairs(input.area, input.slope, input.ncols, input.nrows,
                                scaleFactor(settings.method, input.dx, input.dy), input.pairs, input.rowScale);
  // The run goes on after this message: both tables are still written, the raw one with its
  // heading alone, and the status is 0.
  if (K == 0) console << " Error no data to sort\n";
  pairsort(input.pairs, K);
  writeTables(binned, raw, input.pairs, K, settings.number_of_points);
  binned.close();
  raw.close();
  return 0;
}

}  // namespace ct
