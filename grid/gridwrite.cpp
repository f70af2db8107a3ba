// gridwrite: an ASCII grid file, or a raster through the raster layer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "grid/ascii.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"

namespace ct {
namespace {

struct BufferFree {
  void operator()(void* p) const { std::free(p); }
};

int writeLayer(GridIO& io, const char* file, void** data, int datatype, int nx, int ny, double bndbox[4],
               double csize, float nodata) {
  io.GridIOSetup();
  io.AccessWindowClear();
  if (io.CellLyrExists(file)) {
    if (std::strlen(file) + 2 >= GRID_NAME_BUFFER) {
      std::printf("Output grid name too long for its backup: %s\n", file);
      io.GridIOExit();
      return 5;
    }
    const std::string backup = std::string(file) + "_b";
    if (io.CellLyrExists(backup.c_str())) io.GridDelete(backup.c_str());
    // Deleting the grid after a failed rename would lose it.
    if (io.GridRename(file, backup.c_str()) < 0) {
      std::printf("Could not preserve the existing output grid %s as %s\n", file, backup.c_str());
      io.GridIOExit();
      return 5;
    }
    std::printf("Output grid %s exists and will be overwritten.\n", file);
    std::printf("The old grid is preserved as %s\n", backup.c_str());
    io.GridDelete(file);
  }
  const bool integerLayer = datatype == GRID_SHORT || datatype == GRID_INT;
  const int layer = io.CellLayerCreate(file, 3, 1, integerLayer ? 1 : 2, csize, bndbox);
  if (layer < 0) {
    std::printf("Could not cread output grid %s\n", file);
    io.GridIOExit();
    return 5;
  }
  auto giveUp = [&](const char* message) {
    std::printf("%s", message);
    io.CellLyrClose(layer);
    io.CellLyrDelete(file);
    io.GridIOExit();
    return 5;
  };
  double adjusted[4];
  if (io.AccessWindowSet(bndbox, csize, adjusted) < 0) return giveUp("Could not set Window\n");
  // The layer takes rows of the window's width from a buffer of nx cells.
  if (io.WindowCols() != nx || io.WindowRows() != ny) return giveUp("Could not set Window\n");
  std::unique_ptr<void, BufferFree> buffer(std::calloc(static_cast<size_t>(nx > 0 ? nx : 1), 4));
  if (!buffer) return giveUp("Could not allocate buffer memory\n");

  // A no-data value that no 32-bit integer equals after truncation marks
  // no cell.
  const float n = std::trunc(nodata);
  const bool hasIntNodata = n >= -2147483648.0f && n < 2147483648.0f;
  const int32_t intNodata = hasIntNodata ? static_cast<int32_t>(n) : 0;
  float missingFloat = 0;
  if (!integerLayer) io.GetMissingFloat(&missingFloat);
  for (int r = 0; r < ny; ++r) {
    if (integerLayer) {
      int32_t* row = static_cast<int32_t*>(buffer.get());
      for (int c = 0; c < nx; ++c) {
        const int32_t v = datatype == GRID_SHORT ? int32_t{static_cast<const int16_t*>(data[c])[r]}
                                                 : static_cast<const int32_t*>(data[c])[r];
        row[c] = hasIntNodata && v == intNodata ? kGridIOMissingInt : v;
      }
    } else {
      float* row = static_cast<float*>(buffer.get());
      for (int c = 0; c < nx; ++c) {
        const float v = static_cast<const float*>(data[c])[r];
        row[c] = v == nodata ? missingFloat : v;
      }
    }
    // A row that was not stored must not end in a result reported whole.
    if (io.PutWindowRow(layer, r, buffer.get()) < 0) {
      std::printf("Could not write row %d of output grid %s\n", r, file);
      buffer.reset();
      io.CellLyrClose(layer);
      io.CellLyrDelete(file);
      io.GridIOExit();
      return 5;
    }
  }
  buffer.reset();
  if (io.CellLyrClose(layer) < 0) {
    std::printf("Could not write output grid %s\n", file);
    io.CellLyrDelete(file);
    io.GridIOExit();
    return 5;
  }
  io.GridIOExit();
  return 0;
}

}  // namespace

int gridWriteWith(GridIO& io, const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                  double bndbox[4], double csize, float nodata, int filetype) {
  if (filetype == GRID_ASCII) return ascii::writeGrid(file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata);
  return writeLayer(io, file, data, datatype, nx, ny, bndbox, csize, nodata);
}

}  // namespace ct

extern "C" int gridwrite(const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                         double bndbox[4], double csize, float nodata, int filetype) {
  return ct::gridWriteWith(ct::systemGridIO(), file, data, datatype, nx, ny, dx, dy, bndbox, csize, nodata,
                           filetype);
}
