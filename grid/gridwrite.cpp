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

#include "common/atomic_file.h"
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

}  // namespace

// A raster layer made and written a band of rows at a time. open, put and
// close return 0 or a status with the message of the failure; after a
// failure the layer is gone and the raster layer shut down.
class LayerWriter {
 public:
  LayerWriter(GridIO& io, const char* file, int datatype, const GridGeometry& geo, std::string& message)
      : io_(io), file_(file), datatype_(datatype), geo_(geo), message_(message) {}
  ~LayerWriter() {
    if (layer_ >= 0) giveUp("");
  }

  // range, for integer cells: the least and the greatest value that is not
  // missing over the whole grid, or null to find it in data (the whole
  // matrix).
  int open(void* const* data, const std::pair<int32_t, int32_t>* range) {
    const char* file = file_;
    io_.GridIOSetup();
    io_.AccessWindowClear();
    if (io_.CellLyrExists(file)) {
      if (std::strlen(file) + 2 >= GRID_NAME_BUFFER) {
        io_.GridIOExit();
        return fail(std::string("Output grid name too long for its backup: ") + file + "\n");
      }
      const std::string backup = std::string(file) + "_b";
      if (io_.CellLyrExists(backup.c_str())) io_.GridDelete(backup.c_str());
      // Deleting the grid after a failed rename would lose it.
      if (io_.GridRename(file, backup.c_str()) < 0) {
        io_.GridIOExit();
        return fail(std::string("Could not preserve the existing output grid ") + file + " as " + backup + "\n");
      }
      std::printf("Output grid %s exists and will be overwritten.\n", file);
      std::printf("The old grid is preserved as %s\n", backup.c_str());
      io_.GridDelete(file);
    }
    integerLayer_ = datatype_ == GRID_SHORT || datatype_ == GRID_INT;
    layer_ = io_.CellLayerCreate(file, 3, 1, integerLayer_ ? 1 : 2, geo_.cellsize, geo_.bndbox);
    if (layer_ < 0) {
      const char* refusal = io_.LayerRefusal();
      const std::string reason = refusal ? refusal : "";
      io_.GridIOExit();
      if (!reason.empty()) return fail(std::string("Could not create output grid ") + file + ": " + reason + "\n");
      return fail(std::string("Could not cread output grid ") + file + "\n");
    }
    const int nx = geo_.ncols, ny = geo_.nrows;
    double adjusted[4];
    if (io_.AccessWindowSet(geo_.bndbox, geo_.cellsize, adjusted) < 0) return giveUp("Could not set Window\n");
    // The layer takes rows of the window's width from a buffer of nx cells.
    if (io_.WindowCols() != nx || io_.WindowRows() != ny) return giveUp("Could not set Window\n");
    // A no-data value that no 32-bit integer equals after truncation marks
    // no cell.
    const float n = std::trunc(geo_.nodata);
    hasIntNodata_ = n >= -2147483648.0f && n < 2147483648.0f;
    intNodata_ = hasIntNodata_ ? static_cast<int32_t>(n) : 0;
    // A layer with the block path takes whole blocks of rows at a time, and
    // integer cells in the narrowest type that holds them.
    band_ = io_.BlockRows(layer_);
    if (band_ > 0 && integerLayer_) {
      const auto [lo, hi] = range                      ? *range
                            : datatype_ == GRID_SHORT ? valueRange<int16_t>(data, nx, ny, hasIntNodata_, intNodata_)
                                                      : valueRange<int32_t>(data, nx, ny, hasIntNodata_, intNodata_);
      int32_t missing = 0;
      const int taken = io_.CellLyrValueRange(layer_, lo, hi, &missing);
      if (taken == 1 || taken == 2 || taken == 4) {
        width_ = taken;
        missingInt_ = missing;
      }
    }
    buffer_.reset(std::calloc(static_cast<size_t>(nx > 0 ? nx : 1) * static_cast<size_t>(rowsPerCall()),
                              static_cast<size_t>(width_)));
    if (!buffer_) return giveUp("Could not allocate buffer memory\n");
    if (!integerLayer_) io_.GetMissingFloat(&missingFloat_);
    return 0;
  }

  // Rows a call to put takes (the last may take fewer).
  int rowsPerCall() const { return band_ > 0 ? band_ : 1; }

  // Rows first .. first + count - 1 of the grid: row at + i of data's
  // columns is the grid's row first + i.
  int put(void* const* data, int at, int first, int count) {
    const int nx = geo_.ncols;
    if (!integerLayer_)
      fillRows<float>(data, nx, at, count, static_cast<float*>(buffer_.get()),
                      [&](float v) { return v == geo_.nodata ? missingFloat_ : v; });
    else if (datatype_ == GRID_SHORT)
      fillIntegerRows<int16_t>(width_, data, nx, at, count, hasIntNodata_, intNodata_, missingInt_, buffer_.get());
    else
      fillIntegerRows<int32_t>(width_, data, nx, at, count, hasIntNodata_, intNodata_, missingInt_, buffer_.get());
    // A row that was not stored must not end in a result reported whole.
    if (band_ > 0 ? io_.PutWindowRows(layer_, first, count, buffer_.get()) < 0
                  : io_.PutWindowRow(layer_, first, buffer_.get()) < 0) {
      buffer_.reset();
      return giveUp("Could not write " + rowsNamed(first, count) + " of output grid " + file_ + "\n");
    }
    return 0;
  }

  int close() {
    buffer_.reset();
    const int layer = layer_;
    layer_ = -1;
    if (io_.CellLyrClose(layer) < 0) {
      io_.CellLyrDelete(file_);
      io_.GridIOExit();
      return fail(std::string("Could not write output grid ") + file_ + "\n");
    }
    io_.GridIOExit();
    return 0;
  }

