// The network generator: every network it makes is consistent in the ways
// the programs rely on, and its files load back into the same tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "network/network.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

// Compares the raw bytes, so floating-point fields must agree bit for bit: 0 and -0 count as
// different.
bool samePoint(const ct::PointRecord& a, const ct::PointRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Works out the order of link k afresh by recursion up both branches, to check the stored one. A
// source has order 1; equal branches raise the order, so 2 and 2 give 3, while 2 and 1 give 2.
int32_t strahler(const std::vector<ct::LinkRecord>& links, int32_t k) {
  const ct::LinkRecord& l = links[static_cast<size_t>(k)];
  // Link 0 is the outlet and is never upstream of another, so 0 can mean "none" just as a negative
  // number does.
  if (l.upstreamLink1 <= 0) return 1;
  const int32_t a = strahler(links, l.upstreamLink1), b = strahler(links, l.upstreamLink2);
  return a == b ? a + 1 : std::max(a, b);
}

// The ASSERT macros leave only this function, not its caller; a caller that loops has to ask
// HasFatalFailure() itself.
void checkConsistent(const ct::GeneratedNetwork& g, int32_t sources) {
  const auto& links = g.links;
  const auto& pts = g.points;
  // Each junction joins exactly two links, so n sources make n - 1 junctions and 2n - 1 links: 4
  // sources give 7.
  ASSERT_EQ(links.size(), static_cast<size_t>(2 * sources - 1));
  EXPECT_EQ(links[0].downstreamLink, -1);
  // The link that holds each point, -1 while none does. Together with the last check on it, this
  // proves that the links share out the points with none left over or used twice.
  std::vector<int> owner(pts.size(), -1);
  // How often each link is named as someone's upstream link.
  std::vector<int> upstreamOf(links.size(), 0);
  for (size_t k = 0; k < links.size(); ++k) {
    const ct::LinkRecord& l = links[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(l.firstValue, static_cast<int32_t>(k));
    // Equality is allowed: a link may consist of a single point. The range is checked here before
    // the loop below uses it as indices.
    ASSERT_LE(l.startPoint, l.endPoint);
    ASSERT_GE(l.startPoint, 0);
    ASSERT_LT(static_cast<size_t>(l.endPoint), pts.size());
    for (int32_t p = l.startPoint; p <= l.endPoint; ++p) {
      ASSERT_EQ(owner[static_cast<size_t>(p)], -1) << "point " << p << " in two links";
      owner[static_cast<size_t>(p)] = static_cast<int>(k);
      if (p > l.startPoint) {
        // Downstream along the link: area never decreases, distance and
        // elevation never grow.
        const ct::PointRecord &up = pts[static_cast<size_t>(p) - 1], &down = pts[static_cast<size_t>(p)];
        ASSERT_LE(up.area, down.area);
        ASSERT_GT(up.distance, down.distance);
        ASSERT_GE(up.elevation, down.elevation);
      }
    }
    // A link has either two upstream links or none; one alone is an error.
    if (l.upstreamLink1 <= 0) {
      ASSERT_LE(l.upstreamLink2, 0);
      continue;
    }
    for (int32_t u : {l.upstreamLink1, l.upstreamLink2}) {
      ASSERT_GT(u, 0);
      ASSERT_LT(static_cast<size_t>(u), links.size());
      ++upstreamOf[static_cast<size_t>(u)];
      const ct::LinkRecord& ul = links[static_cast<size_t>(u)];
      // The link must point back at the one that names it, so that walks up and down agree.
      ASSERT_EQ(ul.downstreamLink, static_cast<int32_t>(k));
      // The junction is repeated as the start of the link below.
      ASSERT_TRUE(samePoint(pts[static_cast<size_t>(ul.endPoint)], pts[static_cast<size_t>(l.startPoint)]));
    }
  }
  // Starts at 1 because nothing drains the outlet link; all others must feed exactly one link.
  for (size_t k = 1; k < links.size(); ++k) ASSERT_EQ(upstreamOf[k], 1) << k;
  for (int o : owner) ASSERT_NE(o, -1);
  // Each call walks the whole tree above its link, which would be slow on the 50001 links of
  // LargestSizes. The seeded networks have at most 299 links and are all checked.
  if (links.size() < 2000) {
    for (size_t k = 0; k < links.size(); ++k) ASSERT_EQ(links[k].order, strahler(links, static_cast<int32_t>(k)));
  }
}

TEST(Netgen, NetworksAreConsistent) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ct::NetgenOptions o;
    o.seed = seed;
    // Takes the sources from 1 to 150; seed 1 gives 8.
    o.sources = 1 + static_cast<int32_t>(seed * 7 % 150);
    o.minPoints = static_cast<int32_t>(seed % 3);
    // The minimum may exceed the maximum, as with seed 5 (2 and 0), and the network must still be
    // consistent. Seed 60 turns on all three options below at once.
    o.maxPoints = static_cast<int32_t>(seed % 5);
    o.singlePointShare = seed % 4 == 0 ? 0.4 : 0;
    o.areaQuantum = seed % 3 == 0 ? 2000 : 0;
    o.deepShare = seed % 5 == 0 ? 0.8 : 0;
    checkConsistent(ct::generateNetwork(o), o.sources);
    if (HasFatalFailure()) return;
  }
}

