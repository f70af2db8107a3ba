// The per-link measures of the link analysis table. Each value is computed in
// double from the stored floats and rounded to float once.
#include "network/measures.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "network/walk.h"

namespace ct {

LinkMeasures measureLink(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float min_area) {
  assert(k >= 1 && k <= sub.IT);
  LinkMeasures m;
  m.top = topPoint(sub, net, k, min_area, &m.topOnTopLink);
  m.bottom = bottomPoint(sub, net, k);
  const PointRecord& p = net.points[static_cast<size_t>(m.top)];
  const PointRecord& q = net.points[static_cast<size_t>(m.bottom)];
  m.elevation = q.elevation;
  m.drop = static_cast<float>(static_cast<double>(p.elevation) - q.elevation);
  m.length = static_cast<float>(static_cast<double>(p.distance) - q.distance);
  const double dx = static_cast<double>(p.x) - q.x;
  const double dy = static_cast<double>(p.y) - q.y;
  m.straightLength = static_cast<float>(std::sqrt(dx * dx + dy * dy));

  // The area just above the run's downstream end. Point numbers of different
  // links say nothing about their order along the run, so a run of several
  // links is bounded by its lowest link's own start point, not by top.
  const SubnetworkLink& r = sub[k];
  int64_t lowest = m.top;
  if (r.upLink != r.downLink) {
    const NetworkTables t(net);
    lowest = t.link(r.downLink, -1).startPoint;
    t.checkPoint(lowest, r.downLink);
  }
  const int64_t areaPoint = std::max<int64_t>(static_cast<int64_t>(m.bottom) - 1, lowest);
  m.area = net.points[static_cast<size_t>(areaPoint)].area;

  constexpr float kMinLength = 0.0001f;
  m.slope = m.drop / (m.length >= kMinLength ? m.length : kMinLength);
  return m;
}

float linkLabel(int32_t upLink, int32_t downLink) {
  return static_cast<float>(static_cast<double>(upLink) + static_cast<double>(downLink) / 100000.0);
}

}  // namespace ct
