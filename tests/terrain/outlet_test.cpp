// The outlet near a point (the cell of largest D8 area around it), and the
// network of a given outlet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/terrain/grids.h"
#include "terrain/routing.h"

namespace {

TEST(DemnetOutlet, LargestAreaWithinTheRadiusOffTheRing) {
  // 6 x 5 cells of 10 m, lower-left corner at (0, 0); -1 has no data.
  const ct::GridGeometry g = ct::test::gridShape(6, 5, 10);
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
    EXPECT_EQ(ct::terrain::snapOutlet(g, ad8, k.x, k.y, k.radius), expected);
  }
}

// The V-shaped valley of the step tests, z = 10 |c - 3| + 5 - r: from the
// valley cell of row 2 (area 21) only row 1 (area 14) lies upstream at a
// threshold of 10 cells, so the network is one link of two points.
TEST(DemnetOutlet, NetworkOfAGivenOutletStartsThere) {
  const ct::GridGeometry g = ct::test::gridShape(7, 6);
  std::vector<float> z(g.cells());
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 6; ++r) z[g.index(c, r)] = static_cast<float>(10 * std::abs(c - 3) + 5 - r);
  const std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
  const auto ad8 = ct::terrain::contributingArea(g, p);
  const auto net = ct::terrain::buildNetwork(g, z, p, ad8, 10, static_cast<int64_t>(g.index(3, 2)));
  EXPECT_EQ(net.basinCells, 21);
  ASSERT_EQ(net.links.size(), 1u);
  ASSERT_EQ(net.points.size(), 2u);
  EXPECT_EQ(net.points[0].y, 4.5f);
  EXPECT_EQ(net.points[0].distance, 1.0f);
  EXPECT_EQ(net.points[0].area, 14.0f);
  EXPECT_EQ(net.points[1].y, 3.5f);
  EXPECT_EQ(net.points[1].distance, 0.0f);
  // Without a given outlet, the largest basin's: row 4, 35 cells.
  EXPECT_EQ(ct::terrain::buildNetwork(g, z, p, ad8, 10).basinCells, 35);
}

}  // namespace
