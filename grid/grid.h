// The grid and file utility module carried and exported by every program:
// file names from a prefix, text lines, grid matrices, and grid reading and
// writing (ASCII grid files, or rasters through the platform raster layer).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#define GRID_SHORT 1
#define GRID_INT 2
#define GRID_FLOAT 3

#define GRID_ASCII 0
#define GRID_ARCVIEW 1

// Size of every file-name and line buffer handed to these functions.
#define GRID_NAME_BUFFER 4096

extern "C" {

// Puts suffix in front of the prefix's extension (its last '.'); returns the
// length of the stem, the part of the prefix in front of that '.'.
// A result that would not fit GRID_NAME_BUFFER is refused with a Fatal.
int nameadd(char* dest, const char* prefix, const char* suffix);

// Reads one line into buf (GRID_NAME_BUFFER characters): 0 after a line end,
// -1 at end of file, or the code of the last character read when the line
// holds more than GRID_NAME_BUFFER - 1 characters (the rest stays unread).
int readline(std::FILE* fp, char* buf);

// Skips the rest of the current line.
void eol(std::FILE* fp);

// One block of nx * ny elements plus nx column pointers into it, so that
// m[c][r] is column c, row r and m[0] is the whole column-major block.
// Ends the program (Fatal, status 2 or 3) when memory runs out.
void** matalloc(int nx, int ny, int datatype);

int gridread(const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
             double bndbox[4], double* csize, float* nodata, int* filetype);

int gridwrite(const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
              double bndbox[4], double csize, float nodata, int filetype);
}

