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
#include "tests/tools/demnet/invariants.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

std::string exampleDir() { return CT_DEMNET_EXAMPLE_DIR; }

// With the DEM's coordinate system beside every grid and the network.
const char* const kOutputs[] = {"jacksborop.asc",   "jacksboroad8.asc",  "jacksborosd8.asc",  "jacksborosca.asc",
                                "jacksboroslp.asc", "jacksborotree.dat", "jacksborocoord.dat", "jacksborop.prj",
                                "jacksboroad8.prj", "jacksborosd8.prj",  "jacksborosca.prj",  "jacksboroslp.prj",
                                "jacksboro.prj"};

using Grid = ct::Grid<int16_t>;

struct Example {
  std::unique_ptr<ct::ChannelNetwork> net = std::make_unique<ct::ChannelNetwork>();
  Grid p;
};

const Example& example() {
  static const Example e = [] {
    Example x;
    std::ostringstream console;
    ct::loadNetwork(exampleDir() + "/jacksborotree.dat", exampleDir() + "/jacksborocoord.dat", *x.net, ct::linesTo(console));
    x.p = ct::readGrid<int16_t>(exampleDir() + "/jacksborop.asc");
    return x;
  }();
  return e;
}

// Column and row of the cell holding a point.
std::pair<int, int> cellOf(const Grid& g, const ct::PointRecord& pt) {
  return {static_cast<int>(std::floor((pt.x - g.geometry.bndbox[0]) / g.geometry.cellsize)),
          static_cast<int>(std::floor((g.geometry.bndbox[3] - pt.y) / g.geometry.cellsize))};
}

TEST(DemnetExample, DemnetRemakesTheCommittedFiles) {
  TempDir dir;
  for (const char* ext : {".asc", ".prj"})
    std::filesystem::copy_file(exampleDir() + "/jacksboro_utm16n_75m" + ext,
                               dir / ("jacksboro_utm16n_75m" + std::string(ext)));
  const auto run = runProgram("demnet", {"jacksboro_utm16n_75m.asc", "-area", "1e6", "jacksboro.asc"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : kOutputs) EXPECT_TRUE(readFile(dir / name) == readFile(exampleDir() + "/" + name)) << name;
}

// The outlet given as a point two cells east and one north of the committed
// network's outlet, or on that cell itself, snaps back onto it.
TEST(DemnetExample, OutletNearTheChannelGivesTheSameNetwork) {
  const ct::ChannelNetwork& net = *example().net;
  const ct::PointRecord& mouth = net.points[static_cast<size_t>(net.links[0].endPoint)];
  for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{150.0, 75.0}}) {
    SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
    TempDir dir;
    std::filesystem::copy_file(exampleDir() + "/jacksboro_utm16n_75m.asc", dir / "jacksboro_utm16n_75m.asc");
    const auto run = runProgram("demnet",
                                {"jacksboro_utm16n_75m.asc", "-area", "1e6", "jacksboro.asc", "-outlet",
                                 std::to_string(mouth.x + dx), std::to_string(mouth.y + dy)},
                                dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"jacksborotree.dat", "jacksborocoord.dat"})
      EXPECT_TRUE(readFile(dir / name) == readFile(exampleDir() + "/" + name)) << name;
  }
}

TEST(DemnetExample, NetworkInvariants) {
  const ct::ChannelNetwork& net = *example().net;
  const Grid& grid = example().p;
  ASSERT_GT(net.linkCount, 1);
  ct::test::expectNetworkInvariants(
      std::vector<ct::LinkRecord>(net.links.begin(), net.links.begin() + net.linkCount),
      std::vector<ct::PointRecord>(net.points.begin(), net.points.begin() + net.pointCount), 75);
  // Every point at a cell centre.
  for (int q = 0; q < net.pointCount; ++q) {
    const auto& pt = net.points[static_cast<size_t>(q)];
    const auto [c, r] = cellOf(grid, pt);
    EXPECT_DOUBLE_EQ(pt.x, grid.geometry.bndbox[0] + (c + 0.5) * 75);
    EXPECT_DOUBLE_EQ(pt.y, grid.geometry.bndbox[3] - (r + 0.5) * 75);
  }
}

TEST(DemnetExample, WenlodeCoversExactlyTheCellsDrainingToTheOutlet) {
  if (!fileExists(ct::test::binDir() + "/wenlode")) GTEST_SKIP() << "wenlode is not built";
  const Example& ex = example();
  const Grid& p = ex.p;
  const auto [oc, orow] = cellOf(p, ex.net->points[static_cast<size_t>(ex.net->links[0].endPoint)]);
  auto code = [&](int c, int r) { return p.at(c, r); };
  static const int dc[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1}, dr[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
  auto ring = [&](int c, int r) { return c == 0 || r == 0 || c == p.ncols() - 1 || r == p.nrows() - 1; };

  // Plain rule: follow each cell's directions; a path that meets the
  // outermost ring or leaves the data never reaches the outlet in wenlode.
  std::vector<int8_t> drains(static_cast<size_t>(p.ncols()) * static_cast<size_t>(p.nrows()), -1);
  auto at = [&](int c, int r) -> int8_t& {
    return drains[static_cast<size_t>(c) * static_cast<size_t>(p.nrows()) + static_cast<size_t>(r)];
  };
  std::vector<std::pair<int, int>> path;
  for (int c = 0; c < p.ncols(); ++c)
    for (int r = 0; r < p.nrows(); ++r) {
      path.clear();
      int x = c, y = r;
      int8_t verdict;
      for (;;) {
        if (at(x, y) >= 0) {
          verdict = at(x, y);
          break;
        }
        if (x == oc && y == orow) {
          verdict = 1;
          break;
        }
        const int k = code(x, y);
        if (ring(x, y) || k < 1 || k > 8) {
          verdict = 0;
          break;
        }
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
    const Grid w = ct::readGrid<int16_t>(dir / "jacksborow.asc");
    ASSERT_EQ(w.ncols(), p.ncols());
    ASSERT_EQ(w.nrows(), p.nrows());
    long mismatches = 0, covered = 0;
    for (int c = 0; c < p.ncols(); ++c)
      for (int r = 0; r < p.nrows(); ++r) {
        const int16_t b = w.at(c, r);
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
