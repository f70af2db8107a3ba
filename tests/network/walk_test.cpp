// The subnetwork walk: hand-built networks with hand-derived tables, the
// limits of each program family, the stops on bad numbers and cycles, and the
// indexed pick against the plain scan on many generated networks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "common/fatal.h"
#include "network/walk.h"
#include "tests/support/plain_walk.h"
#include "tools/netgen/netgen.h"

namespace ct {
// For comparing and printing whole tables in the expectations.
bool operator==(const SubnetworkLink& a, const SubnetworkLink& b) {
  return a.downLink == b.downLink && a.upLink == b.upLink && a.parent == b.parent && a.child1 == b.child1 &&
         a.child2 == b.child2;
}
std::ostream& operator<<(std::ostream& o, const SubnetworkLink& r) {
  return o << "{" << r.downLink << "," << r.upLink << "," << r.parent << "," << r.child1 << "," << r.child2 << "}";
}
}  // namespace ct

namespace {

using ct::BranchTest;
using ct::LinkRecord;
using ct::PointRecord;
using ct::Subnetwork;
using ct::SubnetworkLink;
using ct::WalkParams;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A link of a hand-built network: its upstream links and the areas of its
// points from its start (upstream) to its end.
struct LinkDef {
  int32_t up1 = -1;
  int32_t up2 = -1;
  std::vector<float> areas{1};
  int32_t order = 1;
};

struct Small {
  std::vector<LinkRecord> links;
  std::vector<PointRecord> points;
};

// Link k gets the next consecutive points; downstreamLink follows from the
// upstream links.
Small build(const std::vector<LinkDef>& defs) {
  Small n;
  for (size_t k = 0; k < defs.size(); ++k) {
    const LinkDef& s = defs[k];
    LinkRecord l{static_cast<int32_t>(k), static_cast<int32_t>(n.points.size()), 0, -1, s.up1, s.up2, s.order};
    for (float a : s.areas) n.points.push_back(PointRecord{0, 0, 0, 0, a});
    l.endPoint = static_cast<int32_t>(n.points.size()) - 1;
    n.links.push_back(l);
  }
  for (auto& l : n.links)
    if (l.upstreamLink1 > 0)
      for (int32_t u : {l.upstreamLink1, l.upstreamLink2})
        if (u >= 0 && static_cast<size_t>(u) < n.links.size()) n.links[static_cast<size_t>(u)].downstreamLink = l.firstValue;
  return n;
}

WalkParams areaParams(int32_t outlet, float minArea) {
  WalkParams p;
  p.outlet = outlet;
  p.minArea = minArea;
  p.maxMagnitude = ct::MAX_MAGNITUDE;
  p.capacity = 2 * ct::MAX_MAGNITUDE;
  p.linkFileName = "net/tree.dat";
  return p;
}

Subnetwork run(const Small& n, const WalkParams& p) { return ct::walk(n.links, n.points, p); }

std::vector<SubnetworkLink> records(const Subnetwork& s) {
  return std::vector<SubnetworkLink>(s.links.begin() + 1, s.links.begin() + 1 + s.IT);
}

// Link 0 above links 1, 2; link 1 above 3, 4; link 2 above 5, 6; the start
// areas of links 1 and 2 are given.
Small sevenLinks(float start1, float start2) {
  return build({{1, 2, {900, 1000}},
                {3, 4, {start1, 900}},
                {5, 6, {start2, 900}},
                {-1, -1, {100, start1}},
                {0, 0, {120, start1}},
                {-1, -1, {150, start2}},
                {0, 0, {110, start2}}});
}

const std::vector<SubnetworkLink> kLink1First = {{0, 0, 0, 2, 3}, {1, 1, 1, 4, 5}, {2, 2, 1, 6, 7}, {3, 3, 2, 0, 0},
                                                 {4, 4, 2, 0, 0}, {5, 5, 3, 0, 0}, {6, 6, 3, 0, 0}};
const std::vector<SubnetworkLink> kLink2First = {{0, 0, 0, 2, 3}, {1, 1, 1, 6, 7}, {2, 2, 1, 4, 5}, {5, 5, 3, 0, 0},
                                                 {6, 6, 3, 0, 0}, {3, 3, 2, 0, 0}, {4, 4, 2, 0, 0}};

TEST(Walk, SevenLinkExample) {
  struct Case {
    float start1, start2;
    const std::vector<SubnetworkLink>* expected;
  } cases[] = {{400, 300, &kLink1First}, {300, 400, &kLink2First}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start1);
    const Subnetwork s = run(sevenLinks(c.start1, c.start2), areaParams(0, 0));
    EXPECT_EQ(s.IT, 7);
    EXPECT_EQ(s.N, 4);
    EXPECT_EQ(records(s), *c.expected);
    EXPECT_EQ(ct::generations(s), (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 2, 2}));
    std::vector<int32_t> order, magnitude;
    ct::strahlerOrders(s, order, &magnitude);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 2, 2, 1, 1, 1, 1}));
    EXPECT_EQ(magnitude, (std::vector<int32_t>{0, 4, 2, 2, 1, 1, 1, 1}));
    std::vector<int32_t> orderOnly;
    ct::strahlerOrders(s, orderOnly, nullptr);
    EXPECT_EQ(orderOnly, order);
  }
}

