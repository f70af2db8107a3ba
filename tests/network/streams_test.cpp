// The stream rule on hand-built and random subnetworks, and the measures of
// one stream on tiny hand-made point tables.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "network/streams.h"

namespace {

using ct::ChannelNetwork;
using ct::Stream;
using ct::StreamMeasures;
using ct::Subnetwork;
using ct::SubnetworkLink;

// A subnetwork shaped by its splits: each pair {s, c} gives s the children c
// and c + 1, as the walk numbers them. Links: downLink = upLink = 10 * k.
Subnetwork makeTree(int32_t it, const std::vector<std::pair<int32_t, int32_t>>& splits) {
  Subnetwork sub;
  sub.links.assign(static_cast<size_t>(it) + 1, SubnetworkLink{});
  sub.IT = it;
  sub.N = (it + 1) / 2;
  for (int32_t k = 1; k <= it; ++k) sub.links[static_cast<size_t>(k)] = {10 * k, 10 * k, 0, 0, 0};
  for (auto [s, c] : splits) {
    sub.links[static_cast<size_t>(s)].child1 = c;
    sub.links[static_cast<size_t>(s)].child2 = c + 1;
    sub.links[static_cast<size_t>(c)].parent = s;
    sub.links[static_cast<size_t>(c + 1)].parent = s;
  }
  return sub;
}

// Strahler order, children before parents (children have larger numbers).
std::vector<int32_t> plainOrders(const Subnetwork& sub) {
  std::vector<int32_t> order(static_cast<size_t>(sub.IT) + 1, 0);
  for (int32_t k = sub.IT; k >= 1; --k) {
    const SubnetworkLink& r = sub[k];
    if (r.child1 == 0) {
      order[static_cast<size_t>(k)] = 1;
    } else {
      const int32_t a = order[static_cast<size_t>(r.child1)], b = order[static_cast<size_t>(r.child2)];
      order[static_cast<size_t>(k)] = a == b ? a + 1 : std::max(a, b);
    }
  }
  return order;
}

struct TreeCase {
  const char* name;
  int32_t it;
  std::vector<std::pair<int32_t, int32_t>> splits;
  std::vector<int32_t> orders;    // 1 .. IT, derived by hand
  std::vector<Stream> streams;    // {bottom, top, order}, in row order
};

TEST(FormStreams, HandBuiltTrees) {
  const std::vector<TreeCase> cases = {
      {"one SubnetworkLink", 1, {}, {1}, {{1, 1, 1}}},
      {"1 -> (2 of order 2, 3), 2 -> (4, 5)",
       5,
       {{1, 2}, {2, 4}},
       {2, 2, 1, 1, 1},
       {{1, 2, 2}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}}},
      {"the order-2 branch on the child2 side",
       5,
       {{1, 2}, {3, 4}},
       {2, 1, 2, 1, 1},
       {{1, 3, 2}, {2, 2, 1}, {4, 4, 1}, {5, 5, 1}}},
      {"two order-2 streams start an order-3 one",
       7,
       {{1, 2}, {2, 4}, {3, 6}},
       {3, 2, 2, 1, 1, 1, 1},
       {{1, 1, 3}, {2, 2, 2}, {3, 3, 2}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}, {7, 7, 1}}},
      {"an order-2 chain of three",
       7,
       {{1, 2}, {2, 4}, {4, 6}},
       {2, 2, 1, 2, 1, 1, 1},
       {{1, 4, 2}, {3, 3, 1}, {5, 5, 1}, {6, 6, 1}, {7, 7, 1}}},
      {"an order-3 stream joined by an order-2 one",
       11,
       {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}},
       {3, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1},
       {{1, 2, 3}, {3, 3, 2}, {4, 4, 2}, {5, 5, 2}, {6, 6, 1}, {7, 7, 1}, {8, 8, 1}, {9, 9, 1}, {10, 10, 1},
        {11, 11, 1}}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Subnetwork sub = makeTree(c.it, c.splits);
    std::vector<int32_t> order = plainOrders(sub);
    ASSERT_EQ(std::vector<int32_t>(order.begin() + 1, order.end()), c.orders);
    const std::vector<Stream> got = formStreams(sub, order);
    ASSERT_EQ(got.size(), c.streams.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bottom, c.streams[i].bottom) << "row " << i + 1;
      EXPECT_EQ(got[i].top, c.streams[i].top) << "row " << i + 1;
      EXPECT_EQ(got[i].order, c.streams[i].order) << "row " << i + 1;
    }
  }
}

