// The channel tree of points, chi, the collinearity scan, steepness, slopes,
// the main stem and the Horton figures: a small network worked by hand, a
// perfect self-similar tree, and chi against its plain sum on random
// networks.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analysis.h"
#include "network/walk.h"
#include "tests/support/plain_netstats.h"
#include "tools/netgen/netgen.h"

namespace ns = ct::analysis;

namespace {

// Outlet link 0 (points 0, 1, 2 from its top down) fed by link 1 (points 3,
// 4 and the junction again as 5) and link 2 (point 6 and the junction as 7).
// Areas are chosen so that A^-0.5 is 0.01 at 10000, 0.02 at 2500, 0.05 at
// 400 and 0.1 at 100; elevations are 100 + 2 chi at theta 0.5, so every
// point lies on one line in chi-elevation space with slope 2:
//   point 2: d 0,   A 10000, chi 0
//   point 1: d 100, A 2500,  chi 0.5 (0.01 + 0.02) 100 = 1.5
//   point 0: d 200, A 2500,  chi 1.5 + 0.5 (0.02 + 0.02) 100 = 3.5
//   point 4: d 300, A 400,   chi 3.5 + 0.5 (0.02 + 0.05) 100 = 7
//   point 3: d 400, A 100,   chi 7 + 0.5 (0.05 + 0.1) 100 = 14.5
//   point 6: d 300, A 100,   chi 3.5 + 0.5 (0.02 + 0.1) 100 = 9.5
ct::ChannelNetwork fixture() {
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  net.linkFileName = "fixturetree.dat";
  const ct::PointRecord junction{0, 200, 200, 107, 2500};
  net.points = {junction,          {0, 100, 100, 103, 2500}, {0, 0, 0, 100, 10000},
                {-100, 400, 400, 129, 100}, {-50, 300, 300, 114, 400}, junction,
                {100, 300, 300, 119, 100},  junction};
  net.links = {{0, 0, 2, -1, 1, 2, 2}, {1, 3, 5, 0, -1, -1, 1}, {2, 6, 7, 0, -1, -1, 1}};
  net.linkCount = 3;
  net.pointCount = 8;
  return net;
}

struct Fixture {
  ct::ChannelNetwork net = fixture();
  ct::Subnetwork sub = ct::walkNetwork(net, 0, 0, ct::WalkLimits::Whole);
  ct::analysis::Channel ch = ct::analysis::buildChannel(net, sub, 0);
};

std::vector<int32_t> pointsOf(const ct::analysis::Channel& ch, const std::vector<int32_t>& nodes) {
  std::vector<int32_t> p;
  for (const int32_t i : nodes) p.push_back(ch.nodes[static_cast<size_t>(i)].point);
  return p;
}

TEST(Channel, NodesDownstreamFirstJunctionsOnce) {
  Fixture f;
  const ct::analysis::Channel& ch = f.ch;
  ASSERT_EQ(ch.nodes.size(), 6u);
  // Runs 1 (link 0), 2 (link 1), 3 (link 2); junction copies 5 and 7 dropped.
  const std::vector<int32_t> points = {2, 1, 0, 4, 3, 6};
  const std::vector<int32_t> down = {-1, 0, 1, 2, 3, 2};
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(ch.nodes[i].point, points[i]) << i;
    EXPECT_EQ(ch.nodes[i].down, down[i]) << i;
  }
  EXPECT_EQ(ch.order[1], 2);
  ASSERT_EQ(ch.streams.size(), 3u);
  EXPECT_EQ(pointsOf(ch, ct::analysis::mainStem(ch)), (std::vector<int32_t>{2, 1, 0, 4, 3}));
  EXPECT_EQ(pointsOf(ch, ct::analysis::streamNodes(ch, 1)), (std::vector<int32_t>{2, 1, 0}));
}