// Unequal orders: the larger one passes down unchanged.
TEST(Walk, StrahlerOrderOfUnequalBranches) {
  const Subnetwork s = run(build({{1, 2, {9, 9}}, {3, 4, {5, 5}}, {-1, -1, {4, 4}}, {0, 0, {1, 1}}, {0, 0, {1, 1}}}),
                           areaParams(0, 0));
  std::vector<int32_t> order, magnitude;
  ct::strahlerOrders(s, order, &magnitude);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 2, 1, 1, 1}));
  EXPECT_EQ(magnitude, (std::vector<int32_t>{0, 3, 2, 1, 1, 1}));
}

TEST(Walk, StrahlerJoin) {
  struct Case {
    int32_t a, b, joined;
  } cases[] = {{1, 1, 2}, {2, 2, 3}, {2, 1, 2}, {1, 2, 2}, {1, 4, 4}, {5, 3, 5}};
  for (const Case& c : cases) EXPECT_EQ(ct::strahlerJoin(c.a, c.b), c.joined) << c.a << " " << c.b;
}

// With every key equal the pick takes position 1, and the last entry fills
// the hole: from the list 3, 4, 5 the pick of 3 leaves 5, 4, so the run 5
// (link 4) is split before the run 4 (link 3).
TEST(Walk, TiesTakePositionOneAndTheLastEntryFillsTheHole) {
  const Small n = build({{1, 2, {7, 7}},
                         {3, 4, {7, 7}},
                         {-1, -1, {7, 7}},
                         {5, 6, {7, 7}},
                         {7, 8, {7, 7}},
                         {-1, -1, {7, 7}},
                         {-1, -1, {7, 7}},
                         {-1, -1, {7, 7}},
                         {-1, -1, {7, 7}}});
  const Subnetwork s = run(n, areaParams(0, 0));
  EXPECT_EQ(records(s), (std::vector<SubnetworkLink>{{0, 0, 0, 2, 3},
                                                      {1, 1, 1, 4, 5},
                                                      {2, 2, 1, 0, 0},
                                                      {3, 3, 2, 8, 9},
                                                      {4, 4, 2, 6, 7},
                                                      {7, 7, 5, 0, 0},
                                                      {8, 8, 5, 0, 0},
                                                      {5, 5, 4, 0, 0},
                                                      {6, 6, 4, 0, 0}}));
}

TEST(Walk, KeysThatAreNotNumbers) {
  // The scan starts at position 1, and nothing is greater than NaN: a NaN
  // there is taken; anywhere else it never wins. Links 1 and 2 keep a
  // branch area of 900 through their second point.
  auto net = [](float start1, float start2) {
    return build({{1, 2, {900, 1000}},
                  {3, 4, {start1, 900, 900}},
                  {5, 6, {start2, 900, 900}},
                  {-1, -1, {100, 1}},
                  {0, 0, {120, 1}},
                  {-1, -1, {150, 1}},
                  {0, 0, {110, 1}}});
  };
  struct Case {
    float start1, start2;
    const std::vector<SubnetworkLink>* expected;
  } cases[] = {{kNaN, 400, &kLink1First}, {300, kNaN, &kLink1First}, {kNaN, kNaN, &kLink1First},
               {-kInf, kNaN, &kLink1First}, {kNaN, kInf, &kLink1First}, {-kInf, 300, &kLink2First},
               {-0.0f, 0.0f, &kLink1First}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start1 << " " << c.start2);
    EXPECT_EQ(records(run(net(c.start1, c.start2), areaParams(0, 0))), *c.expected);
  }
}

