// The per-link measures: the points a run is measured between, the area
// point of runs of one and of several links, the slope's floor, the label.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "common/fatal.h"
#include "network/measures.h"
#include "network/walk.h"

namespace {

using ct::LinkRecord;
using ct::PointRecord;

std::unique_ptr<ct::ChannelNetwork> network(const std::vector<LinkRecord>& links,
                                            const std::vector<PointRecord>& points) {
  auto net = std::make_unique<ct::ChannelNetwork>();
  std::copy(links.begin(), links.end(), net->links.begin());
  std::copy(points.begin(), points.end(), net->points.begin());
  net->linkCount = static_cast<int32_t>(links.size());
  net->linkFileName = "demtree.dat";
  return net;
}

// Outlet link 0 (points 0-2, listed first), a small branch, link 1 (points
// 3-4), and link 2 (points 5-7), whose run continues link 0's when link 1
// falls below the threshold. Point fields: x, y, distance, elevation, area.
const std::vector<LinkRecord> kLinks = {{0, 0, 2, -1, 1, 2, 2}, {1, 3, 4, 0, -1, -1, 1}, {2, 5, 7, 0, 0, 0, 1}};
const std::vector<PointRecord> kPoints = {
    {0, 10, 10, 11, 500}, {0, 5, 5, 10.5f, 600}, {0, 0, 0, 10, 700},   // link 0
    {-5, 15, 15, 12, 10}, {0, 10, 10, 11, 500},                        // link 1
    {3, 14, 15, 13, 300}, {2, 12, 12.5f, 12, 400}, {0, 10, 10, 11, 500}};  // link 2

TEST(Measures, TopAndBottomPoints) {
  // SubnetworkLink 1 is the run of links 0 (points 0-2) and 2 (5-8); link 1
  // falls below the walk's threshold of 5. Only the areas matter here.
  const std::vector<LinkRecord> links = {{0, 0, 2, -1, 1, 2, 1}, {1, 3, 4, 0, -1, -1, 1}, {2, 5, 8, 0, -1, -1, 1}};
  std::vector<PointRecord> points;
  for (float a : {60, 70, 80, 1, 2, 10, 20, 20, 40}) points.push_back({0, 0, 0, 0, a});
  points.push_back({0, 0, 0, 0, 1e9f});  // beyond the top link: never reached by the search
  auto net = network(links, points);
  const ct::Subnetwork s = ct::walkNetwork(*net, 0, 5, ct::WalkLimits::Tables);
  ASSERT_EQ(s.IT, 1);
  ASSERT_EQ(s[1].downLink, 0);
  ASSERT_EQ(s[1].upLink, 2);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float threshold;
    int32_t top;
    bool onTopLink;
  } cases[] = {{0, 5, true},  {10, 5, true}, {15, 6, true},  {20, 6, true},
               {40, 8, true}, {41, 8, false}, {kInf, 8, false}, {-kInf, 5, true}};
  for (const Case& c : cases) {
    bool on = !c.onTopLink;
    EXPECT_EQ(ct::topPoint(s, *net, 1, c.threshold, &on), c.top) << c.threshold;
    EXPECT_EQ(on, c.onTopLink) << c.threshold;
  }
  EXPECT_EQ(ct::bottomPoint(s, *net, 1), 2);

  // A start point past the end point: only the start point is looked at.
  net->links[2].startPoint = 8;
  net->links[2].endPoint = 6;
  for (const Case& c : {Case{40, 8, true}, Case{41, 8, false}}) {
    bool reached = !c.onTopLink;
    EXPECT_EQ(ct::topPoint(s, *net, 1, c.threshold, &reached), c.top);
    EXPECT_EQ(reached, c.onTopLink);
  }