TEST(Chi, ValuesMisfitAndSteepnessByHand) {
  Fixture f;
  const std::vector<double> chi = ct::analysis::chiValues(f.ch, 0.5);
  const double expected[] = {0, 1.5, 3.5, 7, 14.5, 9.5};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(chi[i], expected[i], 1e-12) << i;
  const std::vector<int32_t> stem = ct::analysis::mainStem(f.ch);
  EXPECT_NEAR(ct::analysis::collinearityMisfit(f.ch, stem, chi), 0, 1e-12);
  // At theta 0 chi is the distance: point 6 sits at chi 300 between the
  // stem's points 4 (d 300, z 114) and 3 (d 400): z 114 on the stem, 119 off it.
  EXPECT_NEAR(ct::analysis::collinearityMisfit(f.ch, stem, ct::analysis::chiValues(f.ch, 0)), 5, 1e-9);

  const ct::analysis::ConcavityScan scan = ct::analysis::scanConcavity(f.ch, stem, 0.3, 0.7, 0.1);
  ASSERT_EQ(scan.theta.size(), 5u);
  ASSERT_TRUE(scan.valid);
  EXPECT_NEAR(scan.best, 0.5, 1e-12);

  const ct::analysis::ChiSteepness s = ct::analysis::chiSteepness(f.ch, chi);
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(s.links[static_cast<size_t>(k)].valid) << k;
    EXPECT_NEAR(s.links[static_cast<size_t>(k)].slope, 2, 1e-12) << k;
  }
  // Run 3 is one point and the junction it drains into.
  EXPECT_EQ(s.links[3].n, 2);
}

TEST(Slopes, DistanceWindowAndDropByHand) {
  Fixture f;
  // Window 0: the neighbours on the stream. Stream 1 is points 2, 1, 0
  // (z 100, 103, 107 at d 0, 100, 200); stream 2 points 4, 3; stream 3 the
  // one point 6, which has no slope.
  const std::vector<double> s0 = ct::analysis::nodeSlopes(f.ch, ct::analysis::SlopeWindow::Distance, 0);
  const double expected[] = {0.03, 0.035, 0.04, 0.15, 0.15};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(s0[i], expected[i], 1e-12) << i;
  EXPECT_TRUE(std::isnan(s0[5]));
  // Window 400: the whole stream on each side.
  const std::vector<double> s4 = ct::analysis::nodeSlopes(f.ch, ct::analysis::SlopeWindow::Distance, 400);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(s4[i], 0.035, 1e-12) << i;
  // Runs of a drop of 3: 100 -> 103 (over 100), then 103 -> 107 (over 100).
  const std::vector<double> d3 = ct::analysis::nodeSlopes(f.ch, ct::analysis::SlopeWindow::Drop, 3);
  EXPECT_NEAR(d3[0], 0.03, 1e-12);
  EXPECT_NEAR(d3[1], 0.04, 1e-12);
  EXPECT_TRUE(std::isnan(d3[2]));  // the top node ends no run
  std::vector<int32_t> lower;
  const auto samples = ct::analysis::pointSamples(f.ch, ct::analysis::SlopeWindow::Drop, 3, 0.0, &lower);
  ASSERT_EQ(samples.size(), 3u);  // two on stream 1, one on stream 2 (drop 15)
  EXPECT_NEAR(samples[0].area, std::sqrt(10000.0 * 2500.0), 1e-9);
  EXPECT_EQ(lower, (std::vector<int32_t>{0, 1, 3}));
  // A floor above a slope leaves it out.
  EXPECT_EQ(ct::analysis::pointSamples(f.ch, ct::analysis::SlopeWindow::Drop, 3, 0.035).size(), 2u);
}

