// gridread: a raster through the raster layer when it opens the name,
// otherwise an ASCII grid file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "grid/ascii.h"
#include "grid/grid.h"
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

template <class T>
void convertRow(const void* buffer, bool integerLayer, float missingFloat, void** matrix, int ncols, int row) {
  for (int c = 0; c < ncols; ++c) {
    T& cell = static_cast<T*>(matrix[c])[row];
    if (integerLayer) {
      const int32_t v = static_cast<const int32_t*>(buffer)[c];
      const bool missing = v == kGridIOMissingInt;
      if constexpr (std::is_same_v<T, float>)
        cell = missing ? missingFloat : static_cast<float>(v);
      else if constexpr (sizeof(T) == 2)
        cell = missing ? int16_t{-9999} : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
      else
        cell = missing ? -9999 : v;
    } else {
      const float v = static_cast<const float*>(buffer)[c];
      if constexpr (std::is_same_v<T, float>) {
        cell = v;
      } else {
        // A cell without a number cannot be truncated: it counts as missing.
        const bool missing = v == missingFloat || !std::isfinite(v);
        const uint32_t bits = truncatedLowBits(v);
        if constexpr (sizeof(T) == 2)
          cell = missing ? int16_t{-9999} : static_cast<int16_t>(static_cast<uint16_t>(bits));
        else
          cell = missing ? -9999 : static_cast<int32_t>(bits);
      }
    }
  }
}

struct BufferFree {
  void operator()(void* p) const { std::free(p); }
};

int readLayer(GridIO& io, int layer, int cellType, const char* file, void*** data, int datatype, int* nx, int* ny,
              float* dx, float* dy, double bndbox[4], double* csize, float* nodata, int* filetype) {
  *filetype = GRID_ARCVIEW;
  *dx = *dy = static_cast<float>(*csize);
  const bool integerLayer = cellType == 1;
  if (integerLayer && datatype == GRID_FLOAT)
    std::printf("%s File contains integer data but was read as float\n", file);
  if (!integerLayer && (datatype == GRID_SHORT || datatype == GRID_INT))
    std::printf("%s File contains Float data but was read as Integer\n", file);

  auto giveUp = [&](const char* message, int status) {
    std::printf("%s", message);
    io.CellLyrClose(layer);
    io.GridIOExit();
    return status;
  };
  if (io.BndCellRead(file, bndbox) < 0) return giveUp("could not read bounding box of input grid\n", 1);
  double adjusted[4];
  if (io.AccessWindowSet(bndbox, *csize, adjusted) < 0) return giveUp("Could not set Window\n", 2);
  const int cols = io.WindowCols(), rows = io.WindowRows();
  // A window without cells cannot be read row by row.
  if (cols < 1 || rows < 1) return giveUp("Could not set Window\n", 2);
  *nx = cols;
  *ny = rows;
  void** matrix = matalloc(cols, rows, datatype);
  *data = matrix;

  float missingFloat = 0;
  io.GetMissingFloat(&missingFloat);
  *nodata = (datatype == GRID_SHORT || datatype == GRID_INT) ? -9999.0f : missingFloat;

  std::unique_ptr<void, BufferFree> buffer(std::calloc(static_cast<size_t>(cols), 4));
  if (!buffer) return giveUp("Could not allocate memory\n", 3);
  for (int r = 0; r < rows; ++r) {
    if (io.GetWindowRow(layer, r, buffer.get()) < 0) {
      // Reading on would hand back cells that were never read.
      std::printf("Could not read row %d of input grid %s\n", r, file);
      io.CellLyrClose(layer);
      io.GridIOExit();
      return 1;
    }
    switch (datatype) {
      case GRID_SHORT: convertRow<int16_t>(buffer.get(), integerLayer, missingFloat, matrix, cols, r); break;
      case GRID_INT: convertRow<int32_t>(buffer.get(), integerLayer, missingFloat, matrix, cols, r); break;
      default: convertRow<float>(buffer.get(), integerLayer, missingFloat, matrix, cols, r); break;
    }
  }
  buffer.reset();
  io.CellLyrClose(layer);
  io.GridIOExit();
  return 0;
}

}  // namespace

int gridReadWith(GridIO& io, const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                 double bndbox[4], double* csize, float* nodata, int* filetype) {
  if (io.GridIOSetup() >= 0) {
    int cellType = 0;
    const int layer = io.CellLayerOpen(file, 1, 1, &cellType, csize);
    if (layer >= 0)
      return readLayer(io, layer, cellType, file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata, filetype);
    io.GridIOExit();
  }
  return ascii::readGrid(file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata, filetype);
}

}  // namespace ct

extern "C" int gridread(const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                        double bndbox[4], double* csize, float* nodata, int* filetype) {
  return ct::gridReadWith(ct::systemGridIO(), file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata,
                          filetype);
}
