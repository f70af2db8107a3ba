// The measuring points of a run and the values taken between them.
#include "network/measures.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ct {

int32_t topPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float threshold, bool* onTopLink) {
  assert(k >= 1 && k <= sub.IT);
  const NetworkTables t(net);
  const int32_t top = t.checkLink(sub[k].upLink, -1);
  const LinkRecord& l = t.links()[static_cast<size_t>(top)];
  int32_t p = t.checkPoint(l.startPoint, top);
  bool found = true;
  while (t.points()[static_cast<size_t>(p)].area < threshold) {
    if (p >= l.endPoint) {
      found = false;
      break;
    }
    p = t.checkPoint(static_cast<int64_t>(p) + 1, top);
  }
  if (onTopLink) *onTopLink = found;
  return p;
}

int32_t bottomPoint(const Subnetwork& sub, const ChannelNetwork& net, int32_t k) {
  assert(k >= 1 && k <= sub.IT);
  const NetworkTables t(net);
  const int32_t bottom = t.checkLink(sub[k].downLink, -1);
  return t.checkPoint(t.links()[static_cast<size_t>(bottom)].endPoint, bottom);
}

RunMeasures measureRun(const Subnetwork& sub, const ChannelNetwork& net, int32_t topRecord, int32_t bottomRecord,
                       float min_area, AreaBound bound, bool* onTopLink) {
  RunMeasures m;
  m.top = topPoint(sub, net, topRecord, min_area, onTopLink);
  m.bottom = bottomPoint(sub, net, bottomRecord);
  const NetworkTables t(net);
  const int32_t lowest = sub[bottomRecord].downLink;
  const int32_t lowestStart = t.checkPoint(t.link(lowest, -1).startPoint, lowest);

  const std::span<const PointRecord> points = t.points();
  const PointRecord& p = points[static_cast<size_t>(m.top)];
  const PointRecord& q = points[static_cast<size_t>(m.bottom)];
  // Differences of floats are exact in double; each value is rounded once.
  m.drop = static_cast<float>(static_cast<double>(p.elevation) - q.elevation);
  m.length = static_cast<float>(static_cast<double>(p.distance) - q.distance);
  const double dx = static_cast<double>(p.x) - q.x;
  const double dy = static_cast<double>(p.y) - q.y;
  m.straightLength = static_cast<float>(std::sqrt(dx * dx + dy * dy));

  // The area just above the run's downstream end. Point numbers of different
  // links say nothing about their order along the run, so a run of several
  // links is bounded by its lowest link's own start point, not by top.
  const bool oneLink = sub[topRecord].upLink == lowest;
  const int32_t upper = bound == AreaBound::TopOfSingleLink && oneLink ? m.top : lowestStart;
  m.area = points[static_cast<size_t>(std::max(m.bottom - 1, upper))].area;
  return m;
}

LinkMeasures measureLink(const Subnetwork& sub, const ChannelNetwork& net, int32_t k, float min_area) {
  assert(k >= 1 && k <= sub.IT);
  LinkMeasures m;
  static_cast<RunMeasures&>(m) = measureRun(sub, net, k, k, min_area, AreaBound::TopOfSingleLink, &m.topOnTopLink);
  m.elevation = net.points[static_cast<size_t>(m.bottom)].elevation;
  m.slope = slopeOf(m.drop, m.length);
  return m;
}

float slopeOf(float drop, float length) {
  constexpr float kMinLength = 0.0001f;
  return drop / (length >= kMinLength ? length : kMinLength);
}

float linkLabel(int32_t upLink, int32_t downLink) {
  return static_cast<float>(static_cast<double>(upLink) + static_cast<double>(downLink) / 100000.0);
}

}  // namespace ct