TEST(Horton, RatiosAndRSquaredByHand) {
  // Counts 9, 3, 1 give Rb 3 exactly. Mean lengths 1, 2, 8: log10 values 0,
  // u, 3u (u = log10 2), slope 3u / 2, so Rl = 2^1.5; r2 = Sxy^2 / (Sxx Syy)
  // = (3u)^2 / (2 * 42 u^2 / 9) = 81 / 84.
  std::vector<ct::analysis::StreamFigures> s;
  for (int i = 0; i < 9; ++i) s.push_back({1, 1, 0.5, 10});
  for (int i = 0; i < 3; ++i) s.push_back({2, 2, 0.5, 40});
  s.push_back({3, 8, 2, 160});
  const ct::analysis::Horton h = ct::analysis::hortonAnalysis(s, false);
  ASSERT_EQ(h.orders.size(), 3u);
  EXPECT_NEAR(h.Rb.value, 3, 1e-12);
  EXPECT_NEAR(h.Rb.r2, 1, 1e-12);
  EXPECT_NEAR(h.Rl.value, std::pow(2.0, 1.5), 1e-12);
  EXPECT_NEAR(h.Rl.r2, 81.0 / 84.0, 1e-12);
  EXPECT_NEAR(h.Ra.value, 4, 1e-12);
  // Slopes 0.5, 0.25, 0.25: Rs from the slope of log10 (-u, -2u, -2u).
  EXPECT_NEAR(h.Rs.value, std::pow(2.0, 0.5), 1e-12);
  ASSERT_EQ(h.successive.size(), 2u);
  EXPECT_NEAR(h.successive[0].Rb, 3, 1e-12);
  EXPECT_NEAR(h.successive[0].Rl, 2, 1e-12);
  EXPECT_NEAR(h.successive[1].Rl, 4, 1e-12);
  EXPECT_NEAR(h.successive[1].Rs, 1, 1e-12);
  EXPECT_EQ(h.orders[0].totalLength, 9);
  EXPECT_EQ(h.orders[2].meanDrop, 2);
  // Leaving out order 3: counts 9, 3 and lengths 1, 2 alone.
  const ct::analysis::Horton l = ct::analysis::hortonAnalysis(s, true);
  EXPECT_EQ(l.fittedOrders, 2);
  EXPECT_NEAR(l.Rl.value, 2, 1e-12);
  // A stream of no length counts but adds no slope.
  const std::vector<ct::analysis::StreamFigures> flat = {{1, 0, 1, 10}, {1, 2, 1, 10}};
  EXPECT_NEAR(ct::analysis::hortonAnalysis(flat, false).orders[0].meanSlope, 0.5, 1e-12);
}

// A full binary tree of the given depth: a stream of order w is one link of
// length 3^(w-1), drop 1.5^(w-1) (slope 0.5^(w-1)) and area 4^(w-1) at its
// top, so Rb = 2, Rl = 3, Ra = 4 and Rs = 2 hold exactly at every order.
ct::ChannelNetwork selfSimilar(int depth) {
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  net.linkFileName = "tree";
  struct Todo {
    int order;
    int32_t link;
    ct::PointRecord bottom;
  };
  net.links.push_back({});
  std::vector<Todo> todo = {{depth, 0, {0, 0, 0, 0, static_cast<float>(std::pow(4.0, depth))}}};
  while (!todo.empty()) {
    const Todo t = todo.back();
    todo.pop_back();
    const double w = t.order - 1;
    const ct::PointRecord top{static_cast<float>(net.points.size()), 1, t.bottom.distance + static_cast<float>(std::pow(3.0, w)),
                              t.bottom.elevation + static_cast<float>(std::pow(1.5, w)),
                              static_cast<float>(std::pow(4.0, w))};
    const int32_t start = static_cast<int32_t>(net.points.size());
    net.points.push_back(top);
    net.points.push_back(t.bottom);
    ct::LinkRecord& l = net.links[static_cast<size_t>(t.link)];
    l = {t.link, start, start + 1, 0, -1, -1, t.order};
    if (t.order == 1) continue;
    const int32_t a = static_cast<int32_t>(net.links.size());
    net.links.push_back({});
    net.links.push_back({});
    net.links[static_cast<size_t>(t.link)].upstreamLink1 = a;
    net.links[static_cast<size_t>(t.link)].upstreamLink2 = a + 1;
    for (const int32_t c : {a, a + 1}) {
      net.links[static_cast<size_t>(c)].downstreamLink = t.link;
      todo.push_back({t.order - 1, c, top});
    }
  }
  net.links[0].downstreamLink = -1;
  net.linkCount = static_cast<int32_t>(net.links.size());
  net.pointCount = static_cast<int32_t>(net.points.size());
  return net;
}

