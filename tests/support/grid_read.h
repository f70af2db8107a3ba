// gridread's out-arguments in one owner, with what it printed captured.
#pragma once

#include <string>

namespace ct {
class GridIO;
}

namespace ct::test {

struct GridRead {
  int status = -1;
  void** matrix = nullptr;
  int ncols = -1, nrows = -1, filetype = -1;
  float dx = -1, dy = -1, nodata = -12345;
  double bndbox[4] = {-1, -1, -1, -1};
  double cellsize = -1;
  std::string output;

  GridRead() = default;
  GridRead(GridRead&& other) noexcept;
  GridRead& operator=(GridRead&&) = delete;
  ~GridRead();
};

// gridread itself, and the same through a given raster layer.
GridRead readGrid(const std::string& path, int datatype);
void readGridWith(ct::GridIO& io, const std::string& path, int datatype, GridRead& r);

}  // namespace ct::test
