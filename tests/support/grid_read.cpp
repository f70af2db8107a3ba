#include "tests/support/grid_read.h"

#include <gtest/gtest.h>

#include "platform/gridio/gridio.h"

namespace ct::test {

void readGridWith(ct::GridIO& io, const std::string& path, int datatype, GridRead& r) {
  void** matrix = nullptr;
  testing::internal::CaptureStdout();
  r.status = ct::gridReadWith(io, path.c_str(), &matrix, datatype, &r.ncols, &r.nrows, &r.dx, &r.dy, r.bndbox,
                              &r.cellsize, &r.nodata, &r.filetype);
  r.output = testing::internal::GetCapturedStdout();
  r.matrix.reset(matrix);
}

GridRead readGrid(const std::string& path, int datatype) {
  GridRead r;
  readGridWith(ct::systemGridIO(), path, datatype, r);
  return r;
}

}  // namespace ct::test
