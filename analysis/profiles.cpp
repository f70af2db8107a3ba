// The channel as a tree of points, its streams and main stem, and the rows of
// the longitudinal profiles.
#include <algorithm>
#include <string>

#include "analysis/channel.h"
#include "network/measures.h"
#include "network/walk.h"

namespace ct::analysis {
namespace {

// Lays the links of a subnetwork out as one array of nodes, each holding the index of the node
// below it, and reads streams, the main stem and profile rows back from that array. buildChannel
// comes first: it gives each link a half-open range of nodes that runs upstream. streamNodes and
// mainStem then climb from link to link and return node indexes, which profileRows turns into
// rows.
bool samePlace(const PointRecord& a, const PointRecord& b) {
  return a.x == b.x && a.y == b.y && a.distance == b.distance;
}

}  // namespace

Channel buildChannel(const ChannelNetwork& net, const Subnetwork& sub, float min_area) {
  const NetworkTables tables(net);
  Channel ch;
  const size_t rows = static_cast<size_t>(sub.IT) + 1;
  ch.begin.assign(rows, 0);
  ch.end.assign(rows, 0);
  ch.entry.assign(rows, -1);
  ch.child1.assign(rows, 0);
  ch.child2.assign(rows, 0);
  ch.parent.assign(rows, 0);
  strahlerOrders(sub, ch.order, nullptr);
  ch.streams = formStreams(sub, ch.order);
  ch.streamOf.assign(rows, 0);
  // Climbs each stream from its bottom link through the child of the same order. Stream numbers
  // count from 1, so the entry for stream s is s + 1.
  for (size_t s = 0; s < ch.streams.size(); ++s) {
    for (int32_t k = ch.streams[s].bottom;;) {
      ch.streamOf[static_cast<size_t>(k)] = static_cast<int32_t>(s + 1);
      if (k == ch.streams[s].top) break;
      const SubnetworkLink& r = sub[k];
      k = ch.order[static_cast<size_t>(r.child1)] == ch.streams[s].order ? r.child1 : r.child2;
    }
  }

  std::vector<int32_t> run;  // point numbers of one run, upstream first
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const SubnetworkLink& r = sub[k];
    const size_t ki = static_cast<size_t>(k);
    ch.child1[ki] = r.child1;
    ch.child2[ki] = r.child2;
    ch.parent[ki] = r.parent;
    run.clear();
    const int32_t top = topPoint(sub, net, k, min_area);
    int32_t link = r.upLink;
    for (int64_t steps = 0;; ++steps) {
      // A walk with more steps than the table has links has met a cycle and would never end.
      if (steps > tables.linkRows())
        throw Fatal("link file '" + net.linkFileName + "': link " + std::to_string(r.upLink) +
                    " does not lead down to link " + std::to_string(r.downLink));
      const LinkRecord& l = tables.link(link, link);
      const int32_t first = link == r.upLink ? top : l.startPoint;
      for (int32_t p = first; p <= l.endPoint; ++p) {
        const PointRecord& point = tables.point(p, link);
        // Links that meet can both hold the shared point; a second node there would add a step of
        // length 0.
        if (!run.empty() && samePlace(net.points[static_cast<size_t>(run.back())], point)) continue;
        run.push_back(p);
      }
      if (link == r.downLink) break;
      link = l.downstreamLink;
    }
    // The lowest point of a run above a junction is the junction itself,
    // which the run below holds.
    if (k > 1 && !run.empty()) run.pop_back();
    // Reads the parent's entry, so a parent must have a lower number than its children.
    const int32_t below = k == 1 ? -1 : ch.entry[static_cast<size_t>(r.parent)];
    ch.begin[ki] = static_cast<int32_t>(ch.nodes.size());
    // Reversed, so indexes grow upstream. With 5 nodes stored and a run of points 7, 8, point 8
    // becomes node 5, draining to below, and point 7 becomes node 6, draining to 5.
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
      const PointRecord& p = net.points[static_cast<size_t>(*it)];
      ChannelNode n;
      n.point = *it;
      n.down = ch.nodes.size() == static_cast<size_t>(ch.begin[ki]) ? below : static_cast<int32_t>(ch.nodes.size()) - 1;
      n.sublink = k;
      n.x = p.x;
      n.y = p.y;
      n.distance = p.distance;
      n.elevation = p.elevation;
      n.area = p.area;
      ch.nodes.push_back(n);
    }
    ch.end[ki] = static_cast<int32_t>(ch.nodes.size());
    // A link left without nodes passes on the node below it, so its children still join the tree.
    ch.entry[ki] = ch.end[ki] > ch.begin[ki] ? ch.end[ki] - 1 : below;
  }
  return ch;
}

// Takes a stream number from 1 and lists its nodes upstream. The junction a tributary flows into
// is absent, since it belongs to the link below.
std::vector<int32_t> streamNodes(const Channel& ch, int32_t stream) {
  const Stream& s = ch.streams[static_cast<size_t>(stream - 1)];
  std::vector<int32_t> nodes;
  for (int32_t k = s.bottom;;) {
    const size_t ki = static_cast<size_t>(k);
    for (int32_t i = ch.begin[ki]; i < ch.end[ki]; ++i) nodes.push_back(i);
    if (k == s.top) break;
    k = ch.order[static_cast<size_t>(ch.child1[ki])] == s.order ? ch.child1[ki] : ch.child2[ki];
  }
  return nodes;
}

std::vector<int32_t> mainStem(const Channel& ch) {
  std::vector<int32_t> nodes;
  if (ch.begin.size() < 2) return nodes;
  auto branchArea = [&](int32_t k) {
    const size_t ki = static_cast<size_t>(k);
    // Compares the lowest node of each branch, above the junction, where the two areas are still
    // separate.
    const int32_t i = ch.end[ki] > ch.begin[ki] ? ch.begin[ki] : ch.entry[ki];
    return i >= 0 ? ch.nodes[static_cast<size_t>(i)].area : 0.0;
  };
  for (int32_t k = 1;;) {
    const size_t ki = static_cast<size_t>(k);
    for (int32_t i = ch.begin[ki]; i < ch.end[ki]; ++i) nodes.push_back(i);
    if (ch.child1[ki] <= 0) break;
    // The larger area wins: 40 against 25 follows the 40. A tie goes to child1.
    k = branchArea(ch.child2[ki]) > branchArea(ch.child1[ki]) ? ch.child2[ki] : ch.child1[ki];
  }
  return nodes;
}

// chi and slope are indexed by node, not by position in nodes, so they must cover the whole
// channel.
std::vector<ProfileRow> profileRows(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi,
                                    std::span<const double> slope) {
  std::vector<ProfileRow> rows;
  rows.reserve(nodes.size());
  const double outlet = ch.nodes.empty() ? 0.0 : ch.nodes.front().distance;
  for (const int32_t i : nodes) {
    const ChannelNode& n = ch.nodes[static_cast<size_t>(i)];
    ProfileRow r;
    r.stream = ch.streamOf[static_cast<size_t>(n.sublink)];
    r.distance = n.distance - outlet;
    r.elevation = n.elevation;
    r.area = n.area;
    r.chi = chi[static_cast<size_t>(i)];
    r.slope = slope[static_cast<size_t>(i)];
    rows.push_back(r);
  }
  return rows;
}

}  // namespace ct::analysis
