// Labelled areas against the edge of the data.
#include "grid/labels.h"

#include <cmath>

namespace ct {

std::vector<bool> labelsAtEdge(const Grid<int32_t>& labels, int64_t count, const Grid<int16_t>& flow) {
  // One slot more than count lets a label serve as its own index.
  std::vector<bool> edge(static_cast<size_t>(count) + 1, false);
  const GridGeometry& g = labels.geometry;
  const float nodata = flow.geometry.nodata;
  auto missing = [&](size_t j) { return flow[j] < 0 || (!std::isnan(nodata) && flow[j] == nodata); };
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const int32_t v = labels.at(c, r);
      // One edge cell settles a label, so its later cells skip the neighbour search; labels
      // outside 1 to count would index past the slots.
      if (v < 1 || v > count || edge[static_cast<size_t>(v)]) continue;
      bool at = g.onRing(c, r);
      for (int k = 1; k <= 8 && !at; ++k) {
        const int64_t j = d8Neighbour(g, c, r, k);
        if (j < 0) {
          at = true;
          continue;
        }
        const size_t n = static_cast<size_t>(j);
        // A ring neighbour counts only if it drains into this cell: for k = 1, the east one, its
        // code must point west.
        at = missing(n) || (g.onRing(n) && flow[n] == kD8Inflow[k]);
      }
      if (at) edge[static_cast<size_t>(v)] = true;
    }
  return edge;
}

}  // namespace ct
