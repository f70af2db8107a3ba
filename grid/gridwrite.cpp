// Grid writing: an ASCII grid file, or a raster through the raster layer.
// gridwrite and writeGrid share it: the first prints and returns what the
// second throws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "common/parallel.h"
#include "grid/ascii.h"
#include "grid/grid.h"
#include "grid/rows.h"
#include "platform/gridio/gridio.h"

namespace ct {
namespace {

// Whether an integer cell is missing: the grid's nodata, or the layer's
// missing integer.
bool missingInt(int32_t v, bool hasNodata, int32_t nodata) {
  return (hasNodata && v == nodata) || v == kGridIOMissingInt;
}

// The least and the greatest value of an integer matrix of cells T that
// is not missing (lo > hi when every cell is); pieces of columns side by side.
template <class T>
std::pair<int32_t, int32_t> valueRange(void* const* data, int nx, int ny, bool hasNodata, int32_t nodata) {
  constexpr size_t kPieceColumns = 256;
  const size_t pieces = (static_cast<size_t>(nx) + kPieceColumns - 1) / kPieceColumns;
  std::vector<int32_t> los(pieces, std::numeric_limits<int32_t>::max()), his(pieces, std::numeric_limits<int32_t>::min());
  ct::onThreads(ct::threadCount(), pieces, [&](size_t piece) {
    int32_t lo = los[piece], hi = his[piece];
    const int end = static_cast<int>(std::min<size_t>(static_cast<size_t>(nx), (piece + 1) * kPieceColumns));
    for (int c = static_cast<int>(piece * kPieceColumns); c < end; ++c) {
      const T* column = static_cast<const T*>(data[c]);
      // Without a branch, so that the loop runs on vector registers.
      for (int r = 0; r < ny; ++r) {
        const int32_t v = column[r];
        const bool missing = missingInt(v, hasNodata, nodata);
        lo = std::min(lo, missing ? std::numeric_limits<int32_t>::max() : v);
        hi = std::max(hi, missing ? std::numeric_limits<int32_t>::min() : v);
      }
    }
    los[piece] = lo;
    his[piece] = hi;
  });
  return {*std::min_element(los.begin(), los.end()), *std::max_element(his.begin(), his.end())};
}

// Rows first to first + count - 1 of a matrix of cells T into out, one
// after another, each cell as cell(value) gives it.
template <class T, class Cell, class CellOf>
void fillRows(void* const* data, int nx, int first, int count, Cell* out, CellOf cell) {
  overBand(nx, count, [&](int from, int to, int top, int bottom) {
    const T* columns[kBandGroup];
    for (int c = from; c < to; ++c) columns[c - from] = static_cast<const T*>(data[c]) + first;
    for (int i = top; i < bottom; ++i) {
      Cell* row = out + static_cast<size_t>(i) * static_cast<size_t>(nx);
      for (int c = from; c < to; ++c) row[c] = cell(columns[c - from][i]);
    }
  });
}

// An integer matrix's rows as the layer takes them: each cell the low bits
// of its value in width bytes, the missing ones (nodata, or the layer's
// missing integer) missing.
template <class T>
void fillIntegerRows(int width, void* const* data, int nx, int first, int count, bool hasNodata, int32_t nodata,
                     int32_t missing, void* buffer) {
  auto fill = [&](auto* out) {
    using Cell = std::remove_pointer_t<decltype(out)>;
    const Cell gone = static_cast<Cell>(missing);
    fillRows<T>(data, nx, first, count, out, [&](int32_t v) {
      return missingInt(v, hasNodata, nodata) ? gone : static_cast<Cell>(v);
    });
  };
  switch (width) {
    case 1: fill(static_cast<uint8_t*>(buffer)); break;
    case 2: fill(static_cast<uint16_t*>(buffer)); break;
    default: fill(static_cast<int32_t*>(buffer)); break;
  }
}

int writeLayer(GridIO& io, const char* file, void* const* data, int datatype, const GridGeometry& geo,
               std::string& message) {
  const int nx = geo.ncols, ny = geo.nrows;
  const double* bndbox = geo.bndbox;
  const double csize = geo.cellsize;
  const float nodata = geo.nodata;
  auto fail = [&](std::string text) {
    message = std::move(text);
    return 5;
  };
  io.GridIOSetup();
  io.AccessWindowClear();
  if (io.CellLyrExists(file)) {
    if (std::strlen(file) + 2 >= GRID_NAME_BUFFER) {
      io.GridIOExit();
      return fail(std::string("Output grid name too long for its backup: ") + file + "\n");
    }
    const std::string backup = std::string(file) + "_b";
    if (io.CellLyrExists(backup.c_str())) io.GridDelete(backup.c_str());
    // Deleting the grid after a failed rename would lose it.
    if (io.GridRename(file, backup.c_str()) < 0) {
      io.GridIOExit();
      return fail(std::string("Could not preserve the existing output grid ") + file + " as " + backup + "\n");
    }
    std::printf("Output grid %s exists and will be overwritten.\n", file);
    std::printf("The old grid is preserved as %s\n", backup.c_str());
    io.GridDelete(file);
  }
  const bool integerLayer = datatype == GRID_SHORT || datatype == GRID_INT;
  const int layer = io.CellLayerCreate(file, 3, 1, integerLayer ? 1 : 2, csize, bndbox);
  if (layer < 0) {
    const char* refusal = io.LayerRefusal();
    const std::string reason = refusal ? refusal : "";
    io.GridIOExit();
    if (!reason.empty()) return fail(std::string("Could not create output grid ") + file + ": " + reason + "\n");
    return fail(std::string("Could not cread output grid ") + file + "\n");
  }
  auto giveUp = [&](std::string text) {
    io.CellLyrClose(layer);
    io.CellLyrDelete(file);
    io.GridIOExit();
    return fail(std::move(text));
  };
  double adjusted[4];
  if (io.AccessWindowSet(bndbox, csize, adjusted) < 0) return giveUp("Could not set Window\n");
  // The layer takes rows of the window's width from a buffer of nx cells.
  if (io.WindowCols() != nx || io.WindowRows() != ny) return giveUp("Could not set Window\n");
  // A no-data value that no 32-bit integer equals after truncation marks
  // no cell.
  const float n = std::trunc(nodata);
  const bool hasIntNodata = n >= -2147483648.0f && n < 2147483648.0f;
  const int32_t intNodata = hasIntNodata ? static_cast<int32_t>(n) : 0;
  // A layer with the block path takes whole blocks of rows at a time, and
  // integer cells in the narrowest type that holds them.
  const int band = io.BlockRows(layer);
  const int perCall = band > 0 ? band : 1;
  int width = 4;
  int32_t missingInt = kGridIOMissingInt;
  if (band > 0 && integerLayer) {
    const auto [lo, hi] = datatype == GRID_SHORT ? valueRange<int16_t>(data, nx, ny, hasIntNodata, intNodata)
                                                 : valueRange<int32_t>(data, nx, ny, hasIntNodata, intNodata);
    int32_t missing = 0;
    const int taken = io.CellLyrValueRange(layer, lo, hi, &missing);
    if (taken == 1 || taken == 2 || taken == 4) {
      width = taken;
      missingInt = missing;
    }
  }
  BufferPtr buffer(std::calloc(static_cast<size_t>(nx > 0 ? nx : 1) * static_cast<size_t>(perCall),
                               static_cast<size_t>(width)));
  if (!buffer) return giveUp("Could not allocate buffer memory\n");

  float missingFloat = 0;
  if (!integerLayer) io.GetMissingFloat(&missingFloat);
  for (int first = 0; first < ny; first += perCall) {
    const int count = std::min(perCall, ny - first);
    if (!integerLayer)
      fillRows<float>(data, nx, first, count, static_cast<float*>(buffer.get()),
                      [&](float v) { return v == nodata ? missingFloat : v; });
    else if (datatype == GRID_SHORT)
      fillIntegerRows<int16_t>(width, data, nx, first, count, hasIntNodata, intNodata, missingInt, buffer.get());
    else
      fillIntegerRows<int32_t>(width, data, nx, first, count, hasIntNodata, intNodata, missingInt, buffer.get());
    // A row that was not stored must not end in a result reported whole.
    if (band > 0 ? io.PutWindowRows(layer, first, count, buffer.get()) < 0
                 : io.PutWindowRow(layer, first, buffer.get()) < 0) {
      buffer.reset();
      return giveUp("Could not write " + rowsNamed(first, count) + " of output grid " + file + "\n");
    }
  }
  buffer.reset();
  if (io.CellLyrClose(layer) < 0) {
    io.CellLyrDelete(file);
    io.GridIOExit();
    return fail(std::string("Could not write output grid ") + file + "\n");
  }
  io.GridIOExit();
  return 0;
}

int writeMatrix(GridIO& io, const char* file, void* const* data, int datatype, const GridGeometry& geo,
                std::string& message) {
  if (geo.filetype == GRID_ASCII) return ascii::writeGrid(file, data, datatype, geo, message);
  return writeLayer(io, file, data, datatype, geo, message);
}

// Only writeGrid hands a coordinate system on: the exported gridwrite takes
// none, so it leaves the layer's as it is and writes no side file.
void writeOrStop(GridIO& io, const std::string& path, void* const* data, int datatype, const GridGeometry& geo) {
  if (geo.filetype != GRID_ASCII) io.SetLayerCrs(geo.crs.c_str());
  std::string message;
  const int status = writeMatrix(io, path.c_str(), data, datatype, geo, message);
  // A Fatal's message goes out with one more line end.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  if (status != 0) throw Fatal(message, status);
  if (geo.filetype != GRID_ASCII || geo.crs.empty()) return;
  if (const std::string side = crsFileOf(path); !side.empty()) writeCrsFile(side, geo.crs);
}

}  // namespace

template <class T>
void writeGrid(const std::string& path, const GridGeometry& geometry, std::span<const T> cells, GridIO& io) {
  if (cells.size() != geometry.cells())
    throw Fatal("Grid '" + path + "' has " + std::to_string(cells.size()) + " cells for its " +
                std::to_string(geometry.ncols) + " x " + std::to_string(geometry.nrows));
  std::vector<void*> columns(static_cast<size_t>(geometry.ncols > 0 ? geometry.ncols : 1));
  T* const block = const_cast<T*>(cells.data());
  for (int32_t c = 0; c < geometry.ncols; ++c) columns[static_cast<size_t>(c)] = block + static_cast<size_t>(c) * static_cast<size_t>(geometry.nrows);
  writeOrStop(io, path, columns.data(), kGridDatatype<T>, geometry);
}

template <class T>
void writeGrid(const std::string& path, const Grid<T>& grid, GridIO& io) {
  writeOrStop(io, path, grid.matrix(), kGridDatatype<T>, grid.geometry);
}

template <class T>
void writeGrid(const std::string& path, const Grid<T>& grid) {
  writeGrid(path, grid, systemGridIO());
}

#define CT_GRID_WRITERS(T)                                                                   \
  template void writeGrid<T>(const std::string&, const GridGeometry&, std::span<const T>, GridIO&); \
  template void writeGrid<T>(const std::string&, const Grid<T>&, GridIO&);                  \
  template void writeGrid<T>(const std::string&, const Grid<T>&);
CT_GRID_WRITERS(int16_t)
CT_GRID_WRITERS(int32_t)
CT_GRID_WRITERS(float)
#undef CT_GRID_WRITERS

int gridWriteWith(GridIO& io, const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                  double bndbox[4], double csize, float nodata, int filetype) {
  GridGeometry geo;
  geo.ncols = nx;
  geo.nrows = ny;
  geo.dx = dx;
  geo.dy = dy;
  std::copy(bndbox, bndbox + 4, geo.bndbox);
  geo.cellsize = csize;
  geo.nodata = nodata;
  geo.filetype = filetype;
  std::string message;
  const int status = writeMatrix(io, file, data, datatype, geo, message);
  std::fputs(message.c_str(), stdout);
  return status;
}

}  // namespace ct

extern "C" int gridwrite(const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                         double bndbox[4], double csize, float nodata, int filetype) {
  return ct::gridWriteWith(ct::systemGridIO(), file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata,
                           filetype);
}