TEST(Walk, BranchAreaTest) {
  // Link 0 above links 1 (branch area 500) and 2 (600); link 1 above links
  // 3 (200) and 4 (250).
  const Small n = build({{1, 2, {700, 800}},
                         {3, 4, {500, 700}},
                         {-1, -1, {600, 700}},
                         {-1, -1, {200, 500}},
                         {0, 0, {250, 500}}});
  struct Case {
    float minArea;
    std::vector<SubnetworkLink> expected;
  } cases[] = {
      {0, {{0, 0, 0, 2, 3}, {1, 1, 1, 4, 5}, {2, 2, 1, 0, 0}, {3, 3, 2, 0, 0}, {4, 4, 2, 0, 0}}},
      {200, {{0, 0, 0, 2, 3}, {1, 1, 1, 4, 5}, {2, 2, 1, 0, 0}, {3, 3, 2, 0, 0}, {4, 4, 2, 0, 0}}},
      {225, {{0, 0, 0, 2, 3}, {1, 4, 1, 0, 0}, {2, 2, 1, 0, 0}}},  // one-sided: the run goes on to link 4
      {500, {{0, 0, 0, 2, 3}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}}},  // equal to min_area: kept
      {500.01f, {{0, 2, 0, 0, 0}}},
      {601, {{0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minArea);
    const Subnetwork s = run(n, areaParams(0, c.minArea));
    EXPECT_EQ(records(s), c.expected);
    EXPECT_EQ(s.IT, 2 * s.N - 1);
  }
  // An outlet other than link 0, and one without upstream links.
  EXPECT_EQ(records(run(n, areaParams(1, 0))),
            (std::vector<SubnetworkLink>{{1, 1, 0, 2, 3}, {3, 3, 1, 0, 0}, {4, 4, 1, 0, 0}}));
  EXPECT_EQ(records(run(n, areaParams(4, 0))), (std::vector<SubnetworkLink>{{4, 4, 0, 0, 0}}));
}

TEST(Walk, TheBranchAreaIsTheLastPointAboveTheJunction) {
  // Link 1's branch area is that of its next-to-last point (300), not of its
  // start (100) or its end (the junction, 900); a single point stands alone.
  const Small n = build({{1, 2, {900, 1000}}, {-1, -1, {100, 300, 900}}, {-1, -1, {350}}});
  EXPECT_EQ(run(n, areaParams(0, 300)).IT, 3);
  EXPECT_EQ(records(run(n, areaParams(0, 301))), (std::vector<SubnetworkLink>{{0, 2, 0, 0, 0}}));
  EXPECT_EQ(records(run(n, areaParams(0, 351))), (std::vector<SubnetworkLink>{{0, 0, 0, 0, 0}}));
}

TEST(Walk, MagnitudeLimitStopsQuietlyAndLeavesRunsAsTheyAre) {
  // After the first split N = 2: the run of link 1 is not extended through
  // its one-sided junction.
  const Small n = build({{1, 2, {9, 9}}, {3, 4, {8, 9}}, {-1, -1, {3, 9}}, {-1, -1, {5, 8}}, {0, 0, {0, 8}}});
  WalkParams p = areaParams(0, 2);
  p.maxMagnitude = 2;
  EXPECT_EQ(records(run(n, p)), (std::vector<SubnetworkLink>{{0, 0, 0, 2, 3}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}}));
  p.maxMagnitude = ct::MAX_MAGNITUDE;
  EXPECT_EQ(records(run(n, p)), (std::vector<SubnetworkLink>{{0, 0, 0, 2, 3}, {1, 3, 1, 0, 0}, {2, 2, 1, 0, 0}}));
}

