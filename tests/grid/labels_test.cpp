// Labelled areas against the edge of the data, on a hand-made 5 x 5 grid.
#include "grid/labels.h"

#include <gtest/gtest.h>

namespace {

// Labels 1 (west) and 2 (east) inside the ring; 3 holds no cell.
ct::Grid<int32_t> labels(const ct::GridGeometry& g) {
  ct::Grid<int32_t> l(g, 0);
  for (int32_t r = 1; r <= 3; ++r) {
    l.at(1, r) = 1;
    l.at(2, r) = 1;
    l.at(3, r) = 2;
  }
  return l;
}

ct::GridGeometry shape() {
  ct::GridGeometry g;
  g.ncols = g.nrows = 5;
  g.cellsize = 1;
  g.nodata = -1;
  return g;
}

TEST(LabelsAtEdge, RingInflowAndMissingCellsMakeAnAreaIncomplete) {
  const ct::GridGeometry g = shape();
  struct Case {
    const char* what;
    int32_t c, r;
    int16_t code;
    bool one, two;
  } cases[] = {
      {"every ring cell drains out", -1, -1, 0, false, false},
      {"a ring cell in the west drains east into 1", 0, 2, 1, true, false},
      {"a ring cell in the north drains south-east into 1", 1, 0, 8, true, false},
      {"a ring cell in the east drains west into 2", 4, 1, 5, false, true},
      {"a ring cell beside 2 drains along the ring", 4, 2, 3, false, false},
      {"a ring cell beside 2 has no data", 4, 3, -1, false, true},
      {"a cell of 1 itself has no direction but data", 2, 2, 0, false, false},
      {"a cell of 1 has no data, beside both", 2, 2, -1, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ct::Grid<int16_t> flow(g, 0);
    // Ring cells drain straight out of the grid: north, south, west, east.
    for (int32_t c = 0; c < 5; ++c) {
      flow.at(c, 0) = 3;
      flow.at(c, 4) = 7;
    }
    for (int32_t r = 1; r < 4; ++r) {
      flow.at(0, r) = 5;
      flow.at(4, r) = 1;
    }
    if (k.c >= 0) flow.at(k.c, k.r) = k.code;
    const std::vector<bool> edge = ct::labelsAtEdge(labels(g), 3, flow);
    ASSERT_EQ(edge.size(), 4u);
    EXPECT_EQ(edge[1], k.one);
    EXPECT_EQ(edge[2], k.two);
    EXPECT_FALSE(edge[3]);
  }
}

}  // namespace
