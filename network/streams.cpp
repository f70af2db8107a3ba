// Strahler streams: the joining of SubnetworkLinks of one order into chains,
// and the measures of one stream between its top and bottom points.
#include "network/streams.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "common/fatal.h"
#include "network/walk.h"

namespace ct {
namespace {

// A child qualifies for the stream when it exists and has the stream's order.
bool continues(const std::vector<int32_t>& order, int32_t child, int32_t o) {
  return child != 0 && order[static_cast<size_t>(child)] == o;
}

void checkLink(const ChannelNetwork& net, int32_t link) {
  if (link < 0 || link >= MAX_LINKS)
    throw Fatal("Error in link file '" + net.linkFileName + "': link " + std::to_string(link) +
                " is outside the link table (0 to " + std::to_string(MAX_LINKS - 1) + ")");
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
    // Parents come before children, so the downward search stays at k; it is
    // kept because the rule is the same for every caller of the table.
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
  checkLink(net, m.firstLink);
  checkLink(net, m.lastLink);
  // The walk's search: it stays inside the point table and tells whether it
  // found the threshold on the first link.
  m.top = topPoint(sub, net, stream.top, min_area, &m.topOnFirstLink);
  m.bottom = bottomPoint(sub, net, stream.bottom);
  // The last link's start point indexes the point table here only.
  const int32_t lastStart = net.links[static_cast<size_t>(m.lastLink)].startPoint;
  if (lastStart < 0 || lastStart >= MAX_POINTS)
    throw Fatal("Error in link file '" + net.linkFileName + "': link " + std::to_string(m.lastLink) +
                " has start point " + std::to_string(lastStart) + ", outside the point table (0 to " +
                std::to_string(MAX_POINTS - 1) + ")");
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
