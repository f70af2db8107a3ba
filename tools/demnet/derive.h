// The steps of demnet's run that other hosts of the library (the Python
// module) take as they are: the surface, D8 routing and the network, with
// the run's messages for bad input.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "grid/grid.h"
#include "tools/demnet/demnet.h"
#include "tools/demnet/progress.h"
#include "tools/demnet/routing.h"

namespace ct::demnet {

// z (of g's cells, column-major) from at(c, r): NaN where the cell is NaN
// or nodata. Returns the cells with data.
template <class At>
size_t surfaceOf(const GridGeometry& g, float nodata, At at, std::span<float> z) {
  std::atomic<size_t> counting{0};
  forBlocks(g, Spread{}, [&](int32_t first, int32_t end) {
    size_t counted = 0;
    for (int32_t c = first; c < end; ++c) {
      const size_t top = g.index(c, 0);
      for (int32_t r = 0; r < g.nrows; ++r) {
        const float v = at(c, r);
        const bool missing = std::isnan(v) || v == nodata;
        z[top + static_cast<size_t>(r)] = missing ? std::numeric_limits<float>::quiet_NaN() : v;
        counted += missing ? 0 : 1;
      }
    }
    counting += counted;
  });
  return counting;
}

// Depressions filled in z, then the D8 directions (flats drained after a
// level fill) and the D8 area.
struct D8Routing {
  Cells<int16_t> p;
  Cells<int32_t> ad8;
};
D8Routing routeD8(const GridGeometry& g, std::span<float> z, bool epsilonFill, Progress& progress);

// What picks the network: the threshold as given (cells, or with byArea map
// units squared, square metres on a grid in latitude and longitude) and the
// outlet near a point; the texts as the user gave them, for the messages.
struct NetworkRequest {
  double given = 0;
  bool byArea = false;
  std::string givenText;
  bool outletGiven = false;
  double outletAt[2] = {0, 0};
  std::string outletText[2];
  double snap = 3;
  std::string snapText = "3";
};

// The threshold in cells (as the area grid counts), or on a grid in
// latitude and longitude the threshold as given.
double thresholdCells(const GridGeometry& g, const NetworkRequest& request, bool geographic);

// The network of the request on routed cells; a request the grid cannot
// meet stops with the run's Fatal naming dem.
Network traceNetwork(const GridGeometry& g, std::span<const float> z, const D8Routing& d8,
                     const NetworkRequest& request, const std::string& dem);

}  // namespace ct::demnet
