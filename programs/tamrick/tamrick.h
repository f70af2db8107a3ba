// tamrick: slope against contributing area over the interior cells of two
// grids; every pair sorted by area (raw table) and bins of at least
// number_of_points pairs (binned table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ct {

class OutputFile;

struct TamrickSettings {
  std::string areaFile;
  std::string slopeFile;
  std::string rawTable;
  std::string binnedTable;
  int32_t method = 1;  // 2 is D8, anything else D-infinity
  int32_t number_of_points = 100;
};

// One area kept with its slope, so a heapsort move touches one place.
struct SlopeAreaPair {
  float area;
  float slope;
};

// args[0] is filename_prefix; -m and -np are looked for from args[1] on.
TamrickSettings settingsFromCommandLine(const std::vector<std::string>& args);

// The dialogue used when the program is started without arguments.
TamrickSettings settingsFromPrompts(std::istream& in, std::ostream& out);

// "%d" applied to text: leading white space, a sign, digits, the rest
// ignored. False (value untouched) when no digit follows; a value beyond 32
// bits is a Fatal naming the text.
bool convertInt(const std::string& text, int32_t& value);

// A Fatal unless number_of_points is at least 1.
void checkNumberOfPoints(int32_t number_of_points);

// Reads the grids, checks them and runs sabin; returns the exit status.
int runTamrick(const TamrickSettings& settings, std::ostream& console);

// D-infinity: the cell size; D8: the cell area, formed in double.
double scaleFactor(int32_t method, float dx, float dy);

// Pairs of the interior cells whose area is above 0, column by column, from
// two column-major blocks of nrows x ncols floats. Returns the count.
size_t collectPairs(const float* area, const float* slope, int32_t ncols, int32_t nrows, double scale,
                    SlopeAreaPair* pairs);

// Ascending heapsort by area; its order of equal areas is part of the output.
void pairsort(SlopeAreaPair* pairs, size_t K);

// Both tables of K sorted pairs: header lines, every pair, every bin.
void writeTables(OutputFile& binned, OutputFile& raw, const SlopeAreaPair* pairs, size_t K,
                 int32_t number_of_points);

// Collects, sorts and bins the pairs and writes both tables; pairs has room
// for every interior cell. Returns 0.
int sabin(const float* area, const float* slope, SlopeAreaPair* pairs, int32_t number_of_points, int32_t method,
          const std::string& binnedTable, const std::string& rawTable, int32_t ncols, int32_t nrows, float dx,
          float dy, std::ostream& console);

// Room sabin needs for the pairs of a grid of this size.
size_t interiorCells(int32_t ncols, int32_t nrows);

}  // namespace ct
