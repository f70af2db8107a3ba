// The bundled real example (examples/jacksboro): demnet remakes the committed
// files, the committed network keeps the invariants the network programs rely
// on, and wenlode's subbasins cover exactly the land that drains to its outlet.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "grid/grid.h"
#include "network/network.h"
#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

std::string exampleDir() { return ct::test::sourceDir() + "/examples/jacksboro"; }

const char* const kOutputs[] = {"jacksborop.asc", "jacksboroad8.asc", "jacksborosd8.asc", "jacksborotree.dat",
                                "jacksborocoord.dat"};

struct Grid {
  void** m = nullptr;
  int ncols = 0, nrows = 0, filetype = -1;
  float dx = 0, dy = 0, nodata = 0;
  double bndbox[4] = {0, 0, 0, 0}, cellsize = 0;
};

Grid readGrid(const std::string& path, int datatype) {
  Grid g;
  EXPECT_EQ(gridread(path.c_str(), &g.m, datatype, &g.ncols, &g.nrows, &g.dx, &g.dy, g.bndbox, &g.cellsize,
                     &g.nodata, &g.filetype),
            0)
      << path;
  return g;
}

struct Example {
  std::unique_ptr<ct::ChannelNetwork> net = std::make_unique<ct::ChannelNetwork>();
  Grid p;
};

const Example& example() {
  static const Example e = [] {
    Example x;
    std::ostringstream console;
    ct::loadNetwork(exampleDir() + "/jacksborotree.dat", exampleDir() + "/jacksborocoord.dat", *x.net, console);
    x.p = readGrid(exampleDir() + "/jacksborop.asc", GRID_SHORT);
    return x;
  }();
  return e;
}

// Column and row of the cell holding a point.
std::pair<int, int> cellOf(const Grid& g, const ct::PointRecord& pt) {
  return {static_cast<int>(std::floor((pt.x - g.bndbox[0]) / g.cellsize)),
          static_cast<int>(std::floor((g.bndbox[3] - pt.y) / g.cellsize))};
}

TEST(DemnetExample, DemnetRemakesTheCommittedFiles) {
  TempDir dir;
  for (const char* ext : {".asc", ".prj"})
    std::filesystem::copy_file(exampleDir() + "/jacksboro_utm16n_75m" + ext, dir / ("jacksboro_utm16n_75m" + std::string(ext)));
  const auto run = runProgram("demnet", {"jacksboro_utm16n_75m.asc", "50", "jacksboro.asc"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : kOutputs) EXPECT_TRUE(readFile(dir / name) == readFile(exampleDir() + "/" + name)) << name;
}

TEST(DemnetExample, NetworkInvariants) {
  const ct::ChannelNetwork& net = *example().net;
  const Grid& grid = example().p;
  const int links = net.linkCount, points = net.pointCount;
  ASSERT_GT(links, 1);
  const auto& L = net.links;
  const auto& P = net.points;

  EXPECT_EQ(L[0].downstreamLink, -1);
  EXPECT_FLOAT_EQ(P[static_cast<size_t>(L[0].endPoint)].distance, 0.0f);
  std::vector<int> pointOwner(static_cast<size_t>(points), -1);
  int sources = 0;
  for (int k = 0; k < links; ++k) {
    SCOPED_TRACE("link " + std::to_string(k));
    const ct::LinkRecord& l = L[static_cast<size_t>(k)];
    ASSERT_LE(0, l.startPoint);
    ASSERT_LE(l.startPoint, l.endPoint);
    ASSERT_LT(l.endPoint, points);
    for (int q = l.startPoint; q <= l.endPoint; ++q) {
      EXPECT_EQ(pointOwner[static_cast<size_t>(q)], -1) << "point " << q << " in two links";
      pointOwner[static_cast<size_t>(q)] = k;
    }
    // Binary junctions only; each upstream link points back; link 0 never
    // flows into another link.
    EXPECT_EQ(l.upstreamLink1 > 0, l.upstreamLink2 > 0);
    if (l.upstreamLink1 <= 0) {
      ++sources;
      EXPECT_EQ(l.order, 1);
    } else {
      const auto& u1 = L[static_cast<size_t>(l.upstreamLink1)];
      const auto& u2 = L[static_cast<size_t>(l.upstreamLink2)];
      EXPECT_EQ(u1.downstreamLink, k);
      EXPECT_EQ(u2.downstreamLink, k);
      EXPECT_EQ(l.order, u1.order == u2.order ? u1.order + 1 : std::max(u1.order, u2.order));
      for (const auto* u : {&u1, &u2}) {  // the junction point ends each incoming link
        const auto &a = P[static_cast<size_t>(u->endPoint)], &b = P[static_cast<size_t>(l.startPoint)];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.distance, b.distance);
        EXPECT_EQ(a.area, b.area);
      }
    }
    if (k > 0) {
      ASSERT_GE(l.downstreamLink, 0);
      const auto& d = L[static_cast<size_t>(l.downstreamLink)];
      EXPECT_TRUE(d.upstreamLink1 == k || d.upstreamLink2 == k);
    }
    // Downstream along the link: areas do not decrease, distances fall by one
    // cell step, points move to a neighbouring cell centre.
    for (int q = l.startPoint; q < l.endPoint; ++q) {
      const auto &a = P[static_cast<size_t>(q)], &b = P[static_cast<size_t>(q + 1)];
      EXPECT_LE(a.area, b.area);
      const double step = std::hypot(a.x - b.x, a.y - b.y);
      EXPECT_TRUE(std::abs(step - 75) < 0.5 || std::abs(step - 75 * std::sqrt(2.0)) < 0.5) << step;
      EXPECT_NEAR(a.distance - b.distance, step, 0.05);
    }
  }
  for (int q = 0; q < points; ++q) {
    EXPECT_NE(pointOwner[static_cast<size_t>(q)], -1) << "point " << q << " in no link";
    const auto [c, r] = cellOf(grid, P[static_cast<size_t>(q)]);
    EXPECT_DOUBLE_EQ(P[static_cast<size_t>(q)].x, grid.bndbox[0] + (c + 0.5) * 75);
    EXPECT_DOUBLE_EQ(P[static_cast<size_t>(q)].y, grid.bndbox[3] - (r + 0.5) * 75);
  }

  // Magnitude from the outlet, walking the upstream links: every link is
  // reached once, and the outlet's magnitude is the number of sources.
  std::vector<int> seen(static_cast<size_t>(links), 0);
  std::vector<int> stack{0};
  int magnitude = 0;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    ASSERT_EQ(seen[static_cast<size_t>(k)]++, 0) << "link " << k << " reached twice";
    const auto& l = L[static_cast<size_t>(k)];
    if (l.upstreamLink1 <= 0) {
      ++magnitude;
    } else {
      stack.push_back(l.upstreamLink1);
      stack.push_back(l.upstreamLink2);
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), links);
  EXPECT_EQ(magnitude, sources);
}

