// gridread's out-arguments in one owner, with what it printed captured.
#pragma once

#include <string>

#include "grid/grid.h"

namespace ct::test {

// Every out-argument starts at a value no read gives, so that a test sees
// which ones a failed read reached.
struct GridRead : ct::GridGeometry {
  GridRead() {
    ncols = nrows = filetype = -1;
    dx = dy = -1;
    nodata = -12345;
    bndbox[0] = bndbox[1] = bndbox[2] = bndbox[3] = -1;
    cellsize = -1;
  }
  int status = -1;
  ct::MatrixPtr matrix;
  std::string output;
};

// gridread itself, and the same through a given raster layer.
GridRead readGrid(const std::string& path, int datatype);
void readGridWith(ct::GridIO& io, const std::string& path, int datatype, GridRead& r);

// The geometry a successful read reports: its form, size, cell size (dx, dy
// and cellsize alike) and outer edges (xmin, ymin, xmax, ymax).
struct ExpectedGeometry {
  int filetype, ncols, nrows;
  double cellsize;
  double bndbox[4];
};
void expectGeometry(const GridRead& r, const ExpectedGeometry& want);

}  // namespace ct::test