  // A top link ending at the last row is searched as far as its end; one
  // that runs past the table stops instead of reading beyond it.
  net->links[2].startPoint = ct::MAX_POINTS - 3;
  net->links[2].endPoint = ct::MAX_POINTS - 1;
  bool on = true;
  EXPECT_EQ(ct::topPoint(s, *net, 1, 1, &on), ct::MAX_POINTS - 1);
  EXPECT_FALSE(on);
  net->links[2].endPoint = ct::MAX_POINTS + 5;
  try {
    ct::topPoint(s, *net, 1, 1, nullptr);
    ADD_FAILURE();
  } catch (const ct::Fatal& e) {
    EXPECT_STREQ(e.what(), "Error in link file 'demtree.dat': link 2 refers to point 500001, outside the point "
                           "table (0 to 500000)");
  }
  net->links[0].endPoint = -3;
  EXPECT_THROW(ct::bottomPoint(s, *net, 1), ct::Fatal);
}

TEST(Measures, RunOfSeveralLinksTakesTheAreaAboveItsDownstreamEnd) {
  auto net = network(kLinks, kPoints);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 100, ct::WalkLimits::Tables);
  ASSERT_EQ(sub.IT, 1);
  ASSERT_EQ(sub[1].upLink, 2);
  const ct::LinkMeasures m = ct::measureLink(sub, *net, 1, 100);
  EXPECT_EQ(m.top, 5);
  EXPECT_EQ(m.bottom, 2);
  EXPECT_TRUE(m.topOnTopLink);
  // Point 1, the last point above the outlet; max(bottom - 1, top) would be
  // point 5 at the run's upper end.
  EXPECT_EQ(m.area, 600);
  EXPECT_EQ(m.drop, 3);
  EXPECT_EQ(m.length, 15);
  EXPECT_EQ(m.straightLength, 14.3178211f);  // sqrt(3^2 + 14^2), rounded once
  EXPECT_EQ(m.elevation, 10);
  EXPECT_EQ(m.slope, 0.2f);
}

TEST(Measures, RunWhoseLowestLinkHasOnePoint) {
  // Link 0 is the single point 0; link 2's points stand later in the file.
  const std::vector<LinkRecord> links = {{0, 0, 0, -1, 1, 2, 2}, {1, 1, 2, 0, -1, -1, 1}, {2, 3, 5, 0, 0, 0, 1}};
  const std::vector<PointRecord> points = {{0, 0, 0, 10, 700}, {0, 0, 5, 12, 10}, {0, 0, 0, 10, 700},
                                           {0, 0, 9, 14, 300}, {0, 0, 4, 12, 400}, {0, 0, 0, 10, 700}};
  auto net = network(links, points);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 100, ct::WalkLimits::Tables);
  ASSERT_EQ(sub[1].upLink, 2);
  const ct::LinkMeasures m = ct::measureLink(sub, *net, 1, 100);
  EXPECT_EQ(m.area, 700);
  EXPECT_EQ(m.slope, 4.0f / 9.0f);
}

TEST(Measures, SingleLinkRunsTakeTheAreaBetweenTopAndBottom) {
  auto net = network(kLinks, kPoints);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables);
  ASSERT_EQ(sub.IT, 3);
  struct Case {
    int32_t link;
    float min_area;
    int32_t top;
    float area;
  } cases[] = {{0, 0, 0, 600}, {1, 0, 3, 10}, {2, 0, 5, 400}, {2, 350, 6, 400}, {0, 650, 2, 700}};
  for (const Case& c : cases) {
    int32_t k = 1;
    while (sub[k].downLink != c.link) ++k;
    const ct::LinkMeasures m = ct::measureLink(sub, *net, k, c.min_area);
    EXPECT_EQ(m.top, c.top) << c.link << " " << c.min_area;
    EXPECT_EQ(m.area, c.area) << c.link << " " << c.min_area;
  }
}

TEST(Measures, AreaBoundOfARunOfOneLink) {
  // Link 0 alone, measured from point 2 (the threshold 650 lies between the
  // areas 600 and 700): the link's area stays at its top point, the
  // stream's may go up to the link's start point.
  auto net = network(kLinks, kPoints);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables);
  ASSERT_EQ(sub[1].upLink, 0);
  struct Case {
    ct::AreaBound bound;
    float area;
  } cases[] = {{ct::AreaBound::TopOfSingleLink, 700}, {ct::AreaBound::LowestLinkStart, 600}};
  for (const Case& c : cases) {
    bool on = false;
    const ct::RunMeasures m = ct::measureRun(sub, *net, 1, 1, 650, c.bound, &on);
    EXPECT_TRUE(on);
    EXPECT_EQ(m.top, 2);
    EXPECT_EQ(m.bottom, 2);
    EXPECT_EQ(m.area, c.area);
  }
}

