// tamrick's front end past the settings: both grids read, checked, handed on.
#include <memory>
#include <ostream>

#include "common/fatal.h"
#include "grid/grid.h"
#include "programs/tamrick/tamrick.h"

namespace ct {
namespace {

struct MatrixFree {
  void operator()(void** m) const { freeMatrix(m); }
};

// The matrix is held to the end of the run and freed on every way out.
struct Grid {
  std::unique_ptr<void*, MatrixFree> matrix;
  const float* block = nullptr;
  int32_t ncols = 0;
  int32_t nrows = 0;
};

// The geometry out-arguments are shared by both calls, as the area grid's
// values must be the ones left for scaling.
struct Geometry {
  float dx = 0, dy = 0;
  double bndbox[4] = {0, 0, 0, 0};
  double cellsize = 0;
  float nodata = 0;
  int filetype = 0;
};

Grid readGrid(const std::string& name, Geometry& geo) {
  Grid g;
  void** matrix = nullptr;
  const int status = gridread(name.c_str(), &matrix, GRID_FLOAT, &g.ncols, &g.nrows, &geo.dx, &geo.dy, geo.bndbox,
                              &geo.cellsize, &geo.nodata, &geo.filetype);
  g.matrix.reset(matrix);
  // Without a matrix the sizes are not set either: going on would read garbage.
  if (status != 0 || matrix == nullptr) throw Fatal("Error grid '" + name + "' could not be read");
  if (g.ncols > 0 && g.nrows > 0) g.block = static_cast<const float*>(matrix[0]);
  return g;
}

}  // namespace

int runTamrick(const TamrickSettings& settings, std::ostream& console) {
  if (settings.request != Request::Run) return answerTamrickRequest(settings.request, console);
  checkNumberOfPoints(settings.number_of_points);
  Geometry geo;
  const Grid slope = readGrid(settings.slopeFile, geo);
  const Grid area = readGrid(settings.areaFile, geo);
  if (slope.ncols != area.ncols || slope.nrows != area.nrows) throw Fatal("Incompatible grid sizes");
  const std::unique_ptr<SlopeAreaPair[]> pairs(new SlopeAreaPair[interiorCells(area.ncols, area.nrows)]);
  return sabin({area.block, slope.block, area.ncols, area.nrows, geo.dx, geo.dy, pairs.get()}, settings, console);
}

}  // namespace ct
