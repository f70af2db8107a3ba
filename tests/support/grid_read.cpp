/*
 * Calls the grid reader through a raster layer, keeps its results and printed text in a GridRead,
 * and compares such a result with an expected geometry.
 */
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
  // Whatever the call left in matrix passes to r, whatever the status.
  r.matrix.reset(matrix);
}

void expectGeometry(const GridRead& r, const ExpectedGeometry& want) {
  EXPECT_EQ(r.filetype, want.filetype);
  EXPECT_EQ(r.ncols, want.ncols);
  EXPECT_EQ(r.nrows, want.nrows);
  // The expected size is narrowed first, because 0.1 as a float differs from 0.1 as a double.
  EXPECT_EQ(r.dx, static_cast<float>(want.cellsize));
  EXPECT_EQ(r.dy, static_cast<float>(want.cellsize));
  EXPECT_EQ(r.cellsize, want.cellsize);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.bndbox[i], want.bndbox[i]) << "bndbox[" << i << "]";
}

GridRead readGrid(const std::string& path, int datatype) {
  GridRead r;
  readGridWith(ct::systemGridIO(), path, datatype, r);
  return r;
}

}  // namespace ct::test
