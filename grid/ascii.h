// The ASCII grid path of gridread and gridwrite, and the value conversions
// it is built on (exposed for the tests and benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "grid/grid.h"

namespace ct::ascii {

enum class ValueStatus { Ok, Unreadable, OutOfRange };

// One value at p (no leading white space), as fscanf's "%hd", "%d" or "%f"
// reads it, out-of-range integers refused; p < end. Returns the position
// after the value; on failure the value is not set.
const char* parseShort(const char* p, const char* end, int16_t& value, ValueStatus& status);
const char* parseInt(const char* p, const char* end, int32_t& value, ValueStatus& status);
const char* parseFloat(const char* p, const char* end, float& value, ValueStatus& status);

// Where the data section stopped short of ncols * nrows values, or that it
// holds more than white space after them (Surplus).
struct DataResult {
  enum class Kind { Complete, Ended, Unreadable, OutOfRange, Surplus } kind = Kind::Complete;
  int64_t index = 0;  // values read before the failure, in file order
};

// How readValues cuts the data: threads to use (0: one for a small grid,
// threadCount() for a large one) and the bytes of a piece (0: the reader's
// own); tests force small pieces and several thread counts, and the parse
// built for any processor where the processor has a faster one.
struct ReadPieces {
  size_t threads = 0;
  size_t bytes = 0;
  bool portable = false;
};

// Reads ncols * nrows values of datatype (1, 2 or 3) from fp's position in
// file order (rows from the top, each west to east) into the column-major
// block; after the last one only white space may follow.
DataResult readValues(std::FILE* fp, void* block, int datatype, int ncols, int nrows, ReadPieces how = {});

// Writes "%g" of v at p (at most 13 characters; up to 16 bytes may be
// stored) and returns the position after it.
char* formatFloat(char* p, float v);

// Writes the cells row by row, each value followed by a blank, a line end
// after every 40th value of a row and at each row end.
void writeValues(std::FILE* fp, void* const* matrix, int datatype, int ncols, int nrows);

// Whether the file at fp's position begins with a header keyword of the
// ASCII grid format, in any case mixture; fp is rewound after the look.
bool startsLikeAsciiGrid(std::FILE* fp);

// The ASCII path of gridread on fp, open on file at its start: fills geo and
// matrix and returns gridread's status, with what gridread prints in message.
// check, when given, sees the geometry before the matrix is allocated.
int readGrid(std::FILE* fp, const char* file, int datatype, GridGeometry& geo, MatrixPtr& matrix,
             std::string& message, const GridSizeCheck* check = nullptr);

// The header gridwrite writes for geo.
void writeHeader(std::FILE* fp, const GridGeometry& geo);

// The ASCII path of gridwrite: returns its status, with what it prints in
// message.
int writeGrid(const char* file, void* const* data, int datatype, const GridGeometry& geo, std::string& message);

}  // namespace ct::ascii
