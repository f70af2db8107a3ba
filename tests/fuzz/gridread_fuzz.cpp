// The ASCII grid reader on arbitrary file contents, for one datatype
// (CT_FUZZ_DATATYPE). Either it refuses with a status other than 0, or every
// cell of the matrix it returns is readable (the sanitizer sees any read of
// memory that was never set when the whole block is summed).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "common/fatal.h"
#include "grid/grid.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// ncols x nrows as the header lines (those that begin with a letter) state them.
double promisedCells(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double cols = 1, rows = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0]))) break;
    char word[64] = {0};
    float v = 0;
    if (std::sscanf(line.c_str(), "%63s %f", word, &v) != 2) continue;
    const std::string w = word;
    if (w == "ncols" || w == "NCOLS") cols = std::fabs(v);
    if (w == "nrows" || w == "NROWS") rows = std::fabs(v);
  }
  return cols * rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ct::fuzz::scratchPath("grid.asc");
  // A header may promise a grid far larger than its data, which the reader
  // rightly tries to allocate; keep such inputs from spending the run on it.
  if (promisedCells(data, size) > (1u << 20)) return 0;
  ct::fuzz::writeScratch(path, data, size);
  void** matrix = nullptr;
  int ncols = 0, nrows = 0, filetype = -1;
  float dx = 0, dy = 0, nodata = 0;
  double bndbox[4] = {0, 0, 0, 0}, cellsize = 0;
  try {
    const int status = gridread(path.c_str(), &matrix, CT_FUZZ_DATATYPE, &ncols, &nrows, &dx, &dy, bndbox,
                                &cellsize, &nodata, &filetype);
    if (status == 0 && matrix) {
      if (ncols <= 0 || nrows <= 0) __builtin_trap();
      const size_t cells = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
      const size_t bytes = cells * (CT_FUZZ_DATATYPE == GRID_SHORT ? 2 : 4);
      // Touch the whole block and its column pointers.
      volatile unsigned char sink = 0;
      const unsigned char* block = static_cast<const unsigned char*>(matrix[0]);
      for (size_t i = 0; i < bytes; ++i) sink = sink ^ block[i];
      for (int c = 0; c < ncols; ++c)
        if (static_cast<const unsigned char*>(matrix[c]) !=
            block + static_cast<size_t>(c) * static_cast<size_t>(nrows) * (bytes / cells))
          __builtin_trap();
    }
  } catch (const ct::Fatal&) {
  }
  // The module has no free: the matrix is two plain allocations.
  if (matrix) {
    std::free(matrix[0]);
    std::free(matrix);
  }
  return 0;
}
