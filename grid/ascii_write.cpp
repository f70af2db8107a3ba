// The ASCII grid writer: six header lines, then the cells formatted with
// std::to_chars, byte for byte what "%hd ", "%d " and "%g " give.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "grid/ascii.h"
#include "grid/grid.h"
#include "grid/parallel.h"

namespace ct::ascii {
namespace {

// The longest value with its blank: "%g" of a float ("-1.17549e-38 ") or a
// 32-bit integer ("-2147483648 ").
constexpr size_t kMaxValue = 14;

inline char* formatValue(char* p, char* end, int16_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char* end, int32_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char* end, float v) {
  // printf promotes a float argument to double; "%g" is precision 6.
  return std::to_chars(p, end, static_cast<double>(v), std::chars_format::general, 6).ptr;
}

// The text of rows r0 .. r0 + rows - 1. They are first gathered from the
// column-major block, so that every column is read a run of cells at a time.
template <class T>
void formatRows(void* const* matrix, int ncols, int r0, int rows, std::vector<T>& stage, std::vector<char>& out) {
  const size_t cols = static_cast<size_t>(ncols);
  stage.resize(cols * static_cast<size_t>(rows));
  for (size_t c = 0; c < cols; ++c) {
    const T* column = static_cast<const T*>(matrix[c]) + r0;
    for (int rr = 0; rr < rows; ++rr) stage[static_cast<size_t>(rr) * cols + c] = column[rr];
  }
  out.resize(static_cast<size_t>(rows) * (cols * kMaxValue + cols / 40 + 1));
  char* p = out.data();
  char* const end = out.data() + out.size();
  for (int rr = 0; rr < rows; ++rr) {
    const T* row = stage.data() + static_cast<size_t>(rr) * cols;
    for (size_t c = 0; c < cols; ++c) {
      p = formatValue(p, end, row[c]);
      *p++ = ' ';
      if ((c + 1) % 40 == 0) *p++ = '\n';
    }
    *p++ = '\n';
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

// Batches of rows are formatted side by side, a task of rows per thread at
// a time, and written in order.
template <class T>
void writeTyped(std::FILE* fp, void* const* matrix, int ncols, int nrows) {
  constexpr size_t kValuesPerTask = size_t{1} << 15;
  const size_t total = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
  const size_t threads = total < (size_t{1} << 16) ? 1 : threadCount();
  const int rowsPerTask = static_cast<int>(std::max<size_t>(1, kValuesPerTask / static_cast<size_t>(ncols)));
  const size_t tasks = threads == 1 ? 1 : threads * 4;
  struct alignas(64) Task {
    std::vector<T> stage;
    std::vector<char> text;
  };
  std::vector<Task> work(tasks);
  for (int r0 = 0; r0 < nrows;) {
    const int batchRows = threads == 1 ? std::min(nrows - r0, rowsPerTask)
                                       : static_cast<int>(std::min<int64_t>(nrows - r0, int64_t{rowsPerTask} * tasks));
    const size_t used = static_cast<size_t>((batchRows + rowsPerTask - 1) / rowsPerTask);
    onThreads(threads, used, [&](size_t i) {
      const int first = r0 + static_cast<int>(i) * rowsPerTask;
      const int rows = std::min(rowsPerTask, r0 + batchRows - first);
      formatRows(matrix, ncols, first, rows, work[i].stage, work[i].text);
    });
    for (size_t i = 0; i < used; ++i) std::fwrite(work[i].text.data(), 1, work[i].text.size(), fp);
    r0 += batchRows;
  }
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

int writeGrid(const char* file, void* const* data, int datatype, const GridGeometry& geo, std::string& message) {
  // The grid takes the place of an earlier one only once it is whole.
  AtomicFile fp;
  if (fp.open(file, AtomicFile::Mode::Replace) != 0) {
    message = std::string("\nERROR: Cannot open output file (") + file + ").\n\n";
    return 4;
  }
  std::fprintf(fp.get(), "ncols\t%d\n", geo.ncols);
  std::fprintf(fp.get(), "nrows\t%d\n", geo.nrows);
  std::fprintf(fp.get(), "xllcenter\t%f\n", geo.bndbox[0] + geo.dx * 0.5);
  std::fprintf(fp.get(), "yllcenter\t%f\n", geo.bndbox[1] + geo.dy * 0.5);
  std::fprintf(fp.get(), "cellsize\t%f\n", geo.cellsize);
  std::fprintf(fp.get(), "nodata_value\t%g\n", static_cast<double>(geo.nodata));
  const bool known = datatype == GRID_SHORT || datatype == GRID_INT || datatype == GRID_FLOAT;
  if (known) writeValues(fp.get(), data, datatype, geo.ncols, geo.nrows);
  // A file cut short (a full disk) must not be reported as written.
  if (fp.commit() != 0) {
    message = std::string("\nERROR: Cannot write output file (") + file + ").\n\n";
    return 4;
  }
  if (!known) message = "\nERROR: unknown datatype (" + std::to_string(datatype) + ").\n\n";
  return 0;
}

}  // namespace ct::ascii
