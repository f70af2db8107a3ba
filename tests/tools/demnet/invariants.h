// The invariants of a channel network that the network programs rely on,
// checked with GoogleTest expectations: shared by the example and the
// seeded random tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "network/network.h"

namespace ct::test {

// links and points as read or built; cellsize for the step between points.
inline void expectNetworkInvariants(const std::vector<LinkRecord>& L, const std::vector<PointRecord>& P,
                                    double cellsize) {
  const int links = static_cast<int>(L.size()), points = static_cast<int>(P.size());
  ASSERT_GT(links, 0);
  EXPECT_EQ(L[0].downstreamLink, -1);
  EXPECT_FLOAT_EQ(P[static_cast<size_t>(L[0].endPoint)].distance, 0.0f);
  std::vector<int> pointOwner(static_cast<size_t>(points), -1);
  int sources = 0;
  for (int k = 0; k < links; ++k) {
    SCOPED_TRACE("link " + std::to_string(k));
    const LinkRecord& l = L[static_cast<size_t>(k)];
    ASSERT_LE(0, l.startPoint);
    ASSERT_LE(l.startPoint, l.endPoint);
    ASSERT_LT(l.endPoint, points);
    for (int q = l.startPoint; q <= l.endPoint; ++q) {
      EXPECT_EQ(pointOwner[static_cast<size_t>(q)], -1) << "point " << q << " in two links";
      pointOwner[static_cast<size_t>(q)] = k;
    }
    // Binary junctions only; each upstream link points back.
    EXPECT_EQ(l.upstreamLink1 > 0, l.upstreamLink2 > 0);
    if (l.upstreamLink1 <= 0) {
      ++sources;
      EXPECT_EQ(l.order, 1);
    } else {
      ASSERT_LT(l.upstreamLink1, links);
      ASSERT_LT(l.upstreamLink2, links);
      const LinkRecord& u1 = L[static_cast<size_t>(l.upstreamLink1)];
      const LinkRecord& u2 = L[static_cast<size_t>(l.upstreamLink2)];
      EXPECT_EQ(u1.downstreamLink, k);
      EXPECT_EQ(u2.downstreamLink, k);
      EXPECT_EQ(l.order, u1.order == u2.order ? u1.order + 1 : std::max(u1.order, u2.order));
      for (const LinkRecord* u : {&u1, &u2}) {  // the junction point ends each incoming link
        const PointRecord &a = P[static_cast<size_t>(u->endPoint)], &b = P[static_cast<size_t>(l.startPoint)];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.distance, b.distance);
        EXPECT_EQ(a.area, b.area);
      }
    }
    if (k > 0) {
      ASSERT_GE(l.downstreamLink, 0);
      ASSERT_LT(l.downstreamLink, links);
      const LinkRecord& d = L[static_cast<size_t>(l.downstreamLink)];
      EXPECT_TRUE(d.upstreamLink1 == k || d.upstreamLink2 == k);
    }
    // Downstream along the link: areas do not decrease; each step goes to a
    // neighbouring cell centre, and the distance falls by its length.
    for (int q = l.startPoint; q < l.endPoint; ++q) {
      const PointRecord &a = P[static_cast<size_t>(q)], &b = P[static_cast<size_t>(q + 1)];
      EXPECT_LE(a.area, b.area);
      const double step = std::hypot(a.x - b.x, a.y - b.y);
      EXPECT_TRUE(std::abs(step - cellsize) < 1e-3 * cellsize ||
                  std::abs(step - cellsize * std::sqrt(2.0)) < 1e-3 * cellsize)
          << step;
      EXPECT_NEAR(a.distance - b.distance, step, 1e-3 * cellsize + 1e-6 * a.distance);
    }
  }
  for (int q = 0; q < points; ++q) EXPECT_NE(pointOwner[static_cast<size_t>(q)], -1) << "point " << q << " in no link";

  // Walking up from link 0 reaches every link once, and the outlet's
  // magnitude is the number of sources.
  std::vector<int> seen(static_cast<size_t>(links), 0);
  std::vector<int> stack{0};
  int magnitude = 0;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    ASSERT_EQ(seen[static_cast<size_t>(k)]++, 0) << "link " << k << " reached twice";
    const LinkRecord& l = L[static_cast<size_t>(k)];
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

}  // namespace ct::test
