// The steps of demnet's run that other hosts of the library (the Python
// module) take as they are: the surface, D8 routing and the network, with
// the run's messages for bad input.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <string>

#include "common/context.h"
#include "grid/grid.h"
#include "terrain/breach.h"
#include "terrain/terrain.h"
#include "terrain/routing.h"
#include "terrain/tiles.h"

namespace ct::terrain {

// The range of the elevations with data, and the first infinite one in
// column-major order.
struct Elevations {
  double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();
  size_t firstInfinite = std::numeric_limits<size_t>::max();
};

// z (of g's cells, column-major) from at(c, r): NaN where the cell is NaN
// or nodata. Returns the cells with data; their range into range if given.
template <class At>
size_t surfaceOf(const GridGeometry& g, float nodata, At at, std::span<float> z, Elevations* range = nullptr,
                 const Context& ctx = defaultContext()) {
  std::atomic<size_t> counting{0};
  std::mutex rangeLock;
  forBlocks(g, Spread{}, [&](int32_t first, int32_t end) {
    size_t counted = 0;
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (int32_t c = first; c < end; ++c) {
      const size_t top = g.index(c, 0);
      for (int32_t r = 0; r < g.nrows; ++r) {
        const float v = at(c, r);
        const bool missing = std::isnan(v) || v == nodata;
        z[top + static_cast<size_t>(r)] = missing ? std::numeric_limits<float>::quiet_NaN() : v;
        counted += missing ? 0 : 1;
        if (!missing) low = std::min(low, v), high = std::max(high, v);
      }
    }
    counting += counted;
    if (!range) return;
    const std::lock_guard<std::mutex> hold(rangeLock);
    range->low = std::min<double>(range->low, low);
    range->high = std::max<double>(range->high, high);
    // An infinity is the least or the greatest value: only then is it sought.
    if (std::isinf(low) || std::isinf(high)) {
      const size_t top = g.index(first, 0), stop = top + static_cast<size_t>(end - first) * static_cast<size_t>(g.nrows);
      for (size_t i = top; i < stop && i < range->firstInfinite; ++i)
        if (std::isinf(z[i])) range->firstInfinite = i;
    }
  }, ctx);
  return counting;
}

// Depressions breached (when limits are given) and filled in z, then the D8
// directions (flats drained after a level fill) and the D8 area; each stage
// reported to the context by the name demnet's progress lines give it.
struct D8Routing {
  Cells<int16_t> p;
  Cells<int32_t> ad8;
};
D8Routing routeD8(const GridGeometry& g, std::span<float> z, bool epsilonFill, const BreachLimits* breach = nullptr,
                  const Context& ctx = defaultContext());
// The same up to the D8 codes, for a host that works the D8 area by tiles.
Cells<int16_t> routeCodes(const GridGeometry& g, std::span<float> z, bool epsilonFill,
                          const BreachLimits* breach = nullptr, const Context& ctx = defaultContext());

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

// The network of the request on routed cells, the stage "channel network"
// (its share done unknown);
// a request the grid cannot meet stops with the run's Fatal naming dem.
Network traceNetwork(const GridGeometry& g, std::span<const float> z, const D8Routing& d8,
                     const NetworkRequest& request, const std::string& dem, const Context& ctx = defaultContext());

// traceNetwork's network and messages from the codes alone, the stages "D8
// area" and "channel network": the D8 area is worked tile by tile on the
// context's threads (tiles of tileCells x tileCells) and only the channel
// cells and the outlet's candidates are kept, so that no whole-grid area is
// held. Where the channel cells would take more than a whole-grid area
// (a threshold of a few cells), the area is made whole after all.
Network traceNetworkByTiles(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                            const NetworkRequest& request, const std::string& dem, int32_t tileCells = 512,
                            const Context& ctx = defaultContext());

}  // namespace ct::terrain
