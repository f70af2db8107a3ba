/*
 * Reads grid values one fscanf at a time, stopping at the first failure with its kind and index,
 * and builds the text of a whole grid file in memory with one fprintf per value.
 */
#include "tests/support/plain_grid.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ct::test {

PlainValues plainReadValues(std::FILE* fp, int datatype, int64_t count) {
  PlainValues out;
  for (int64_t i = 0; i < count; ++i) {
    int rc;
    uint32_t bits = 0;
    if (datatype == 3) {
      float v;
      rc = std::fscanf(fp, "%f", &v);
      // Copying the bits keeps differences that a float comparison would hide, such as -0 against
      // 0.
      std::memcpy(&bits, &v, 4);
    } else {
      long v;
      rc = std::fscanf(fp, "%ld", &v);
      const long lo = datatype == 1 ? SHRT_MIN : INT_MIN, hi = datatype == 1 ? SHRT_MAX : INT_MAX;
      if (rc == 1 && (v < lo || v > hi)) {
        out.kind = PlainValues::Kind::OutOfRange;
        out.index = i;
        return out;
      }
      // Negative values are sign-extended, so a 16-bit -1 is stored as 0xFFFFFFFF.
      bits = static_cast<uint32_t>(static_cast<int32_t>(v));
    }
    if (rc != 1) {
      // fscanf gives EOF when the input ends before a value, and 0 when the text there is not a
      // number.
      out.kind = rc == EOF ? PlainValues::Kind::Ended : PlainValues::Kind::Unreadable;
      out.index = i;
      return out;
    }
    out.raw.push_back(bits);
  }
  out.index = count;
  for (int c; (c = std::fgetc(fp)) != EOF;)
    if (!std::isspace(c)) {
      out.kind = PlainValues::Kind::Surplus;
      break;
    }
  return out;
}

std::string plainWriteGrid(const void* cells, int datatype, int ncols, int nrows, float dx, const double bndbox[4],
                           double cellsize, float nodata) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* fp = open_memstream(&text, &size);
  std::fprintf(fp, "ncols\t%d\n", ncols);
  std::fprintf(fp, "nrows\t%d\n", nrows);
  // The header wants the centre of the corner cell: a west edge of 100 with dx 10 gives
  // 105.000000.
  std::fprintf(fp, "xllcenter\t%f\n", bndbox[0] + dx * 0.5);
  std::fprintf(fp, "yllcenter\t%f\n", bndbox[1] + dx * 0.5);
  std::fprintf(fp, "cellsize\t%f\n", cellsize);
  std::fprintf(fp, "nodata_value\t%g\n", nodata);
  for (int r = 0; r < nrows; ++r) {
    for (int c = 0; c < ncols; ++c) {
      const size_t k = static_cast<size_t>(r) * static_cast<size_t>(ncols) + static_cast<size_t>(c);
      if (datatype == 1)
        std::fprintf(fp, "%hd ", static_cast<const int16_t*>(cells)[k]);
      else if (datatype == 2)
        std::fprintf(fp, "%d ", static_cast<const int32_t*>(cells)[k]);
      else
        std::fprintf(fp, "%g ", static_cast<const float*>(cells)[k]);
      // A row of exactly 40 values gets this line end and the row's own, which leaves an empty
      // line.
      if ((c + 1) % 40 == 0) std::fprintf(fp, "\n");
    }
    std::fprintf(fp, "\n");
  }
  // text and size are only sure to be current after the stream is flushed or closed; the buffer is
  // then ours to free.
  std::fclose(fp);
  std::string result(text, size);
  std::free(text);
  return result;
}

}  // namespace ct::test