 private:
  int fail(std::string text) {
    message_ = std::move(text);
    return 5;
  }
  int giveUp(std::string text) {
    io_.CellLyrClose(layer_);
    io_.CellLyrDelete(file_);
    io_.GridIOExit();
    layer_ = -1;
    return fail(std::move(text));
  }

  GridIO& io_;
  const char* file_;
  int datatype_;
  const GridGeometry& geo_;
  std::string& message_;
  int layer_ = -1;
  bool integerLayer_ = false;
  bool hasIntNodata_ = false;
  int32_t intNodata_ = 0;
  int band_ = 0;
  int width_ = 4;
  int32_t missingInt_ = kGridIOMissingInt;
  float missingFloat_ = 0;
  BufferPtr buffer_{nullptr};
};

namespace {

int writeLayer(GridIO& io, const char* file, void* const* data, int datatype, const GridGeometry& geo,
               std::string& message) {
  LayerWriter layer(io, file, datatype, geo, message);
  if (const int status = layer.open(data, nullptr); status != 0) return status;
  const int perCall = layer.rowsPerCall();
  for (int first = 0; first < geo.nrows; first += perCall)
    if (const int status = layer.put(data, first, first, std::min(perCall, geo.nrows - first)); status != 0)
      return status;
  return layer.close();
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

template <class T>
struct BandWriter<T>::Ascii {
  AtomicFile file;
};

namespace {

[[noreturn]] void stop(std::string message, int status) {
  // A Fatal's message goes out with one more line end.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  throw Fatal(message, status);
}

std::vector<void*> bandColumns(const void* band, size_t cellBytes, int ncols, int count) {
  std::vector<void*> columns(static_cast<size_t>(ncols > 0 ? ncols : 1));
  char* const at = static_cast<char*>(const_cast<void*>(band));
  for (int c = 0; c < ncols; ++c)
    columns[static_cast<size_t>(c)] = at + static_cast<size_t>(c) * static_cast<size_t>(count) * cellBytes;
  return columns;
}

}  // namespace

template <class T>
BandWriter<T>::BandWriter(const std::string& path, const GridGeometry& geometry, GridIO& io,
                          std::pair<int32_t, int32_t> range)
    : path_(path), geometry_(geometry), io_(io) {
  if (geometry_.filetype == GRID_ASCII) {
    ascii_ = std::make_unique<Ascii>();
    if (ascii_->file.open(path_.c_str(), AtomicFile::Mode::Replace) != 0)
      stop("\nERROR: Cannot open output file (" + path_ + ").\n\n", 4);
    ascii::writeHeader(ascii_->file.get(), geometry_);
    return;
  }
  io_.SetLayerCrs(geometry_.crs.c_str());
  layer_ = std::make_unique<LayerWriter>(io_, path_.c_str(), kGridDatatype<T>, geometry_, message_);
  if (const int status = layer_->open(nullptr, &range); status != 0) {
    layer_.reset();
    stop(message_, status);
  }
}

template <class T>
BandWriter<T>::~BandWriter() = default;

template <class T>
int BandWriter<T>::bandRows() const {
  return layer_ ? layer_->rowsPerCall() : std::max(1, std::min(geometry_.nrows, 256));
}

template <class T>
void BandWriter<T>::put(int first, int count, std::span<const T> band) {
  const int expected = std::min(bandRows(), geometry_.nrows - next_);
  if (first != next_ || count != expected || band.size() != static_cast<size_t>(count) * static_cast<size_t>(geometry_.ncols))
    throw Fatal("Grid '" + path_ + "': rows " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                " do not follow the rows written");
  const std::vector<void*> columns = bandColumns(band.data(), sizeof(T), geometry_.ncols, count);
  next_ += count;
  if (ascii_) {
    ascii::writeValues(ascii_->file.get(), columns.data(), kGridDatatype<T>, geometry_.ncols, count);
    return;
  }
  if (const int status = layer_->put(columns.data(), 0, first, count); status != 0) {
    layer_.reset();
    stop(message_, status);
  }
}

template <class T>
void BandWriter<T>::close() {
  if (next_ != geometry_.nrows)
    throw Fatal("Grid '" + path_ + "': closed after " + std::to_string(next_) + " of its " +
                std::to_string(geometry_.nrows) + " rows");
  if (ascii_) {
    // A file cut short (a full disk) must not be reported as written.
    const int err = ascii_->file.commit();
    ascii_.reset();
    if (err != 0) stop("\nERROR: Cannot write output file (" + path_ + ").\n\n", 4);
    if (!geometry_.crs.empty())
      if (const std::string side = crsFileOf(path_); !side.empty()) writeCrsFile(side, geometry_.crs);
    return;
  }
  const int status = layer_->close();
  layer_.reset();
  if (status != 0) stop(message_, status);
}

template <class T>
std::pair<int32_t, int32_t> integerRange(std::span<const T> cells, float nodata) {
  const float n = std::trunc(nodata);
  const bool hasIntNodata = n >= -2147483648.0f && n < 2147483648.0f;
  const int32_t intNodata = hasIntNodata ? static_cast<int32_t>(n) : 0;
  int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
  for (const T cell : cells) {
    const int32_t v = cell;
    if (missingInt(v, hasIntNodata, intNodata)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

template class BandWriter<int16_t>;
template class BandWriter<int32_t>;
template class BandWriter<float>;
template std::pair<int32_t, int32_t> integerRange<int16_t>(std::span<const int16_t>, float);
template std::pair<int32_t, int32_t> integerRange<int32_t>(std::span<const int32_t>, float);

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
