// The unbounded loader and walk of our own tools: past the legacy capacities,
// and the same selection as the programs' walk where both apply.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "network/network.h"
#include "network/walk.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

// Generated networks are written to a temporary directory, loaded back and walked from link 0, and
// the results are checked against the generator's own data or against the fixed-size loader and
// walk. The loader and the walk limits must be paired: loadNetwork with Tables, loadWholeNetwork
// with Whole. A last case feeds hand-written files with a dangling link number and expects the
// walk to stop with a Fatal.
TEST(WholeNetwork, LoadsAndWalksPastTheLegacyCapacities) {
  ct::NetgenOptions o;
  o.seed = 7;
  o.sources = 40000;  // 79999 links, above MAX_LINKS; ~320000 points
  const ct::GeneratedNetwork g = ct::generateNetwork(o);
  ct::test::TempDir dir;
  ct::writeNetwork(g, dir / "n");
  const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "ntree.dat", dir / "ncoord.dat");
  ASSERT_EQ(net.links.size(), g.links.size());
  ASSERT_EQ(net.points.size(), g.points.size());
  EXPECT_EQ(net.linkCount, static_cast<int32_t>(g.links.size()));
  // Compared as raw bytes, so the whole record must survive the trip through the file unchanged,
  // not just nearly equal.
  for (size_t k = 0; k < g.links.size(); ++k)
    ASSERT_EQ(std::memcmp(&net.links[k], &g.links[k], sizeof g.links[k]), 0) << "link " << k;

  // Every source kept with no area threshold: a binary tree of 2N - 1 links.
  const ct::Subnetwork sub = ct::walkNetwork(net, 0, 0.0f, ct::WalkLimits::Whole);
  EXPECT_EQ(sub.N, o.sources);
  EXPECT_EQ(sub.IT, 2 * o.sources - 1);
}

TEST(WholeNetwork, SelectsWhatTheProgramsSelectWithinTheirLimits) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    ct::NetgenOptions o;
    o.seed = seed;
    // From 87 sources at seed 1 to 790 at seed 20, the latter a full tree of 1579 links.
    o.sources = 50 + static_cast<int32_t>(seed) * 37;
    o.areaQuantum = seed % 3 == 0 ? 50.0 : 0.0;
    const ct::GeneratedNetwork g = ct::generateNetwork(o);
    ct::test::TempDir dir;
    ct::writeNetwork(g, dir / "n");
    auto fixed = std::make_unique<ct::ChannelNetwork>();
    std::ostringstream console;
    ct::loadNetwork(dir / "ntree.dat", dir / "ncoord.dat", *fixed, ct::linesTo(console));
    const ct::ChannelNetwork whole = ct::loadWholeNetwork(dir / "ntree.dat", dir / "ncoord.dat");
    // Cycles through 0, 100, 200 and 300; its period of 4 against the quantum's 3 pairs every
    // threshold with both quantum settings.
    const float minArea = static_cast<float>(seed % 4) * 100.0f;
    const ct::Subnetwork a = ct::walkNetwork(*fixed, 0, minArea, ct::WalkLimits::Tables);
    const ct::Subnetwork b = ct::walkNetwork(whole, 0, minArea, ct::WalkLimits::Whole);
    // Equal counts come first, since the loop below indexes both results up to a.IT.
    ASSERT_EQ(a.N, b.N) << "seed " << seed;
    ASSERT_EQ(a.IT, b.IT) << "seed " << seed;
    for (int32_t k = 1; k <= a.IT; ++k) {
      ASSERT_EQ(a[k].downLink, b[k].downLink) << "seed " << seed << " k " << k;
      ASSERT_EQ(a[k].upLink, b[k].upLink) << "seed " << seed << " k " << k;
      ASSERT_EQ(a[k].parent, b[k].parent) << "seed " << seed << " k " << k;
    }
  }
}

TEST(WholeNetwork, ANumberPastTheRecordsStopsNamingTheFile) {
  ct::test::TempDir dir;
  // Link 0's upstream link 5 has no record; the fixed tables would read zeros there.
  ct::test::writeFile(dir / "ttree.dat", "0 0 1 -1 5 6 2\n");
  ct::test::writeFile(dir / "tcoord.dat", "0 0 0 0 1\n1 1 1 1 2\n");
  // Loading stays outside the try: the dangling number must pass the loader and stop only the
  // walk.
  const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "ttree.dat", dir / "tcoord.dat");
  try {
    ct::walkNetwork(net, 0, 0.0f, ct::WalkLimits::Whole);
    FAIL() << "no stop";
  } catch (const ct::Fatal& e) {
    // The walk is given no path, yet its message must name the tree file.
    EXPECT_NE(std::string(e.what()).find("ttree.dat"), std::string::npos) << e.what();
  }
}

}  // namespace
