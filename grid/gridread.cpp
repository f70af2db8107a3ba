// Grid reading: an ASCII grid file when the file begins like one, otherwise
// a raster through the raster layer when it opens the name, otherwise the
// ASCII path again (which names what is wrong). gridread and readGrid share
// it: the first prints and returns what the second throws.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "common/fatal.h"
#include "common/parallel.h"
#include "common/table_input.h"
#include "grid/ascii.h"
#include "grid/grid.h"
#include "grid/rows.h"
#include "platform/gridio/gridio.h"

namespace ct {
namespace {

// Truncation toward zero, then the low bits of the result (a float beyond
// 2^63 is a multiple of 2^40, so its low 32 bits are 0).
uint32_t truncatedLowBits(float v) {
  const float t = std::trunc(v);
  if (std::fabs(t) >= 9.2e18f) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
}

// One cell of a layer row into a matrix cell, by the conversion table.
template <class T>
T convertCell(const void* buffer, size_t at, bool integerLayer, float missingFloat) {
  if (integerLayer) {
    const int32_t v = static_cast<const int32_t*>(buffer)[at];
    const bool missing = v == kGridIOMissingInt;
    if constexpr (std::is_same_v<T, float>)
      return missing ? missingFloat : static_cast<float>(v);
    else if constexpr (sizeof(T) == 2)
      return missing ? int16_t{-9999} : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
    else
      return missing ? -9999 : v;
  }
  const float v = static_cast<const float*>(buffer)[at];
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    // A cell without a number cannot be truncated: it counts as missing.
    const bool missing = v == missingFloat || !std::isfinite(v);
    const uint32_t bits = truncatedLowBits(v);
    if constexpr (sizeof(T) == 2)
      return missing ? int16_t{-9999} : static_cast<int16_t>(static_cast<uint16_t>(bits));
    else
      return missing ? -9999 : static_cast<int32_t>(bits);
  }
}

// Rows first to first + count - 1, one after another in buffer, into the
// matrix.
template <class T, bool IntegerLayer>
void convertRows(const void* buffer, int count, float missingFloat, void** matrix, int ncols, int first) {
  overBand(ncols, count, [&](int from, int to, int top, int bottom) {
    T* columns[kBandGroup];
    for (int c = from; c < to; ++c) columns[c - from] = static_cast<T*>(matrix[c]) + first;
    for (int i = top; i < bottom; ++i) {
      const size_t row = static_cast<size_t>(i) * static_cast<size_t>(ncols);
      for (int c = from; c < to; ++c)
        columns[c - from][i] = convertCell<T>(buffer, row + static_cast<size_t>(c), IntegerLayer, missingFloat);
    }
  });
}

template <class T>
void convertRows(const void* buffer, int count, bool integerLayer, float missingFloat, void** matrix, int ncols,
                 int first) {
  if (integerLayer)
    convertRows<T, true>(buffer, count, missingFloat, matrix, ncols, first);
  else
    convertRows<T, false>(buffer, count, missingFloat, matrix, ncols, first);
}

int readLayer(GridIO& io, int layer, int cellType, const char* file, int datatype, GridGeometry& geo,
              MatrixPtr& matrix, std::string& message, const GridSizeCheck* check, const GridWindow* window) {
  geo.filetype = GRID_ARCVIEW;
  geo.dx = geo.dy = static_cast<float>(geo.cellsize);
  if (const char* crs = io.LayerCrs()) geo.crs = crs;
  const bool integerLayer = cellType == 1;
  if (integerLayer && datatype == GRID_FLOAT && !(window && window->quiet))
    std::printf("%s File contains integer data but was read as float\n", file);
  if (!integerLayer && (datatype == GRID_SHORT || datatype == GRID_INT))
    std::printf("%s File contains Float data but was read as Integer\n", file);

  auto giveUp = [&](std::string text, int status) {
    message = std::move(text);
    io.CellLyrClose(layer);
    io.GridIOExit();
    return status;
  };
  if (io.BndCellRead(file, geo.bndbox) < 0) return giveUp("could not read bounding box of input grid\n", 1);
  double adjusted[4];
  if (io.AccessWindowSet(geo.bndbox, geo.cellsize, adjusted) < 0) return giveUp("Could not set Window\n", 2);
  const int cols = io.WindowCols(), rows = io.WindowRows();
  // A window without cells cannot be read row by row.
  if (cols < 1 || rows < 1) return giveUp("Could not set Window\n", 2);
  geo.ncols = cols;
  geo.nrows = rows;
  if (check && *check) {
    try {
      (*check)(geo);
    } catch (...) {
      io.CellLyrClose(layer);
      io.GridIOExit();
      throw;
    }
  }
  // A window of the grid: the layer hands cells beyond its edges over as
  // missing.
  int readCols = cols, readRows = rows;
  if (window) {
    const double box[4] = {geo.bndbox[0] + window->col0 * geo.cellsize,
                           geo.bndbox[3] - (window->row0 + window->nrows) * geo.cellsize,
                           geo.bndbox[0] + (window->col0 + window->ncols) * geo.cellsize,
                           geo.bndbox[3] - window->row0 * geo.cellsize};
    if (io.AccessWindowSet(box, geo.cellsize, adjusted) < 0 || io.WindowCols() != window->ncols ||
        io.WindowRows() != window->nrows)
      return giveUp("Could not set Window\n", 2);
    readCols = window->ncols;
    readRows = window->nrows;
  }
  matrix.reset(matalloc(readCols, readRows, datatype));
  void** const m = matrix.get();

  float missingFloat = 0;
  io.GetMissingFloat(&missingFloat);
  geo.nodata = (datatype == GRID_SHORT || datatype == GRID_INT) ? -9999.0f : missingFloat;

  // A layer with the block path hands over whole blocks of rows at a time.
  const int band = io.BlockRows(layer);
  const int perCall = band > 0 ? band : 1;
  BufferPtr buffer(std::calloc(static_cast<size_t>(readCols) * static_cast<size_t>(perCall), 4));
  if (!buffer) return giveUp("Could not allocate memory\n", 3);
  for (int r = 0; r < readRows; r += perCall) {
    const int n = std::min(perCall, readRows - r);
    // Reading on would hand back cells that were never read.
    if (band > 0 ? io.GetWindowRows(layer, r, n, buffer.get()) < 0 : io.GetWindowRow(layer, r, buffer.get()) < 0)
      return giveUp("Could not read " + rowsNamed(r, n) + " of input grid " + file + "\n", 1);
    switch (datatype) {
      case GRID_SHORT: convertRows<int16_t>(buffer.get(), n, integerLayer, missingFloat, m, readCols, r); break;
      case GRID_INT: convertRows<int32_t>(buffer.get(), n, integerLayer, missingFloat, m, readCols, r); break;
      default: convertRows<float>(buffer.get(), n, integerLayer, missingFloat, m, readCols, r); break;
    }
  }
  buffer.reset();
  io.CellLyrClose(layer);
  io.GridIOExit();
  return 0;
}

// gridread's work: its status, what it prints in message, the matrix (kept
// after a raster failure past the allocation, as gridread stores it then).
int readMatrix(GridIO& io, const char* file, int datatype, GridGeometry& geo, MatrixPtr& matrix,
               std::string& message, const GridSizeCheck* check = nullptr, const GridWindow* window = nullptr,
               bool* windowRead = nullptr) {
  FilePtr fp(std::fopen(file, "r"));
  // A folder may be a raster the layer reads; a device such as /dev/zero or
  // a socket is no grid of either kind.
  if (struct stat st; fp && fstat(fileno(fp.get()), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (const std::string why = notATable(fileno(fp.get())); !why.empty()) {
      geo.filetype = GRID_ASCII;
      message = std::string("\nERROR: Input grid (") + file + ") cannot be read: " + why + ".\n\n";
      return 1;
    }
  }
  if (!fp || !ascii::startsLikeAsciiGrid(fp.get())) {
    if (io.GridIOSetup() >= 0) {
      int cellType = 0;
      const int layer = io.CellLayerOpen(file, 1, 1, &cellType, &geo.cellsize);
      if (layer >= 0) {
        if (windowRead) *windowRead = window != nullptr;
        return readLayer(io, layer, cellType, file, datatype, geo, matrix, message, check, window);
      }
      const char* refusal = io.LayerRefusal();
      const std::string reason = refusal ? refusal : "";
      io.GridIOExit();
      // A raster the layer will not take is no ASCII grid either.
      if (!reason.empty()) {
        message = std::string("\nERROR: Input grid (") + file + ") cannot be read: " + reason + ".\n\n";
        return 1;
      }
    }
  }
  if (!fp) {
    geo.filetype = GRID_ASCII;
    message = std::string("\nERROR: Cannot open input file (") + file + ").\n\n";
    return 1;
  }
  return ascii::readGrid(fp.get(), file, datatype, geo, matrix, message, check);
}

// A Fatal's message goes out with one more line end.
std::string withoutLastLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

template <class T>
Grid<T> readGrid(const std::string& path, GridIO& io, const GridSizeCheck& check) {
  GridGeometry geo;
  MatrixPtr matrix;
  std::string message;
  const int status = readMatrix(io, path.c_str(), kGridDatatype<T>, geo, matrix, message, &check);
  if (status != 0) throw Fatal(withoutLastLineEnd(std::move(message)), status);
  if (geo.filetype == GRID_ASCII) geo.crs = readCrsBeside(path);
  return Grid<T>(geo, std::move(matrix));
}

Grid<float> readWindow(const std::string& path, GridIO& io, const GridWindow& window, GridGeometry& whole,
                       const GridSizeCheck& check) {
  MatrixPtr matrix;
  std::string message;
  bool windowRead = false;
  const int status =
      readMatrix(io, path.c_str(), GRID_FLOAT, whole, matrix, message, &check, &window, &windowRead);
  if (status != 0) throw Fatal(withoutLastLineEnd(std::move(message)), status);
  if (whole.filetype == GRID_ASCII) whole.crs = readCrsBeside(path);
  GridGeometry part = whole;
  part.ncols = window.ncols;
  part.nrows = window.nrows;
  part.bndbox[0] = whole.bndbox[0] + window.col0 * whole.cellsize;
  part.bndbox[1] = whole.bndbox[3] - (window.row0 + window.nrows) * whole.cellsize;
  part.bndbox[2] = whole.bndbox[0] + (window.col0 + window.ncols) * whole.cellsize;
  part.bndbox[3] = whole.bndbox[3] - window.row0 * whole.cellsize;
  if (windowRead) return Grid<float>(part, std::move(matrix));
  // An ASCII grid is read whole and the window copied from it.
  Grid<float> out(part, MatrixPtr(matalloc(window.ncols, window.nrows, GRID_FLOAT)));
  const float missing = whole.nodata;
  void** const from = matrix.get();
  for (int32_t c = 0; c < window.ncols; ++c)
    for (int32_t r = 0; r < window.nrows; ++r) {
      const int32_t wc = window.col0 + c, wr = window.row0 + r;
      const bool inside = wc >= 0 && wr >= 0 && wc < whole.ncols && wr < whole.nrows;
      out.data()[part.index(c, r)] = inside ? static_cast<const float*>(from[wc])[wr] : missing;
    }
  return out;
}

template <class T>
Grid<T> readGrid(const std::string& path, GridIO& io) {
  return readGrid<T>(path, io, GridSizeCheck());
}

template <class T>
Grid<T> readGrid(const std::string& path, const GridSizeCheck& check) {
  return readGrid<T>(path, systemGridIO(), check);
}

template <class T>
Grid<T> readGrid(const std::string& path) {
  return readGrid<T>(path, systemGridIO(), GridSizeCheck());
}

template Grid<int16_t> readGrid<int16_t>(const std::string&, GridIO&);
template Grid<int32_t> readGrid<int32_t>(const std::string&, GridIO&);
template Grid<float> readGrid<float>(const std::string&, GridIO&);
template Grid<int16_t> readGrid<int16_t>(const std::string&, GridIO&, const GridSizeCheck&);
template Grid<int32_t> readGrid<int32_t>(const std::string&, GridIO&, const GridSizeCheck&);
template Grid<float> readGrid<float>(const std::string&, GridIO&, const GridSizeCheck&);
template Grid<int16_t> readGrid<int16_t>(const std::string&, const GridSizeCheck&);
template Grid<int32_t> readGrid<int32_t>(const std::string&, const GridSizeCheck&);
template Grid<float> readGrid<float>(const std::string&, const GridSizeCheck&);
template Grid<int16_t> readGrid<int16_t>(const std::string&);
template Grid<int32_t> readGrid<int32_t>(const std::string&);
template Grid<float> readGrid<float>(const std::string&);

int gridReadWith(GridIO& io, const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                 double bndbox[4], double* csize, float* nodata, int* filetype) {
  // Out-arguments that a failed read does not reach keep their values.
  GridGeometry geo;
  geo.ncols = *nx;
  geo.nrows = *ny;
  geo.dx = *dx;
  geo.dy = *dy;
  std::copy(bndbox, bndbox + 4, geo.bndbox);
  geo.cellsize = *csize;
  geo.nodata = *nodata;
  geo.filetype = *filetype;
  MatrixPtr matrix;
  std::string message;
  const int status = readMatrix(io, file, datatype, geo, matrix, message);
  std::fputs(message.c_str(), stdout);
  *nx = geo.ncols;
  *ny = geo.nrows;
  *dx = geo.dx;
  *dy = geo.dy;
  std::copy(geo.bndbox, geo.bndbox + 4, bndbox);
  *csize = geo.cellsize;
  *nodata = geo.nodata;
  *filetype = geo.filetype;
  if (matrix) *data = matrix.release();
  return status;
}

}  // namespace ct

extern "C" int gridread(const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                        double bndbox[4], double* csize, float* nodata, int* filetype) {
  return ct::gridReadWith(ct::systemGridIO(), file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata,
                          filetype);
}
