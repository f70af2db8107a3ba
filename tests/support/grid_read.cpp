#include "tests/support/grid_read.h"

#include <gtest/gtest.h>

#include <utility>

#include "grid/grid.h"

namespace ct::test {

GridRead::GridRead(GridRead&& o) noexcept
    : status(o.status),
      matrix(std::exchange(o.matrix, nullptr)),
      ncols(o.ncols),
      nrows(o.nrows),
      filetype(o.filetype),
      dx(o.dx),
      dy(o.dy),
      nodata(o.nodata),
      bndbox{o.bndbox[0], o.bndbox[1], o.bndbox[2], o.bndbox[3]},
      cellsize(o.cellsize),
      output(std::move(o.output)) {}

GridRead::~GridRead() { ct::freeMatrix(matrix); }

GridRead readGrid(const std::string& path, int datatype) {
  GridRead r;
  testing::internal::CaptureStdout();
  r.status = gridread(path.c_str(), &r.matrix, datatype, &r.ncols, &r.nrows, &r.dx, &r.dy, r.bndbox, &r.cellsize,
                      &r.nodata, &r.filetype);
  r.output = testing::internal::GetCapturedStdout();
  return r;
}

void readGridWith(ct::GridIO& io, const std::string& path, int datatype, GridRead& r) {
  testing::internal::CaptureStdout();
  r.status = ct::gridReadWith(io, path.c_str(), &r.matrix, datatype, &r.ncols, &r.nrows, &r.dx, &r.dy, r.bndbox,
                              &r.cellsize, &r.nodata, &r.filetype);
  r.output = testing::internal::GetCapturedStdout();
}

}  // namespace ct::test
