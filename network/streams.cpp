// Strahler streams: the joining of SubnetworkLinks of one order into chains,
// and the measures of one stream between its top and bottom points.
#include "network/streams.h"

#include <cassert>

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
  // The top point's search stops at the first link's end point when the
  // threshold is not met there.
  static_cast<RunMeasures&>(m) =
      measureRun(sub, net, stream.top, stream.bottom, min_area, AreaBound::LowestLinkStart, &m.topOnFirstLink);
  return m;
}

}  // namespace ct
