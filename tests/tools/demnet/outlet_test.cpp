// The outlet near a point: the cell of largest D8 area around it.
#include <gtest/gtest.h>

#include "tests/tools/demnet/grids.h"
#include "tools/demnet/routing.h"

namespace {

// Checks snapOutlet against a small hand-made area grid, one table row for each case. Each case
// gives a point in map units and a radius in cells, and expects the index of the chosen cell or
// -1. The grid is typed row by row from the north and columnMajor rearranges it, so a cell's
// column and row can be read off the layout below.
TEST(DemnetOutlet, LargestAreaWithinTheRadiusOffTheRing) {
  // 6 x 5 cells of 10 m, lower-left corner at (0, 0); -1 has no data.
  const ct::demnet::GridShape g = ct::test::gridShape(6, 5, 10);
  const std::vector<int32_t> ad8 = ct::test::columnMajor(g, std::vector<int32_t>{99, 1, 1, 1, 1, 1,  //
                                                                                   1, 3, 1, 7, 2, 1,   //
                                                                                   1, 1, 5, 1, 7, 1,   //
                                                                                   1, -1, 9, 1, 1, 1,  //
                                                                                   1, 1, 1, 1, 1, 99});
  struct Case {
    const char* what;
    double x, y, radius;
    int column, row;  // -1: none
  };
  // Rows count down from the north edge at y = 50, so (45, 25) is column 4, row 2, an area of 7.
  // The other 7 at column 3, row 1 is 1.41 cells away: radius 1 misses it, radius 1.5 ties and the
  // lower column wins.
  const Case cases[] = {
      {"radius 0 keeps the cell", 25, 25, 0, 2, 2},
      {"one cell around reaches the 9 south", 25, 25, 1, 2, 3},
      {"diagonals lie 1.41 cells off", 45, 25, 1, 4, 2},
      {"two 7s: the first in column-major order", 45, 25, 1.5, 3, 1},
      {"the ring's 99s never count", 15, 45, 2, 1, 1},
      {"a cell without data is passed over", 15, 15, 0, -1, -1},
      {"a ring cell with nothing inside the radius", 5, 5, 0, -1, -1},
      {"west of the grid", -1, 25, 9, -1, -1},
      {"north of the grid", 25, 50.5, 9, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int64_t expected = k.column < 0 ? -1 : static_cast<int64_t>(g.index(k.column, k.row));
    EXPECT_EQ(ct::demnet::snapOutlet(g, ad8, k.x, k.y, k.radius), expected);
  }
}

}  // namespace
