// The plain rules of the ASCII grid data section, one value per fscanf or
// fprintf call, against which the block reader and writer are checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ct::test {

struct PlainValues {
  enum class Kind { Complete, Ended, Unreadable, OutOfRange, Surplus } kind = Kind::Complete;
  int64_t index = 0;          // values read before the failure
  std::vector<uint32_t> raw;  // the values read, in file order, as bit patterns widened to 32 bits
};

// Reads count values with "%hd" (datatype 1), "%d" (2) or "%f" (3). An
// integer is read with "%ld", which takes the same characters, and refused
// when it lies outside the type's range. Anything but white space after the
// last value is a surplus.
PlainValues plainReadValues(std::FILE* fp, int datatype, int64_t count);

// The whole text of an ASCII grid file written by fprintf: the six header
// lines and the cells "%hd " / "%d " / "%g " row by row, a line end after
// every 40th value and at each row end. cells is row-major.
std::string plainWriteGrid(const void* cells, int datatype, int ncols, int nrows, float dx, const double bndbox[4],
                           double cellsize, float nodata);

}  // namespace ct::test
