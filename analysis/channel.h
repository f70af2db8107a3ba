// The channel as a tree of points: each run of a subnetwork's links from the
// first point reaching the least area down to its junction, Strahler orders
// and the streams of Strahler (1957), the main stem, and the rows of the
// longitudinal profiles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/streams.h"

namespace ct::analysis {

struct ChannelNode {
  int32_t point = 0;    // point record
  int32_t down = -1;    // node downstream; -1 at the outlet; always a smaller index
  int32_t sublink = 0;  // SubnetworkLink (1 .. IT)
  double x = 0, y = 0;
  double distance = 0;  // as in the coordinate file (grows upstream)
  double elevation = 0;
  double area = 0;
};

struct Channel {
  std::vector<ChannelNode> nodes;     // by SubnetworkLink, each run downstream first
  std::vector<int32_t> begin, end;    // node range of SubnetworkLink k (index 1 .. IT)
  std::vector<int32_t> entry;         // node that the children of k drain into
  std::vector<int32_t> order;         // Strahler order of k
  std::vector<int32_t> child1, child2, parent;
  std::vector<Stream> streams;        // formStreams order; stream id = index + 1
  std::vector<int32_t> streamOf;      // stream id of SubnetworkLink k
};

// The points of every run from its top point (the first reaching min_area)
// down to its bottom; a junction point that repeats the point above is kept
// once; a run's lowest point other than the outlet's is the junction, which
// belongs to the run below.
Channel buildChannel(const ChannelNetwork& net, const Subnetwork& sub, float min_area);

// Nodes of a stream, downstream first.
std::vector<int32_t> streamNodes(const Channel& ch, int32_t stream);
// Outlet to source along the branch of larger area at every junction (the
// area at each branch's lowest point; child1 on a tie).
std::vector<int32_t> mainStem(const Channel& ch);

struct ProfileRow {
  int32_t stream = 0;
  double distance = 0;  // from the subnetwork's outlet
  double elevation = 0, area = 0, chi = 0, slope = 0;
};

std::vector<ProfileRow> profileRows(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi,
                                    std::span<const double> slope);

}  // namespace ct::analysis
