// tamrick: slope against contributing area over the interior cells of two
// grids; every pair sorted by area (raw table) and bins of at least
// number_of_points pairs (binned table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/about.h"

namespace ct {

class OutputFile;

struct TamrickSettings {
  Request request = Request::Run;
  std::string areaFile;
  std::string slopeFile;
  std::string rawTable;
  std::string binnedTable;
  int32_t method = 1;  // 2 is D8, anything else D-infinity
  int32_t number_of_points = 100;
  // What the command line or the answers held that the run passes over.
  std::vector<std::string> warnings;
};

// One area kept with its slope, so a heapsort move touches one place.
struct SlopeAreaPair {
  float area;
  float slope;
};

// "--help" or "--version" alone, the command line, or (without arguments)
// the prompts.
TamrickSettings parseTamrick(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// The usage or the version for a request other than Run; returns 0.
int answerTamrickRequest(Request request, std::ostream& console);

// args[0] is filename_prefix; -m and -np are looked for from args[1] on.
TamrickSettings settingsFromCommandLine(const std::vector<std::string>& args);

// The dialogue used when the program is started without arguments.
TamrickSettings settingsFromPrompts(std::istream& in, std::ostream& out);

// A Fatal unless number_of_points is at least 1.
void checkNumberOfPoints(int32_t number_of_points);

// Reads the grids, checks them and runs sabin; returns the exit status.
int runTamrick(const TamrickSettings& settings, std::ostream& console);

// D-infinity: the cell size; D8: the cell area, formed in double.
double scaleFactor(int32_t method, float dx, float dy);

// Pairs of the interior cells whose area is above 0, column by column, from
// two column-major blocks of nrows x ncols floats. Returns the count.
size_t collectPairs(const float* area, const float* slope, int32_t ncols, int32_t nrows, double scale,
                    SlopeAreaPair* pairs, const double* rowScale = nullptr);

// Ascending heapsort by area; its order of equal areas is part of the output.
void pairsort(SlopeAreaPair* pairs, size_t K);

// Both tables of K sorted pairs: header lines, every pair, every bin.
void writeTables(OutputFile& binned, OutputFile& raw, const SlopeAreaPair* pairs, size_t K,
                 int32_t number_of_points);

// What sabin works on: both grids as column-major blocks of ncols x nrows
// floats, the cell size, and room for the pairs of every interior cell.
struct SabinInput {
  const float* area = nullptr;
  const float* slope = nullptr;
  int32_t ncols = 0;
  int32_t nrows = 0;
  float dx = 0;
  float dy = 0;
  SlopeAreaPair* pairs = nullptr;
  // On a grid in latitude and longitude, the scale of each row in metres (the
  // cell's width for D-infinity, its area for D8) in place of dx and dy,
  // which are degrees there.
  const double* rowScale = nullptr;
};

// Collects, sorts and bins the pairs and writes both tables named by the
// settings, by their method and number_of_points. Returns 0.
int sabin(const SabinInput& input, const TamrickSettings& settings, std::ostream& console);

// Room sabin needs for the pairs of a grid of this size.
size_t interiorCells(int32_t ncols, int32_t nrows);

}  // namespace ct