namespace ct {

class GridIO;

// Size, cell size, bounding box, no-data value and file kind of a grid, as
// gridread reports them (dx and dy stay the floats it gives, which tamrick's
// scaling reads), and its coordinate system. Cells are column-major: (c, r)
// is element c * nrows + r, column 0 west, row 0 north.
struct GridGeometry {
  int32_t ncols = 0;
  int32_t nrows = 0;
  float dx = 0, dy = 0;
  double bndbox[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax (outer edges)
  double cellsize = 0;
  float nodata = std::numeric_limits<float>::quiet_NaN();  // NaN: the grid names none
  int32_t filetype = GRID_ASCII;
  // WKT as the raster or the ".prj" beside an ASCII grid holds it (ESRI's
  // dialect as often as OGC's); empty when none is recorded.
  std::string crs;

  size_t cells() const { return static_cast<size_t>(ncols) * static_cast<size_t>(nrows); }
  size_t index(int32_t c, int32_t r) const {
    assert(c >= 0 && c < ncols && r >= 0 && r < nrows);
    return static_cast<size_t>(c) * static_cast<size_t>(nrows) + static_cast<size_t>(r);
  }
  int32_t column(size_t i) const { return static_cast<int32_t>(i / static_cast<size_t>(nrows)); }
  int32_t row(size_t i) const { return static_cast<int32_t>(i % static_cast<size_t>(nrows)); }
  bool onRing(int32_t c, int32_t r) const { return c == 0 || r == 0 || c == ncols - 1 || r == nrows - 1; }
  bool onRing(size_t i) const { return onRing(column(i), row(i)); }
};

// D8 code k (1 east, 2 north-east, ..., 8 south-east; index 0 unused) moves
// by these offsets; kD8Inflow[k] is the code with which the neighbour at k
// drains back into the centre.
inline constexpr int32_t kD8ColumnOffset[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr int32_t kD8RowOffset[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
inline constexpr int16_t kD8Inflow[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};

// The cell that code k of cell (c, r) points to, or -1 when it leaves the
// grid. Without a division: this runs eight times per cell.
inline int64_t d8Neighbour(const GridGeometry& g, int32_t c, int32_t r, int k) {
  assert(k >= 1 && k <= 8);
  c += kD8ColumnOffset[k];
  r += kD8RowOffset[k];
  if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows) return -1;
  return static_cast<int64_t>(g.index(c, r));
}
inline int64_t d8Neighbour(const GridGeometry& g, size_t i, int k) {
  return d8Neighbour(g, g.column(i), g.row(i), k);
}

// Owners that close a file and free a malloc'd buffer on every way out.
struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
struct BufferFree {
  void operator()(void* p) const { std::free(p); }
};
using BufferPtr = std::unique_ptr<void, BufferFree>;

// Frees a matrix made by matalloc (the programs keep theirs to the end).
void freeMatrix(void** matrix);

struct MatrixFree {
  void operator()(void** m) const { freeMatrix(m); }
};
using MatrixPtr = std::unique_ptr<void*, MatrixFree>;

template <class T>
inline constexpr int kGridDatatype = std::is_same_v<T, int16_t>   ? GRID_SHORT
                                     : std::is_same_v<T, int32_t> ? GRID_INT
                                     : std::is_same_v<T, float>   ? GRID_FLOAT
                                                                  : 0;

// A grid's cells with its geometry. The cells are a matalloc matrix, so that
// gridread can hand one over as its result without a copy.
template <class T>
class Grid {
  static_assert(kGridDatatype<T> != 0, "grid cells are int16_t, int32_t or float");

 public:
  Grid() = default;
  // Cells not cleared, as matalloc leaves them.
  explicit Grid(const GridGeometry& g) : geometry(g), matrix_(matalloc(g.ncols, g.nrows, kGridDatatype<T>)) {}
  Grid(const GridGeometry& g, T value) : Grid(g) { std::fill_n(data(), g.cells(), value); }
  // Takes over a matalloc matrix of g's size.
  Grid(const GridGeometry& g, MatrixPtr matrix) : geometry(g), matrix_(std::move(matrix)) {}

  GridGeometry geometry;

  int32_t ncols() const { return geometry.ncols; }
  int32_t nrows() const { return geometry.nrows; }
  size_t cells() const { return geometry.cells(); }
  T* data() { return matrix_ ? static_cast<T*>(matrix_.get()[0]) : nullptr; }
  const T* data() const { return matrix_ ? static_cast<const T*>(matrix_.get()[0]) : nullptr; }
  std::span<T> values() { return {data(), matrix_ ? cells() : 0}; }
  std::span<const T> values() const { return {data(), matrix_ ? cells() : 0}; }
  T& operator[](size_t i) {
    assert(i < cells());
    return data()[i];
  }
  const T& operator[](size_t i) const {
    assert(i < cells());
    return data()[i];
  }
  T& at(int32_t c, int32_t r) { return data()[geometry.index(c, r)]; }
  const T& at(int32_t c, int32_t r) const { return data()[geometry.index(c, r)]; }
  // The column pointers, the matrix form of the exported functions.
  void* const* matrix() const { return matrix_.get(); }
  // Hands the matrix over to a caller that frees it with freeMatrix.
  void** release() { return matrix_.release(); }

 private:
  MatrixPtr matrix_;
};

// Reads a grid (an ASCII grid file, or a raster through the raster layer)
// as gridread does; what gridread would print on failure and return as its
// status is thrown as a Fatal. Warnings are printed and the read goes on.
// The coordinate system comes from the raster, or from crsFileOf(path)
// beside an ASCII grid.
template <class T>
Grid<T> readGrid(const std::string& path);
template <class T>
Grid<T> readGrid(const std::string& path, GridIO& io);

// Called with a grid's geometry once its header gives the size, before the
// cells are allocated or read, so that a run too large for the memory is
// refused before it takes any; what it throws ends the read.
using GridSizeCheck = std::function<void(const GridGeometry&)>;
template <class T>
Grid<T> readGrid(const std::string& path, const GridSizeCheck& check);
template <class T>
Grid<T> readGrid(const std::string& path, GridIO& io, const GridSizeCheck& check);

// Columns col0 .. col0 + ncols - 1 and rows row0 .. row0 + nrows - 1 of a
// grid; they may reach beyond its edges.
struct GridWindow {
  int32_t col0 = 0, row0 = 0, ncols = 0, nrows = 0;
  // The raster's note on its cell type (integers read as floats) left
  // unprinted: for the windows of a grid whose header read gave it once.
  bool quiet = false;
};
// The window's cells of the grid at path, as readGrid<float> reads them,
// cells beyond the grid's edges holding its nodata value; whole receives
// the grid's geometry (check sees it first). A raster is read through the
// window alone; an ASCII grid is read whole and the window copied.
Grid<float> readWindow(const std::string& path, GridIO& io, const GridWindow& window, GridGeometry& whole,
                       const GridSizeCheck& check = GridSizeCheck());

// Writes cells of geometry's size in the form of geometry.filetype, as
// gridwrite does; a failure is thrown as a Fatal with gridwrite's message
// and status. A coordinate system goes into the raster, or into
// crsFileOf(path) beside an ASCII grid; without one no side file is written.
template <class T>
void writeGrid(const std::string& path, const Grid<T>& grid);
template <class T>
void writeGrid(const std::string& path, const Grid<T>& grid, GridIO& io);
// The same for cells held elsewhere, column-major.
template <class T>
void writeGrid(const std::string& path, const GridGeometry& geometry, std::span<const T> cells, GridIO& io);

// A grid written a band of rows at a time, top to bottom, for cells never
// held whole (tiles on the ranks of a message-passing run, or out of core):
// the same file writeGrid makes of the whole grid. Bands of bandRows() rows
// (the last one fewer) go to put in order, each column-major with count
// rows; close puts the file in place. A failure throws writeGrid's Fatal.
// range: for integer cells, the least and greatest value over the whole
// grid that is neither geometry's nodata nor the layer's missing integer,
// which writeGrid would find in the cells (a raster stores the cells in the
// narrowest type that holds them).
class LayerWriter;
template <class T>
class BandWriter {
 public:
  BandWriter(const std::string& path, const GridGeometry& geometry, GridIO& io,
             std::pair<int32_t, int32_t> range = {0, -1});
  ~BandWriter();
  BandWriter(const BandWriter&) = delete;
  BandWriter& operator=(const BandWriter&) = delete;
  int bandRows() const;
  void put(int first, int count, std::span<const T> band);
  void close();

 private:
  std::string path_;
  GridGeometry geometry_;
  GridIO& io_;
  std::string message_;
  std::unique_ptr<LayerWriter> layer_;
  struct Ascii;
  std::unique_ptr<Ascii> ascii_;
  int next_ = 0;
};

// The least and greatest value of integer cells as BandWriter's range takes
// them, for a part of the grid; parts combine by min and max.
template <class T>
std::pair<int32_t, int32_t> integerRange(std::span<const T> cells, float nodata);

// gridread and gridwrite through the raster layer io instead of the
// system's, so that tests can stand in a layer of their own.
int gridReadWith(GridIO& io, const char* file, void*** data, int datatype, int* nx, int* ny, float* dx, float* dy,
                 double bndbox[4], double* csize, float* nodata, int* filetype);
int gridWriteWith(GridIO& io, const char* file, void** data, int datatype, int nx, int ny, float dx, float dy,
                  double bndbox[4], double csize, float nodata, int filetype);

// The side file that holds an ASCII grid's coordinate system, named as GIS
// (GDAL's AAIGrid reader among them) look for it: the extension of the file
// name replaced by ".prj", or ".prj" appended when it has none ("dem.asc"
// gives "dem.prj", "demw" gives "demw.prj"); empty for a grid whose own name
// ends in ".prj", which has no room for one.
std::string crsFileOf(const std::string& gridPath);
// The text of a coordinate system file, as it stands; empty when there is
// no such file or it holds only white space. A file that exists but cannot
// be read stops with a Fatal naming it.
std::string readCrsFile(const std::string& path);
// The same text with its white space, or nothing when there is no such file.
std::optional<std::string> readCrsText(const std::string& path);
// What an ASCII grid's side file holds: crsFileOf(gridPath), or the same
// name ending in ".PRJ" when only that one exists, as GDAL also takes it.
std::string readCrsBeside(const std::string& gridPath);
// The files beside a grid that its readers take with it or its writers may
// put there: the coordinate system file in both spellings, and the .aux.xml
// that GDAL keeps beside a raster.
std::vector<std::string> gridSideFiles(const std::string& gridPath);
// Writes wkt as the whole of a coordinate system file, through a temporary
// renamed over it; a failure stops with a Fatal naming it.
void writeCrsFile(const std::string& path, const std::string& wkt);

// nameadd into a string; *stem receives its result.
std::string nameAdd(const std::string& prefix, const std::string& suffix, int* stem = nullptr);

// The first stem characters of prefix followed by ending, refused like
// nameadd when it would not fit a name buffer.
std::string stemName(const std::string& prefix, int stem, const std::string& ending);

}  // namespace ct
