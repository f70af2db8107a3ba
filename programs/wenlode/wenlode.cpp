// wenlode's run: network files, reaches, the flow-direction grid, the
// labelling and the subbasin grid written in the form it was read.
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

#include "common/fatal.h"
#include "grid/grid.h"
#include "programs/wenlode/wenlode.h"

namespace ct {

namespace {

// A matrix of matalloc, freed on every way out of the run.
struct Matrix {
  void** m = nullptr;
  Matrix() = default;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  ~Matrix() { freeMatrix(m); }
};

template <class Cell>
int labelAndWrite(const WenlodeSettings& s, const FlowGrid& grid, const LabelPlan& plan, int datatype,
                  double bndbox[4], float dx, float dy, int filetype) {
  Matrix basin;
  basin.m = matalloc(grid.ncols, grid.nrows, datatype);
  Cell* cells = static_cast<Cell*>(basin.m[0]);
  std::memset(cells, 0, static_cast<size_t>(grid.ncols) * static_cast<size_t>(grid.nrows) * sizeof(Cell));
  paintSubbasins(grid, plan, cells);
  return gridwrite(s.outputFile.c_str(), basin.m, datatype, grid.ncols, grid.nrows, dx, dy, bndbox,
                   grid.cellsize, -1.0f, filetype);
}

}  // namespace

int runWenlode(const WenlodeSettings& s, std::ostream& console) {
  if (s.request != Request::Run) return answerWenlodeRequest(s.request, console);
  const std::vector<LinkRecord> links = loadTreeFile(s.linkFile);
  const std::vector<PointRecord> points = loadCoordFile(s.coordFile);
  const Subnetwork reaches = reachselect(links, points, s.orderthresh, s.linkFile);

  Matrix flow;
  int ncols = 0, nrows = 0, filetype = 0;
  float dx = 0, dy = 0, nodata = 0;
  double bndbox[4] = {0, 0, 0, 0}, cellsize = 0;
  console << std::flush;
  const int read = gridread(s.gridFile.c_str(), &flow.m, GRID_SHORT, &ncols, &nrows, &dx, &dy, bndbox, &cellsize,
                            &nodata, &filetype);
  if (read != 0) return read;
  if (!flow.m) throw Fatal("Flow-direction grid '" + s.gridFile + "' could not be read");

  FlowGrid grid;
  grid.codes = static_cast<const int16_t*>(flow.m[0]);
  grid.ncols = ncols;
  grid.nrows = nrows;
  grid.west = bndbox[0];
  grid.north = bndbox[3];
  grid.cellsize = cellsize;

  LabelInput in;
  in.links = links;
  in.points = points;
  in.reaches = &reaches;
  in.grid = grid;
  in.linkFileName = s.linkFile;
  in.coordFileName = s.coordFile;
  const LabelPlan plan = labelReaches(in, console);
  console << "Number of basins " << plan.basins << "\n Highest reach number " << plan.highestReach << "\n";

  if (plan.basins > std::numeric_limits<int16_t>::max()) {
    // Wider cells rather than numbers that wrap into other basins' numbers.
    console << "Subbasin numbers exceed 32767: the subbasin grid is written with 32-bit cells\n" << std::flush;
    return labelAndWrite<int32_t>(s, grid, plan, GRID_INT, bndbox, dx, dy, filetype);
  }
  console << std::flush;
  return labelAndWrite<int16_t>(s, grid, plan, GRID_SHORT, bndbox, dx, dy, filetype);
}

}  // namespace ct
