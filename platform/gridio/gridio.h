// The raster layer that gridread and gridwrite reach rasters through: the
// calls of the ArcView GridIO library, under their own names, as one seam.
// The GDAL-backed implementation is a plug-in loaded on first use, so that
// programs that never read a raster do not pay GDAL's start-up cost.
#pragma once

#include <cstdint>
#include <string>

namespace ct {

// Results and handles are ints; a negative result means failure. Row
// buffers hold `WindowCols` 4-byte cells: int32 for integer layers (missing
// cells kGridIOMissingInt), float for float layers (missing cells the value
// GetMissingFloat gives); rows written to an integer layer may be narrower
// (CellLyrValueRange).
class GridIO {
 public:
  virtual ~GridIO() = default;

  virtual int GridIOSetup() = 0;
  virtual int GridIOExit() = 0;
  // mode 1 read only; access 1 row access. cellType receives 1 (integer
  // cells) or 2 (float cells), cellSize the cell size.
  virtual int CellLayerOpen(const char* name, int mode, int access, int* cellType, double* cellSize) = 0;
  // mode 3 write only; access 1 row access; cellType 1 integer, 2 float.
  virtual int CellLayerCreate(const char* name, int mode, int access, int cellType, double cellSize,
                              const double box[4]) = 0;
  virtual int CellLyrClose(int layer) = 0;
  virtual int CellLyrExists(const char* name) = 0;
  virtual int CellLyrDelete(const char* name) = 0;
  virtual int GridDelete(const char* name) = 0;
  virtual int GridRename(const char* from, const char* to) = 0;
  // box: xmin, ymin, xmax, ymax (outer edges).
  virtual int BndCellRead(const char* name, double box[4]) = 0;
  virtual int AccessWindowSet(const double box[4], double cellSize, double adjusted[4]) = 0;
  virtual int AccessWindowClear() = 0;
  virtual int WindowRows() = 0;
  virtual int WindowCols() = 0;
  // row 0 is the top row of the window.
  virtual int GetWindowRow(int layer, int row, void* buffer) = 0;
  virtual int PutWindowRow(int layer, int row, const void* buffer) = 0;
  virtual int GetMissingFloat(float* value) = 0;
  // The block path, for layers that move many rows per call: rows first to
  // first + count - 1 of the window, one after another in one buffer, each
  // as GetWindowRow gives it and PutWindowRow takes it. BlockRows is how many
  // rows a call should hold (whole blocks of the file), or 0 when the layer
  // has the row calls only.
  virtual int BlockRows(int /*layer*/) { return 0; }
  virtual int GetWindowRows(int /*layer*/, int /*first*/, int /*count*/, void* /*buffer*/) { return -1; }
  virtual int PutWindowRows(int /*layer*/, int /*first*/, int /*count*/, const void* /*buffer*/) { return -1; }
  // For a created integer layer before its first row: the least and the
  // greatest value that is not missing (lo > hi: there is none), so that the
  // cells can be stored in a narrower type. The row calls then take the
  // cells in that type: the result is their width in bytes (1, 2 or 4),
  // each cell the low bits of its value and a missing cell *missing, so
  // that the layer hands the rows on as they are. -1 when not taken: the
  // rows stay 4-byte cells.
  virtual int CellLyrValueRange(int /*layer*/, int32_t /*lo*/, int32_t /*hi*/, int32_t* /*missing*/) { return -1; }
  // Why the last CellLayerOpen refused a raster it could read (several
  // bands, cells that are not square, ...), in words that follow "cannot be
  // read: "; null when the name was no raster to it.
  virtual const char* LayerRefusal() { return nullptr; }
  // The coordinate system (WKT, empty for none) that CellLayerCreate gives
  // its layers: the one SetLayerCrs set or, since CellLayerOpen sets it too,
  // that of the layer opened last, so that the exported gridwrite carries the
  // system of the raster read before it. A layer that keeps no coordinate
  // systems ignores both.
  virtual const char* LayerCrs() { return ""; }
  virtual void SetLayerCrs(const char* /*wkt*/) {}
};

// 0x80000001, the missing cell of integer rows.
inline constexpr int kGridIOMissingInt = -2147483647;

// The layer gridread and gridwrite use, served by the plug-in from the
// running program's folder (or ../lib beside it). GridIOSetup fails when
// there is no plug-in file; the plug-in is loaded by the first call that
// needs it, and when it cannot be loaded every call fails.
GridIO& systemGridIO();

// A layer served by the plug-in at path; GridIOSetup fails when it cannot
// be loaded. For tests and benchmarks that name their plug-in.
GridIO& pluginGridIO(const std::string& path);

// File name of the plug-in.
inline constexpr const char* kGridIOPluginName = "libct_gridio_gdal.so";

}  // namespace ct

// The one entry point of the plug-in: a layer of this interface version, or
// null when the versions differ. The plug-in owns the object.
#define CT_GRIDIO_PLUGIN_VERSION 5
extern "C" ct::GridIO* ct_gridio_plugin(int version);