// A random tree numbered as the walk numbers it: a split of a source s gives
// it the children IT + 1 and IT + 2. Chains and bushes come from the choice
// of the source to split.
Subnetwork randomTree(std::mt19937& rng, int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> splits;
  std::vector<int32_t> sources{1};
  int32_t it = 1;
  const int style = static_cast<int>(rng() % 3);
  while (it < 2 * n - 1) {
    size_t pos;
    if (style == 0)
      pos = rng() % sources.size();
    else if (style == 1)
      pos = sources.size() - 1 - (rng() % std::min<size_t>(sources.size(), 2));  // deep chains
    else
      pos = 0;  // breadth first
    const int32_t s = sources[pos];
    sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(pos));
    splits.push_back({s, it + 1});
    sources.push_back(it + 1);
    sources.push_back(it + 2);
    it += 2;
  }
  return makeTree(it, splits);
}

TEST(FormStreams, RandomTreesAgreeWithAPlainCount) {
  const unsigned seed0 = 20261221;
  for (unsigned t = 0; t < 300; ++t) {
    const unsigned seed = seed0 + t;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int32_t n = 1 + static_cast<int32_t>(rng() % (t < 200 ? 40 : 1500));
    const Subnetwork sub = randomTree(rng, n);
    const std::vector<int32_t> order = plainOrders(sub);
    const std::vector<Stream> streams = formStreams(sub, order);

    // Streams of order o: records of order o whose parent is absent or of a
    // higher order.
    std::vector<int32_t> expected(64, 0), got(64, 0);
    for (int32_t k = 1; k <= sub.IT; ++k) {
      const int32_t o = order[static_cast<size_t>(k)];
      if (sub[k].parent == 0 || order[static_cast<size_t>(sub[k].parent)] > o) ++expected[static_cast<size_t>(o)];
    }
    for (const Stream& s : streams) ++got[static_cast<size_t>(s.order)];
    ASSERT_EQ(got, expected);
    ASSERT_EQ(got[1], sub.N);

    // Each stream is a chain from top down to bottom through parents, all of
    // one order, that cannot be extended at either end; together they hold
    // every record once; rows come in increasing order of bottom.
    std::vector<int32_t> owner(static_cast<size_t>(sub.IT) + 1, 0);
    int32_t lastBottom = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
      const Stream& s = streams[i];
      ASSERT_GT(s.bottom, lastBottom);
      lastBottom = s.bottom;
      ASSERT_GE(s.top, s.bottom);
      int32_t c = s.top;
      for (;;) {
        ASSERT_EQ(order[static_cast<size_t>(c)], s.order) << "record " << c;
        ASSERT_EQ(owner[static_cast<size_t>(c)], 0) << "record " << c << " in two streams";
        owner[static_cast<size_t>(c)] = static_cast<int32_t>(i + 1);
        if (c == s.bottom) break;
        c = sub[c].parent;
        ASSERT_GE(c, s.bottom) << "bottom not below top";
      }
      const int32_t below = sub[s.bottom].parent;
      ASSERT_TRUE(below == 0 || order[static_cast<size_t>(below)] != s.order);
      for (int32_t child : {sub[s.top].child1, sub[s.top].child2})
        ASSERT_TRUE(child == 0 || order[static_cast<size_t>(child)] != s.order);
    }
    for (int32_t k = 1; k <= sub.IT; ++k) ASSERT_NE(owner[static_cast<size_t>(k)], 0) << "record " << k;
  }
}

// ---------------------------------------------------------------------------
// Measures. Points are set by hand; rows not set stay zero.

struct Pt {
  float x, y, distance, elevation, area;
};

std::unique_ptr<ChannelNetwork> makeNet(const std::vector<std::array<int32_t, 3>>& links,
                                        const std::vector<Pt>& points) {
  auto net = std::make_unique<ChannelNetwork>();
  net->linkFileName = "t_tree.dat";
  for (size_t i = 0; i < links.size(); ++i) {
    net->links[i].startPoint = links[i][0];
    net->links[i].endPoint = links[i][1];
    net->links[i].upstreamLink1 = links[i][2];
  }
  for (size_t i = 0; i < points.size(); ++i)
    net->points[i] = {points[i].x, points[i].y, points[i].distance, points[i].elevation, points[i].area};
  net->linkCount = static_cast<int32_t>(links.size());
  net->pointCount = static_cast<int32_t>(points.size());
  return net;
}