TEST(Walk, ProgramLimitsOnTheLargestNetwork) {
  ct::NetgenOptions o;
  o.seed = 7;
  o.sources = 25001;
  o.minPoints = 1;
  o.maxPoints = 3;
  auto net = std::make_unique<ct::ChannelNetwork>();
  ct::toChannelNetwork(ct::generateNetwork(o), *net);
  ASSERT_EQ(net->linkCount, ct::MAX_LINKS);

  const Subnetwork quiet = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables);
  EXPECT_EQ(quiet.N, ct::MAX_MAGNITUDE);
  EXPECT_EQ(quiet.IT, 2 * ct::MAX_MAGNITUDE - 1);
  int32_t childless = 0;
  for (int32_t k = 1; k <= quiet.IT; ++k) childless += quiet[k].child1 == 0;
  EXPECT_EQ(childless, quiet.N);

  // kelvane and dorvish: the record count allows every link.
  const Subnetwork full = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Exports);
  EXPECT_EQ(full.N, 25001);
  EXPECT_EQ(full.IT, ct::MAX_LINKS);
  std::vector<int32_t> order;
  ct::strahlerOrders(full, order, nullptr);
  // Every junction splits, so each run is one link with its own order.
  for (int32_t k = 1; k <= full.IT; ++k) {
    ASSERT_EQ(full[k].upLink, full[k].downLink);
    ASSERT_EQ(order[static_cast<size_t>(k)], net->links[static_cast<size_t>(full[k].downLink)].order) << k;
  }
}

TEST(Walk, RecordLimitStops) {
  const Small n = build({{1, 2, {9, 9}}, {3, 4, {8, 9}}, {-1, -1, {1, 9}}, {-1, -1, {5, 8}}, {0, 0, {0, 8}}});
  WalkParams p = areaParams(0, 0);
  p.maxMagnitude = 0;
  p.capacity = ct::MAX_LINKS;
  for (int32_t limit : {5, 6, 100}) {
    p.recordLimit = limit;
    EXPECT_EQ(run(n, p).IT, 5) << limit;
  }
  for (int32_t limit : {0, 2, 3, 4}) {
    p.recordLimit = limit;
    try {
      run(n, p);
      ADD_FAILURE() << "no stop at limit " << limit;
    } catch (const ct::Fatal& e) {
      EXPECT_STREQ(e.what(), "IT overflowed tree - logic error");
      EXPECT_NE(e.status(), 0);
    }
  }
  // The link record count of a loaded network: here three records, with
  // links 3 and 4 only in rows beyond them.
  auto net = std::make_unique<ct::ChannelNetwork>();
  std::copy(n.links.begin(), n.links.end(), net->links.begin());
  std::copy(n.points.begin(), n.points.end(), net->points.begin());
  net->linkCount = 3;
  EXPECT_THROW(ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Exports), ct::Fatal);
  EXPECT_EQ(ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables).IT, 5);
  net->linkCount = 5;
  EXPECT_EQ(ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Exports).IT, 5);
}

std::string fatalOf(const Small& n, const WalkParams& p) {
  try {
    run(n, p);
  } catch (const ct::Fatal& e) {
    EXPECT_EQ(e.status(), 1);
    return e.what();
  }
  return "no stop";
}

TEST(Walk, NumbersOutsideTheTablesStop) {
  const Small base = build({{1, 2, {9, 9}}, {-1, -1, {5, 8}}, {-1, -1, {6, 8}}});
  const std::string file = "Error in link file 'net/tree.dat': ";
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* what;
    int32_t outlet;
    std::function<void(std::vector<LinkRecord>&)> change;
    std::string expected;
  } cases[] = {
      {"outlet below", -1, {}, "outlet link -1 is outside the link table (0 to 2)"},
      {"outlet beyond", 3, {}, "outlet link 3 is outside the link table (0 to 2)"},
      {"upstream link 1", 0, [](auto& l) { l[0].upstreamLink1 = 7; },
       "link 0 refers to link 7, outside the link table (0 to 2)"},
      {"upstream link 2", 0, [](auto& l) { l[0].upstreamLink2 = -1; },
       "link 0 refers to link -1, outside the link table (0 to 2)"},
      {"branch area point", 0, [](auto& l) { l[1].endPoint = 100; },
       "link 1 refers to point 99, outside the point table (0 to 5)"},
      {"negative points", 0, [](auto& l) { l[2].startPoint = -5, l[2].endPoint = -4; },
       "link 2 refers to point -5, outside the point table (0 to 5)"},
      {"key point", 0, [](auto& l) { l[0].startPoint = 6; },
       "link 0 refers to point 6, outside the point table (0 to 5)"},
      {"smallest numbers", 0, [](auto& l) { l[1].startPoint = kMin, l[1].endPoint = kMin; },
       "link 1 refers to point -2147483648, outside the point table (0 to 5)"},  // end - 1 does not wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Small n = base;
    if (c.change) c.change(n.links);
    EXPECT_EQ(fatalOf(n, areaParams(c.outlet, 0)), file + c.expected);
  }
  // The loaded tables: link numbers 0 to 50000.
  auto net = std::make_unique<ct::ChannelNetwork>();
  net->linkFileName = "demtree.dat";
  try {
    ct::walkNetwork(*net, 50001, 0, ct::WalkLimits::Tables);
    ADD_FAILURE();
  } catch (const ct::Fatal& e) {
    EXPECT_STREQ(e.what(), "Error in link file 'demtree.dat': outlet link 50001 is outside the link table (0 to 50000)");
  }
  EXPECT_EQ(ct::walkNetwork(*net, 50000, 0, ct::WalkLimits::Tables).IT, 1);  // a zero row: a source
}