TEST(Horton, SelfSimilarTreeGivesExactRatios) {
  for (const int depth : {2, 4, 6}) {
    SCOPED_TRACE(depth);
    const ct::ChannelNetwork net = selfSimilar(depth);
    const ct::Subnetwork sub = ct::walkNetwork(net, 0, 0, ct::WalkLimits::Whole);
    const ct::analysis::Channel ch = ct::analysis::buildChannel(net, sub, 0);
    for (const bool leaveOut : {false, true}) {
      const ct::analysis::Horton h = ct::analysis::hortonAnalysis(ct::analysis::streamFigures(net, sub, ch, 0), leaveOut);
      ASSERT_EQ(h.orders.size(), static_cast<size_t>(depth));
      if (leaveOut && depth == 2) continue;  // one order left: no fit
      for (const auto& [ratio, value] : {std::pair{h.Rb, 2.0}, {h.Rl, 3.0}, {h.Ra, 4.0}, {h.Rs, 2.0}}) {
        ASSERT_TRUE(ratio.valid);
        EXPECT_NEAR(ratio.value, value, 1e-12);
        EXPECT_NEAR(ratio.r2, 1, 1e-12);
      }
      for (const ct::analysis::SuccessiveRatios& r : h.successive) {
        EXPECT_NEAR(r.Rb, 2, 1e-12);
        EXPECT_NEAR(r.Rl, 3, 1e-12);
      }
    }
  }
}

TEST(Chi, SameAsPlainSumOnRandomNetworks) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    ct::NetgenOptions o;
    o.seed = seed;
    o.sources = 1 + static_cast<int32_t>(seed % 30);
    o.singlePointShare = seed % 3 == 0 ? 0.3 : 0;
    const ct::GeneratedNetwork g = ct::generateNetwork(o);
    ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
    net.links = g.links;
    net.points = g.points;
    const float minArea = seed % 4 == 0 ? g.points[static_cast<size_t>(g.links[0].endPoint)].area / 4 : 0;
    const ct::Subnetwork sub = ct::walkNetwork(net, 0, minArea, ct::WalkLimits::Whole);
    const ct::analysis::Channel ch = ct::analysis::buildChannel(net, sub, minArea);
    std::vector<int32_t> down;
    std::vector<double> distance, area;
    for (const ct::analysis::ChannelNode& n : ch.nodes) {
      ASSERT_LT(n.down, static_cast<int32_t>(down.size()));
      down.push_back(n.down);
      distance.push_back(n.distance);
      area.push_back(n.area);
    }
    for (const double theta : {0.0, 0.45, 0.8}) {
      const std::vector<double> fast = ct::analysis::chiValues(ch, theta);
      const std::vector<double> plain = ct::test::plainChi(down, distance, area, theta);
      for (size_t i = 0; i < fast.size(); ++i) ASSERT_NEAR(fast[i], plain[i], 1e-9 * (1 + plain[i])) << i;
    }
    // Every point of the subnetwork once: each stream's nodes, together.
    size_t total = 0;
    for (int32_t s = 1; s <= static_cast<int32_t>(ch.streams.size()); ++s) total += ct::analysis::streamNodes(ch, s).size();
    EXPECT_EQ(total, ch.nodes.size());
  }
}

}  // namespace
