// Where a basin meets the edge of the data: cells on the grid's outermost
// ring or beside a cell without data, the outlet aside.
#include <gtest/gtest.h>

#include "tests/terrain/grids.h"
#include "terrain/terrain.h"

namespace {

using ct::GridGeometry;
using ct::test::columnMajor;

}  // namespace

namespace {

// The interior 3 x 3 cells drain to the outlet at column 2, row 3, which
// drains south off onto the ring; every ring cell drains out of the grid.
const std::vector<int16_t> kBowl = {
    3, 3, 3, 3, 3,  //
    5, 8, 7, 6, 1,  //
    5, 8, 7, 6, 1,  //
    5, 1, 7, 5, 1,  //
    7, 7, 7, 7, 7};

TEST(EdgeOfData, OnlyBasinCellsOnTheRingOrBesideMissingCellsCount) {
  const GridGeometry g = ct::test::gridShape(5, 5);
  const size_t outlet = g.index(2, 3);
  struct Case {
    const char* what;
    int ringC, ringR, ringCode;  // a ring cell turned into the basin (-1: none)
    int missingC, missingR;      // a cell without data (-1: none)
    int64_t expected;
  } cases[] = {
      {"a whole basin", -1, -1, 0, -1, -1, 0},
      {"a ring cell draining in", 0, 2, 1, -1, -1, 1},
      {"a missing cell beside three of the basin's", -1, -1, 0, 4, 2, 3},
      {"a missing cell beside the outlet, which never counts, and one other", -1, -1, 0, 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> p = columnMajor(g, kBowl);
    if (c.ringC >= 0) p[g.index(c.ringC, c.ringR)] = static_cast<int16_t>(c.ringCode);
    if (c.missingC >= 0) p[g.index(c.missingC, c.missingR)] = -1;
    const std::vector<bool> basin = ct::terrain::basinOf(g, p, outlet);
    EXPECT_EQ(ct::terrain::edgeCells(g, p, basin, outlet), c.expected);
  }
}

}  // namespace