TEST(Walk, LinksEnteredTwiceStop) {
  const std::string file = "Error in link file 'net/tree.dat': ";
  // Link 2 is upstream of both link 0 and link 1.
  const Small twice = build({{1, 2, {9, 9}}, {2, 3, {8, 9}}, {-1, -1, {1, 9}}, {-1, -1, {5, 8}}});
  EXPECT_EQ(fatalOf(twice, areaParams(0, 0)),
            file + "link 2 is reached twice from the outlet (via link 1): its upstream links form a cycle");
  // A loop of one-sided junctions (link 3 below the threshold) would never
  // split, so no magnitude limit would end it.
  const Small loop = build({{1, 3, {9, 9}}, {2, 3, {8, 9}}, {1, 3, {8, 9}}, {-1, -1, {0, 1}}});
  EXPECT_EQ(fatalOf(loop, areaParams(0, 5)),
            file + "link 1 is reached twice from the outlet (via link 2): its upstream links form a cycle");
  WalkParams order;
  order.test = BranchTest::Order;
  order.orderThresh = 1;
  order.nmax = 2;
  order.linkFileName = "net/tree.dat";
  Small loopByOrder = loop;
  loopByOrder.links[3].order = 0;
  EXPECT_EQ(fatalOf(loopByOrder, order),
            file + "link 1 is reached twice from the outlet (via link 2): its upstream links form a cycle");
}