TEST(Netgen, LargestSizes) {
  ct::NetgenOptions o;
  // 2 * 25001 - 1 = 50001 links, which must equal MAX_LINKS.
  o.sources = 25001;
  o.totalPoints = ct::MAX_POINTS;
  o.singlePointShare = 0.1;
  const ct::GeneratedNetwork g = ct::generateNetwork(o);
  EXPECT_EQ(g.links.size(), static_cast<size_t>(ct::MAX_LINKS));
  EXPECT_EQ(g.points.size(), static_cast<size_t>(ct::MAX_POINTS));
  checkConsistent(g, o.sources);
  int singles = 0;
  for (const auto& l : g.links) singles += l.startPoint == l.endPoint;
  // A tenth of 50001 links is about 5000, so 4000 leaves room for chance.
  EXPECT_GT(singles, 4000);
}

TEST(Netgen, SeedsAndOptions) {
  ct::NetgenOptions o;
  o.sources = 300;
  const auto a = ct::generateNetwork(o);
  const auto b = ct::generateNetwork(o);
  EXPECT_EQ(ct::formatLinks(a.links) + ct::formatPoints(a.points), ct::formatLinks(b.links) + ct::formatPoints(b.points));
  o.seed = 2;
  EXPECT_NE(ct::formatLinks(ct::generateNetwork(o).links), ct::formatLinks(a.links));

  // Shuffled numbering: the outlet's points need not come first, nor the
  // upstream links carry larger numbers.
  bool smallerUpstream = false;
  // One link numbered above its first upstream link is enough to show the shuffle.
  for (const auto& l : a.links) smallerUpstream |= l.upstreamLink1 > 0 && l.upstreamLink1 < l.firstValue;
  EXPECT_TRUE(smallerUpstream);
  o.shuffle = false;
  const auto plain = ct::generateNetwork(o);
  for (const auto& l : plain.links) {
    if (l.upstreamLink1 > 0) {
      EXPECT_GT(l.upstreamLink1, l.firstValue);
    }
  }

  // Tied areas: few distinct values.
  o.areaQuantum = 1e12;
  for (const auto& p : ct::generateNetwork(o).points) ASSERT_EQ(p.area, 0);
  o.areaQuantum = 1000;
  std::set<float> distinct;
  for (const auto& p : ct::generateNetwork(o).points) distinct.insert(p.area);
  EXPECT_LT(distinct.size(), 200u);
}

TEST(Netgen, FilesLoadBackUnchanged) {
  ct::NetgenOptions o;
  o.sources = 200;
  o.singlePointShare = 0.2;
  const auto g = ct::generateNetwork(o);
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    ct::NetgenFormat f;
    // The variant's bits choose the format: 0 plain, 1 commas, 2 split records, 3 both with
    // trailing values.
    f.commas = variant & 1;
    f.splitRecords = variant & 2;
    f.trailingValues = variant == 3;
    ct::test::TempDir dir;
    ct::writeNetwork(g, dir / "n", f);
    // Shows that the format options really changed the text; if they were ignored, the round trip
    // below would pass all the same.
    if (variant == 3) {
      const std::string text = ct::test::readFile(dir / "ntree.dat");
      EXPECT_NE(text.find(','), std::string::npos);
      EXPECT_GT(std::count(text.begin(), text.end(), '\n'), static_cast<long>(g.links.size()));
    }
    auto net = std::make_unique<ct::ChannelNetwork>();
    std::ostringstream console;
    ct::loadNetwork(dir / "ntree.dat", dir / "ncoord.dat", *net, ct::linesTo(console));
    // The loader must have nothing to say about a generated file.
    EXPECT_EQ(console.str(), "");
    ASSERT_EQ(net->linkCount, static_cast<int32_t>(g.links.size()));
    ASSERT_EQ(net->pointCount, static_cast<int32_t>(g.points.size()));
    for (size_t k = 0; k < g.links.size(); ++k)
      ASSERT_EQ(std::memcmp(&net->links[k], &g.links[k], sizeof g.links[k]), 0) << "link " << k;
    for (size_t k = 0; k < g.points.size(); ++k) ASSERT_TRUE(samePoint(net->points[k], g.points[k])) << "point " << k;
  }
}

}  // namespace