TEST(Measures, ThresholdAboveTheWholeTopLink) {
  // The search stops at the top link's end point: the run is measured as a
  // single point there, and no other link's point is used.
  auto net = network(kLinks, kPoints);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 1e6f, ct::WalkLimits::Tables);
  ASSERT_EQ(sub[1].upLink, 0);
  const ct::LinkMeasures m = ct::measureLink(sub, *net, 1, 1e6f);
  EXPECT_FALSE(m.topOnTopLink);
  EXPECT_EQ(m.top, 2);
  EXPECT_EQ(m.drop, 0);
  EXPECT_EQ(m.length, 0);
  EXPECT_EQ(m.straightLength, 0);
  EXPECT_EQ(m.slope, 0);
  EXPECT_EQ(m.area, 700);
}

TEST(Measures, SlopeFloorOnTheLength) {
  // One link of two points; distance and elevation at its top are varied.
  struct Case {
    float distance, elevation;
    float length, slope;
  } cases[] = {
      {0, 0, 0, 0},                        // zero length and drop
      {0, 2, 0, 2 / 0.0001f},              // zero length
      {-4, 2, -4, 2 / 0.0001f},            // negative length shown as it is
      {0.00005f, 1, 0.00005f, 1 / 0.0001f},
      {0.0001f, 1, 0.0001f, 1 / 0.0001f},  // the floor itself
      {0.0002f, 1, 0.0002f, 1 / 0.0002f},
      {3, 1, 3, 1.0f / 3.0f},              // rounded drop over rounded length
  };
  for (const Case& c : cases) {
    auto net = network({{0, 0, 1, -1, -1, -1, 1}}, {{3, 4, c.distance, 10 + c.elevation, 5}, {0, 0, 0, 10, 6}});
    const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables);
    const ct::LinkMeasures m = ct::measureLink(sub, *net, 1, 0);
    EXPECT_EQ(m.length, c.length) << c.distance;
    EXPECT_EQ(m.drop, c.elevation) << c.distance;
    EXPECT_EQ(m.slope, c.slope) << c.distance;
    EXPECT_EQ(m.straightLength, 5);
    EXPECT_EQ(m.area, 5);
  }
}

TEST(Measures, SinglePointRun) {
  auto net = network({{0, 0, 0, -1, 0, 0, 1}}, {{3, 4, 5, 6, 7}});
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 0, ct::WalkLimits::Tables);
  const ct::LinkMeasures m = ct::measureLink(sub, *net, 1, 0);
  EXPECT_EQ(m.drop, 0);
  EXPECT_EQ(m.length, 0);
  EXPECT_EQ(m.straightLength, 0);
  EXPECT_EQ(m.slope, 0);
  EXPECT_EQ(m.area, 7);
  EXPECT_EQ(m.elevation, 6);
}

TEST(Measures, LowestLinkStartOutsideThePointTable) {
  auto net = network(kLinks, kPoints);
  const ct::Subnetwork sub = ct::walkNetwork(*net, 0, 100, ct::WalkLimits::Tables);
  net->links[0].startPoint = -1;
  try {
    ct::measureLink(sub, *net, 1, 100);
    ADD_FAILURE();
  } catch (const ct::Fatal& e) {
    EXPECT_STREQ(e.what(), "Error in link file 'demtree.dat': link 0 refers to point -1, outside the point table (0 "
                           "to 500000)");
  }
}

TEST(Measures, LinkLabel) {
  struct Case {
    int32_t up, down;
    float label;
  } cases[] = {{7, 3, 7.00003f},       {123, 45, 123.00045f}, {12, 12, 12.00012f},
               {49999, 49998, 49999.5f}, {50000, 1, 50000.0f},  {0, 0, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(ct::linkLabel(c.up, c.down), c.label) << c.up << " " << c.down;
}

}  // namespace