TEST(DemnetExample, WenlodeCoversExactlyTheCellsDrainingToTheOutlet) {
  if (!fileExists(ct::test::binDir() + "/wenlode")) GTEST_SKIP() << "wenlode is not built";
  const Example& ex = example();
  const Grid& p = ex.p;
  const auto [oc, orow] = cellOf(p, ex.net->points[static_cast<size_t>(ex.net->links[0].endPoint)]);
  auto code = [&](int c, int r) { return static_cast<int16_t**>(static_cast<void*>(p.m))[c][r]; };
  static const int dc[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1}, dr[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
  auto ring = [&](int c, int r) { return c == 0 || r == 0 || c == p.ncols - 1 || r == p.nrows - 1; };

  // Plain rule: follow each cell's directions; a path that meets the
  // outermost ring or leaves the data never reaches the outlet in wenlode.
  std::vector<int8_t> drains(static_cast<size_t>(p.ncols) * static_cast<size_t>(p.nrows), -1);
  auto at = [&](int c, int r) -> int8_t& { return drains[static_cast<size_t>(c) * static_cast<size_t>(p.nrows) + static_cast<size_t>(r)]; };
  std::vector<std::pair<int, int>> path;
  for (int c = 0; c < p.ncols; ++c)
    for (int r = 0; r < p.nrows; ++r) {
      path.clear();
      int x = c, y = r;
      int8_t verdict;
      for (;;) {
        if (at(x, y) >= 0) { verdict = at(x, y); break; }
        if (x == oc && y == orow) { verdict = 1; break; }
        const int k = code(x, y);
        if (ring(x, y) || k < 1 || k > 8) { verdict = 0; break; }
        path.emplace_back(x, y);
        at(x, y) = 0;  // provisional: a loop would end here as "does not drain"
        x += dc[k];
        y += dr[k];
      }
      path.emplace_back(x, y);
      for (auto [a, b] : path) at(a, b) = verdict;
    }

  TempDir dir;
  for (const char* name : {"jacksborop.asc", "jacksborotree.dat", "jacksborocoord.dat"})
    std::filesystem::copy_file(exampleDir() + "/" + name, dir / name);
  struct Case {
    const char* orderthresh;
    bool onlyBasin1;
  };
  // Above every order: one reach, basin 1 alone; order 3: more subbasins
  // repaint parts of it, but together they cover the same cells.
  for (const Case& k : {Case{"99", true}, Case{"3", false}}) {
    SCOPED_TRACE(k.orderthresh);
    const auto run = runProgram("wenlode", {"jacksboro.asc", k.orderthresh}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    const Grid w = readGrid(dir / "jacksborow.asc", GRID_SHORT);
    ASSERT_EQ(w.ncols, p.ncols);
    ASSERT_EQ(w.nrows, p.nrows);
    long mismatches = 0, covered = 0;
    for (int c = 0; c < p.ncols; ++c)
      for (int r = 0; r < p.nrows; ++r) {
        const int16_t b = static_cast<int16_t**>(static_cast<void*>(w.m))[c][r];
        const bool painted = k.onlyBasin1 ? b == 1 : b > 0;
        if (k.onlyBasin1) {
          EXPECT_TRUE(b == 0 || b == 1);
        }
        covered += painted;
        mismatches += painted != (at(c, r) == 1);
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(covered, 1000);
  }
}

}  // namespace
