// The ASCII grid writer: six header lines, then the cells formatted with
// std::to_chars into a large buffer, byte for byte what "%hd ", "%d " and
// "%g " give.
#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "grid/ascii.h"
#include "grid/grid.h"

namespace ct::ascii {
namespace {

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// Room for the longest value: "%g" of a float as a double ("-1.17549e-38 ")
// or a 32-bit integer, its blank and two line ends.
constexpr size_t kMaxValue = 32;

inline char* formatValue(char* p, char* end, int16_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char* end, int32_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char* end, float v) {
  // printf promotes a float argument to double; "%g" is precision 6.
  return std::to_chars(p, end, static_cast<double>(v), std::chars_format::general, 6).ptr;
}

template <class T>
void writeTyped(std::FILE* fp, void* const* matrix, int ncols, int nrows) {
  // A tile of rows is first gathered from the column-major block, so that
  // every column is read a cache line at a time.
  constexpr int kTileRows = 16;
  const size_t cols = static_cast<size_t>(ncols);
  std::vector<T> stage(cols * static_cast<size_t>(std::clamp(nrows, 1, kTileRows)));
  std::vector<char> out(size_t{1} << 20);
  char* p = out.data();
  char* const limit = out.data() + out.size() - kMaxValue;
  for (int r0 = 0; r0 < nrows; r0 += kTileRows) {
    const int rows = std::min(kTileRows, nrows - r0);
    for (size_t c = 0; c < cols; ++c) {
      const T* column = static_cast<const T*>(matrix[c]) + r0;
      for (int rr = 0; rr < rows; ++rr) stage[static_cast<size_t>(rr) * cols + c] = column[rr];
    }
    for (int rr = 0; rr < rows; ++rr) {
      const T* row = stage.data() + static_cast<size_t>(rr) * cols;
      for (size_t c = 0; c < cols; ++c) {
        if (p > limit) {
          std::fwrite(out.data(), 1, static_cast<size_t>(p - out.data()), fp);
          p = out.data();
        }
        p = formatValue(p, limit + kMaxValue, row[c]);
        *p++ = ' ';
        if ((c + 1) % 40 == 0) *p++ = '\n';
      }
      *p++ = '\n';
    }
  }
  std::fwrite(out.data(), 1, static_cast<size_t>(p - out.data()), fp);
}

}  // namespace

void writeValues(std::FILE* fp, void* const* matrix, int datatype, int ncols, int nrows) {
  if (ncols <= 0 || nrows <= 0) return;
  switch (datatype) {
    case GRID_SHORT: writeTyped<int16_t>(fp, matrix, ncols, nrows); break;
    case GRID_INT: writeTyped<int32_t>(fp, matrix, ncols, nrows); break;
    default: writeTyped<float>(fp, matrix, ncols, nrows); break;
  }
}

int writeGrid(const char* file, void* const* data, int datatype, int nx, int ny, float dx, float dy,
              const double bndbox[4], double csize, float nodata) {
  std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(file, "w"));
  if (!fp) {
    std::printf("\nERROR: Cannot open output file (%s).\n\n", file);
    return 4;
  }
  std::fprintf(fp.get(), "ncols\t%d\n", nx);
  std::fprintf(fp.get(), "nrows\t%d\n", ny);
  std::fprintf(fp.get(), "xllcenter\t%f\n", bndbox[0] + dx * 0.5);
  std::fprintf(fp.get(), "yllcenter\t%f\n", bndbox[1] + dy * 0.5);
  std::fprintf(fp.get(), "cellsize\t%f\n", csize);
  std::fprintf(fp.get(), "nodata_value\t%g\n", static_cast<double>(nodata));
  if (datatype != GRID_SHORT && datatype != GRID_INT && datatype != GRID_FLOAT) {
    std::printf("\nERROR: unknown datatype (%d).\n\n", datatype);
    return 0;
  }
  writeValues(fp.get(), data, datatype, nx, ny);
  return 0;
}

}  // namespace ct::ascii
