// The subbasin labelling as its rule reads: a recursive pre-order walk over
// reaches, and for every start cell a fill that repaints everything above
// it. Slow on deep reach trees; the reference for the linear labelling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/network.h"

namespace ct::test {

struct PlainFlowGrid {
  const int16_t* codes = nullptr;  // column-major, codes[c * nrows + r]
  int32_t ncols = 0;
  int32_t nrows = 0;
  double west = 0;
  double north = 0;
  double cellsize = 1;
};

struct PlainLabelResult {
  std::vector<int32_t> basin;  // column-major like the codes
  int64_t basins = 0;
  int64_t highestReach = 0;
  std::string console;
};

// Labels from reach 1 with the basin counter at 0 and the reach-number counter
// at 2N - 1. Link and point numbers must lie inside the tables; a start cell
// outside the grid paints nothing.
PlainLabelResult plainLabelling(const std::vector<LinkRecord>& links, const std::vector<PointRecord>& points,
                                const Subnetwork& reaches, const PlainFlowGrid& grid);

}  // namespace ct::test
