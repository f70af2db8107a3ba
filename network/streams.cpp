// Strahler streams: the joining of SubnetworkLinks of one order into chains,
// and the measures of one stream between its top and bottom points.
#include "network/streams.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "network/walk.h"

namespace ct {
namespace {

// A child qualifies for the stream when it exists and has the stream's order.
bool continues(const std::vector<int32_t>& order, int32_t child, int32_t o) {
  return child != 0 && order[static_cast<size_t>(child)] == o;
}

}  // namespace

std::vector<Stream> formStreams(const Subnetwork& sub, const std::vector<int32_t>& order) {
  assert(order.size() > static_cast<size_t>(sub.IT));
  std::vector<Stream> streams;
  std::vector<bool> consumed(static_cast<size_t>(sub.IT) + 1, false);
  for (int32_t k = 1; k <= sub.IT; ++k) {
    if (consumed[static_cast<size_t>(k)]) continue;
    const int32_t o = order[static_cast<size_t>(k)];
    consumed[static_cast<size_t>(k)] = true;
    if (o == 1) {
      streams.push_back(Stream{k, k, o});
      continue;
    }
    // With the walk's numbering a parent comes before its children, so this
    // downward search stays at k; it keeps the rule sound for any numbering.
    int32_t d = k;
    while (sub[d].parent != 0 && order[static_cast<size_t>(sub[d].parent)] == o) {
      d = sub[d].parent;
      consumed[static_cast<size_t>(d)] = true;
    }
    int32_t c = k;
    for (;;) {
      const SubnetworkLink& rec = sub[c];
      assert(rec.child1 == 0 || (rec.child1 > c && rec.child2 <= sub.IT));
      if (continues(order, rec.child1, o))
        c = rec.child1;
      else if (continues(order, rec.child2, o))
        c = rec.child2;
      else
        break;  // two streams of order o - 1 meet here
      consumed[static_cast<size_t>(c)] = true;
    }
    streams.push_back(Stream{d, c, o});
  }
  return streams;
}

StreamMeasures measureStream(const Subnetwork& sub, const ChannelNetwork& net, const Stream& stream,
                             float min_area) {
  StreamMeasures m;
  m.firstLink = sub[stream.top].upLink;
  m.lastLink = sub[stream.bottom].downLink;
  // The walk's searches check the links and points they use; the top one
  // stops at the first link's end point when the threshold is not met there.
  m.top = topPoint(sub, net, stream.top, min_area, &m.topOnFirstLink);
  m.bottom = bottomPoint(sub, net, stream.bottom);
  const NetworkTables tables(net);
  const int32_t lastStart = tables.checkPoint(tables.link(m.lastLink, -1).startPoint, m.lastLink);
  assert(m.top >= 0 && m.top < MAX_POINTS && m.bottom >= 0 && m.bottom < MAX_POINTS);

  const PointRecord& p = net.points[static_cast<size_t>(m.top)];
  const PointRecord& q = net.points[static_cast<size_t>(m.bottom)];
  // Differences of floats are exact in double; each value is rounded once.
  m.length = static_cast<float>(static_cast<double>(p.distance) - q.distance);
  m.drop = static_cast<float>(static_cast<double>(p.elevation) - q.elevation);
  const double dx = static_cast<double>(p.x) - q.x;
  const double dy = static_cast<double>(p.y) - q.y;
  m.straightLength = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  m.area = net.points[static_cast<size_t>(std::max(m.bottom - 1, lastStart))].area;
  return m;
}

}  // namespace ct