// wenlode's variant: order test, outlet 0, N <= nmax, table of nlinks records.
TEST(Walk, OrderThresholdVariant) {
  // Link 0 above links 1 (order 2) and 2 (order 1); link 1 above 3 and 4.
  auto net = [](int32_t order1, int32_t order2) {
    LinkDef l0{1, 2, {9, 9}, 3}, l1{3, 4, {8, 9}, order1}, l2{-1, -1, {7, 9}, order2};
    return build({l0, l1, l2, {-1, -1, {1, 8}, 1}, {0, 0, {2, 8}, 1}});
  };
  auto params = [](int32_t thresh, int32_t nmax, int32_t capacity) {
    WalkParams p;
    p.test = BranchTest::Order;
    p.orderThresh = thresh;
    p.nmax = nmax;
    p.capacity = capacity;
    return p;
  };
  struct Case {
    int32_t order1, order2, thresh, nmax, capacity;
    std::vector<SubnetworkLink> expected;
  } cases[] = {
      {2, 1, 1, 3, 5, {{0, 0, 0, 2, 3}, {1, 1, 1, 4, 5}, {2, 2, 1, 0, 0}, {3, 3, 2, 0, 0}, {4, 4, 2, 0, 0}}},
      {2, 1, 2, 3, 5, {{0, 1, 0, 0, 0}}},  // only link 1 reaches: the reach goes on
      {1, 2, 2, 3, 5, {{0, 2, 0, 0, 0}}},  // only the second upstream link reaches
      {2, 1, 3, 3, 5, {{0, 0, 0, 0, 0}}},
      {2, 1, 1, 1, 5, {{0, 0, 0, 2, 3}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}}},  // N = 2 > nmax ends the walk
      {2, 1, 1, 0, 5, {{0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.order1 << c.order2 << c.thresh << c.nmax);
    const Subnetwork s = run(net(c.order1, c.order2), params(c.thresh, c.nmax, c.capacity));
    EXPECT_EQ(records(s), c.expected);
    EXPECT_EQ(s.links.size(), static_cast<size_t>(c.capacity) + 1);
  }
  // A table too small for the splits is never written past.
  EXPECT_EQ(fatalOf(net(2, 1), params(1, 3, 4)), "IT overflowed tree - logic error");
}

// ---------------------------------------------------------------------------
// The indexed walk against the plain scan.

#ifndef CT_WALK_SWEEP_SEEDS
#define CT_WALK_SWEEP_SEEDS 400
#endif

struct RandomCase {
  ct::GeneratedNetwork net;
  WalkParams params;
};

RandomCase randomCase(uint64_t seed, int32_t maxSources) {
  std::mt19937_64 rng(seed);
  auto pick = [&](auto... values) {
    const double v[] = {static_cast<double>(values)...};
    return v[rng() % sizeof...(values)];
  };
  ct::NetgenOptions o;
  o.seed = seed;
  o.sources = 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(maxSources));
  o.minPoints = static_cast<int32_t>(pick(1, 2));
  o.maxPoints = static_cast<int32_t>(pick(1, 3, 6));
  o.singlePointShare = pick(0, 0, 0.3);
  o.areaQuantum = pick(0, 1000, 4000, 1e12);  // the last makes every area 0
  o.deepShare = pick(0, 0, 0.7);
  RandomCase c{ct::generateNetwork(o), {}};

  // Keys that are not numbers or infinite, and signed zeros.
  const double oddShare = pick(0, 0, 0.05, 0.3);
  const float odd[] = {kNaN, kNaN, kInf, -kInf, -0.0f, 0.0f};
  for (auto& p : c.net.points)
    if (std::uniform_real_distribution<double>(0, 1)(rng) < oddShare) p.area = odd[rng() % 6];

  WalkParams& p = c.params;
  const int32_t nLinks = static_cast<int32_t>(c.net.links.size());
  p.outlet = rng() % 4 == 0 ? static_cast<int32_t>(rng() % static_cast<uint64_t>(nLinks)) : 0;
  p.capacity = nLinks;
  if (rng() % 3 == 0) {
    p.test = BranchTest::Order;
    p.orderThresh = static_cast<int32_t>(rng() % 5);
    p.nmax = rng() % 2 ? (nLinks + 1) / 2 : static_cast<int32_t>(rng() % 6);
  } else {
    // Thresholds that equal some point's area, so that ties with it occur.
    const auto& pts = c.net.points;
    p.minArea = rng() % 3 == 0 ? 0.0f : pts[rng() % pts.size()].area;
    if (std::isnan(p.minArea)) p.minArea = 0;
    p.maxMagnitude = rng() % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 8) : ct::MAX_MAGNITUDE;
  }
  return c;
}

void compareWithPlainScan(uint64_t seed, int32_t maxSources) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const RandomCase c = randomCase(seed, maxSources);
  const Subnetwork fast = ct::walk(c.net.links, c.net.points, c.params);
  const Subnetwork plain = ct::test::plainWalk(c.net.links, c.net.points, c.params);
  ASSERT_EQ(fast.IT, plain.IT);
  ASSERT_EQ(fast.N, plain.N);
  ASSERT_EQ(fast.links.size(), plain.links.size());
  for (size_t k = 0; k < fast.links.size(); ++k) ASSERT_EQ(fast.links[k], plain.links[k]) << "record " << k;

  std::vector<int32_t> order, magnitude, plainOrder, plainMagnitude;
  ct::strahlerOrders(fast, order, &magnitude);
  ct::test::plainStrahlerOrders(fast, plainOrder, plainMagnitude);
  ASSERT_EQ(order, plainOrder);
  ASSERT_EQ(magnitude, plainMagnitude);
  if (c.params.test == BranchTest::Area && c.params.maxMagnitude == ct::MAX_MAGNITUDE) {
    ASSERT_EQ(magnitude[1], fast.N);
  }
}

TEST(Walk, IndexedPickMatchesThePlainScan) {
  for (uint64_t seed = 1; seed <= CT_WALK_SWEEP_SEEDS; ++seed) {
    compareWithPlainScan(seed, 200);
    if (HasFatalFailure()) return;
  }
  for (uint64_t seed = 100001; seed <= 100000 + CT_WALK_SWEEP_SEEDS / 100; ++seed) {
    compareWithPlainScan(seed, 3000);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