// A stream of two SubnetworkLinks: 2 (top, on link 1) above 1 (bottom, on
// link 0). Link 0 holds points 0..2, link 1 the later points 3..5, so the
// top point has a larger number than the bottom one.
struct TwoLinkStream {
  std::unique_ptr<ChannelNetwork> net = makeNet({{0, 2, 0}, {3, 5, 0}}, {
                                                                           {10, 10, 50, 15, 70},  // 0 link 0
                                                                           {5, 5, 25, 12, 80},    // 1
                                                                           {0, 0, 0, 10, 90},     // 2
                                                                           {30, 40, 90, 19, 10},  // 3 link 1
                                                                           {20, 30, 70, 17, 20},  // 4
                                                                           {10, 10, 50, 15, 30},  // 5
                                                                       });
  Subnetwork sub = [] {
    Subnetwork s;
    s.links.assign(4, SubnetworkLink{});
    s.IT = 3;
    s.N = 2;
    s.links[1] = {0, 0, 0, 2, 3};
    s.links[2] = {1, 1, 1, 0, 0};
    s.links[3] = {0, 0, 1, 0, 0};  // only to complete the pair
    return s;
  }();
};

TEST(MeasureStream, TopPointAndValuesFromTheThreshold) {
  struct Case {
    float min_area;
    int32_t top;
    float length, drop, straight;
  };
  // bottom = endPoint(0) = 2 at (0, 0); AREA at max(2 - 1, startPoint(0)) = 1,
  // never at the top point.
  const Case cases[] = {
      {0, 3, 90, 9, 50},         // start point of link 1: (30, 40)
      {10, 3, 90, 9, 50},        // equal area reaches the threshold
      {15, 4, 70, 7, 36.05551},  // (20, 30): sqrt(1300)
      {30, 5, 50, 5, 14.142136},
  };
  TwoLinkStream f;
  for (const Case& c : cases) {
    SCOPED_TRACE("min_area " + std::to_string(c.min_area));
    const StreamMeasures m = ct::measureStream(f.sub, *f.net, Stream{1, 2, 2}, c.min_area);
    EXPECT_EQ(m.firstLink, 1);
    EXPECT_EQ(m.lastLink, 0);
    EXPECT_EQ(m.top, c.top);
    EXPECT_EQ(m.bottom, 2);
    EXPECT_TRUE(m.topOnFirstLink);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.drop, c.drop);
    EXPECT_FLOAT_EQ(m.straightLength, c.straight);
    EXPECT_EQ(m.area, 80);
  }
}

TEST(MeasureStream, AreaOfASinglePointLastLinkIsAtThatPoint) {
  // One SubnetworkLink on link 0, a single point 2; point 1 belongs to
  // another link and must not be used.
  auto net = makeNet({{2, 2, 0}}, {{9, 9, 9, 9, 1}, {9, 9, 9, 9, 2}, {3, 4, 7, 6, 55}});
  Subnetwork sub = makeTree(1, {});
  sub.links[1] = {0, 0, 0, 0, 0};
  const StreamMeasures m = ct::measureStream(sub, *net, Stream{1, 1, 1}, 0);
  EXPECT_EQ(m.firstLink, 0);
  EXPECT_EQ(m.lastLink, 0);
  EXPECT_EQ(m.top, 2);
  EXPECT_EQ(m.bottom, 2);
  EXPECT_EQ(m.length, 0);
  EXPECT_EQ(m.drop, 0);
  EXPECT_EQ(m.straightLength, 0);
  EXPECT_EQ(m.area, 55);
}

TEST(MeasureStream, SearchPastTheFirstLinkIsReportedAndStopsAtItsEnd) {
  TwoLinkStream f;
  for (float min_area : {31.0f, 1e30f}) {
    SCOPED_TRACE("min_area " + std::to_string(min_area));
    const StreamMeasures m = ct::measureStream(f.sub, *f.net, Stream{1, 2, 2}, min_area);
    EXPECT_FALSE(m.topOnFirstLink);
    // The walk's search stops at the first link's end point.
    EXPECT_EQ(m.top, 5);
    EXPECT_EQ(m.bottom, 2);
    EXPECT_EQ(m.area, 80);
  }
}

TEST(MeasureStream, AStartPointOutsideThePointTableStopsNamingTheLinkFile) {
  TwoLinkStream f;
  for (int32_t bad : {-1, ct::MAX_POINTS}) {
    f.net->links[0].startPoint = bad;
    try {
      ct::measureStream(f.sub, *f.net, Stream{1, 2, 2}, 0);
      ADD_FAILURE() << "no stop for start point " << bad;
    } catch (const ct::Fatal& stop) {
      EXPECT_NE(std::string(stop.what()).find("'t_tree.dat'"), std::string::npos) << stop.what();
      EXPECT_NE(std::string(stop.what()).find("link 0"), std::string::npos) << stop.what();
    }
  }
}

}  // namespace
