// The labelling, on one thread and shared among threads, against the repaint
// rule on seeded random grids and reach trees: random and converging codes,
// loops, ring cells, -1 cells, single-point links, degenerate reaches and
// points outside the grid.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "analysis/subbasins.h"
#include "tests/support/grids.h"
#include "tests/support/plain_labelling.h"

namespace {

struct RandomCase {
  int32_t ncols = 0, nrows = 0;
  double west = 0, north = 0, cellsize = 1;
  std::vector<int16_t> codes;
  std::vector<ct::LinkRecord> links;
  std::vector<ct::PointRecord> points;
  ct::Subnetwork reaches;
};

int16_t towards(int dc, int dr) {
  // The code whose offsets have the signs of (dc, dr).
  static const int16_t table[3][3] = {{4, 5, 6}, {3, 0, 7}, {2, 1, 8}};  // [dc + 1][dr + 1]
  return table[dc + 1][dr + 1];
}

RandomCase makeCase(unsigned seed, int maxSide, int maxSplits) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  RandomCase k;
  k.ncols = 3 + pick(maxSide);
  k.nrows = 3 + pick(maxSide);
  const double sizes[] = {10, 0.5, 3};
  k.cellsize = sizes[pick(3)];
  k.west = pick(2001) - 1000;
  k.north = pick(2001) - 1000;
  k.codes.resize(static_cast<size_t>(k.ncols) * static_cast<size_t>(k.nrows));
  const bool converging = pick(2) == 0;
  const int tc = pick(k.ncols), tr = pick(k.nrows);
  for (int32_t c = 0; c < k.ncols; ++c)
    for (int32_t r = 0; r < k.nrows; ++r) {
      int16_t code;
      const int roll = pick(100);
      if (converging && roll < 85)
        code = towards((tc > c) - (tc < c), (tr > r) - (tr < r));
      else if (roll < 90)
        code = static_cast<int16_t>(1 + pick(8));
      else if (roll < 94)
        code = 0;
      else if (roll < 97)
        code = -1;
      else
        code = static_cast<int16_t>(pick(2) ? -2 : 9);
      k.codes[static_cast<size_t>(c) * static_cast<size_t>(k.nrows) + static_cast<size_t>(r)] = code;
    }

  // A random binary tree of reaches, numbered as the walk numbers them
  // (children in pairs, after their parent).
  std::vector<ct::SubnetworkLink> reach(2, ct::SubnetworkLink{0, 0, 0, 0, 0});
  std::vector<int32_t> open{1};
  const int splits = pick(maxSplits + 1);
  for (int s = 0; s < splits; ++s) {
    const size_t at = static_cast<size_t>(pick(static_cast<int>(open.size())));
    const int32_t parent = open[at];
    open.erase(open.begin() + static_cast<long>(at));
    const int32_t c1 = static_cast<int32_t>(reach.size());
    reach.push_back({0, 0, parent, 0, 0});
    reach.push_back({0, 0, parent, 0, 0});
    reach[static_cast<size_t>(parent)].child1 = c1;
    reach[static_cast<size_t>(parent)].child2 = c1 + 1;
    open.push_back(c1);
    open.push_back(c1 + 1);
  }

  // Each reach a chain of one to three links, each link one to three points.
  auto point = [&]() {
    const double fr[] = {0, 0.5, 0.999};
    const double x = k.west + (pick(k.ncols + 2) - 1 + fr[pick(3)]) * k.cellsize;
    const double y = k.north - (pick(k.nrows + 2) - 1 + fr[pick(3)]) * k.cellsize;
    k.points.push_back({static_cast<float>(x), static_cast<float>(y), 0, 0, 0});
  };
  for (size_t r = 1; r < reach.size(); ++r) {
    const int chain = 1 + pick(3);
    int32_t below = r == 1 ? -1 : reach[static_cast<size_t>(reach[r].parent)].upLink;
    for (int i = 0; i < chain; ++i) {
      const int32_t id = static_cast<int32_t>(k.links.size());
      const int n = 1 + pick(3);
      int32_t start = static_cast<int32_t>(k.points.size());
      for (int p = 0; p < n; ++p) point();
      int32_t end = static_cast<int32_t>(k.points.size()) - 1;
      if (pick(12) == 0) std::swap(start, end);
      k.links.push_back({0, start, end, below, -1, -1, 1});
      if (i == 0) reach[r].downLink = id;
      reach[r].upLink = id;
      below = id;
    }
    // Often the single point of a reach's lowest link shares the cell of
    // its top link's start: a degenerate reach.
    const ct::LinkRecord& d = k.links[static_cast<size_t>(reach[r].downLink)];
    if (d.startPoint >= d.endPoint && pick(3) == 0)
      k.points[static_cast<size_t>(d.endPoint)] =
          k.points[static_cast<size_t>(k.links[static_cast<size_t>(reach[r].upLink)].startPoint)];
  }
  k.reaches.links = reach;
  k.reaches.IT = static_cast<int32_t>(reach.size()) - 1;
  k.reaches.N = (k.reaches.IT + 1) / 2;
  return k;
}

template <class Cell>
void compare(unsigned seed, const RandomCase& k) {
  ct::analysis::LabelInput in;
  in.links = k.links;
  in.points = k.points;
  in.reaches = &k.reaches;
  const ct::Grid<int16_t> flow =
      ct::test::gridOf(ct::test::geometryOf(k.ncols, k.nrows, k.west, k.north, k.cellsize), k.codes);
  in.grid = flow.geometry;
  std::ostringstream console;
  const ct::analysis::LabelPlan plan = ct::analysis::labelReaches(in, ct::linesTo(console));
  const ct::test::PlainLabelResult plain = ct::test::plainLabelling(
      k.links, k.points, k.reaches, {k.codes.data(), k.ncols, k.nrows, k.west, k.north, k.cellsize});
  // One thread over the whole grid, and several over tasks so small that
  // their flow paths cross into cells other threads are working on.
  const ct::analysis::PaintSettings shares[] = {{1, size_t{1} << 16}, {4, 1 + seed % 7}, {3, 1}};
  for (const ct::analysis::PaintSettings& how : shares) {
    ct::Grid<Cell> basinGrid(flow.geometry, 0);
    ct::analysis::paintSubbasins(flow, plan, basinGrid, how);
    const std::vector<Cell> basin = ct::test::cellsOf(basinGrid);
    ASSERT_EQ(std::vector<int32_t>(basin.begin(), basin.end()), plain.basin)
        << "seed " << seed << ", " << how.threads << " threads, " << how.chunkCells << " cells per task";
  }
  ASSERT_EQ(console.str(), plain.console) << "seed " << seed;
  ASSERT_EQ(plan.basins, plain.basins) << "seed " << seed;
  ASSERT_EQ(plan.highestReach, plain.highestReach) << "seed " << seed;
}

TEST(WenlodeLabellingRandom, SameAsRepaintRule) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    const RandomCase k = makeCase(seed, 20, 12);
    compare<int16_t>(seed, k);
    compare<int32_t>(seed, k);
    if (HasFatalFailure()) return;
  }
}

TEST(WenlodeLabellingRandom, DeepTreesOnLargerGrids) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    compare<int32_t>(seed, makeCase(seed, 80, 300));
    if (HasFatalFailure()) return;
  }
}

#ifdef CT_LONG_TESTS
TEST(WenlodeLabellingRandom, LongSweep) {
  for (unsigned seed = 1; seed <= 200000; ++seed) {
    compare<int16_t>(seed, makeCase(seed, 40, 60));
    if (HasFatalFailure()) return;
  }
}
#endif

}  // namespace
