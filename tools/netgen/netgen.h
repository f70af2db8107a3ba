// Random consistent channel networks for tests and benchmarks: a binary tree
// of links with link 0 as the outlet, each link a run of consecutive point
// records whose last point (the junction) repeats the first point of the link
// below; areas never decrease downstream, distances and elevations grow
// upstream, and the order field holds the link's Strahler order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "network/network.h"

namespace ct {

struct NetgenOptions {
  uint64_t seed = 1;
  int32_t sources = 8;      // channel sources; the network has 2 * sources - 1 links
  int32_t minPoints = 2;    // points per link (the junction point included) ...
  int32_t maxPoints = 6;    // ... drawn uniformly from [minPoints, maxPoints]
  int32_t totalPoints = 0;  // > 0: exactly this many points in all, spread at random (overrides the range)
  double singlePointShare = 0;  // share of links made of a single point
  double areaQuantum = 0;   // > 0: areas rounded down to multiples of it, so that many keys tie
  double deepShare = 0;     // share of splits taken at the newest source: long chains, a deep tree
  bool shuffle = true;      // link numbers (other than the outlet's) and point blocks in random order
  bool operator==(const NetgenOptions&) const = default;
};

struct GeneratedNetwork {
  std::vector<LinkRecord> links;    // link k is links[k]; links[0] the outlet
  std::vector<PointRecord> points;  // point k is points[k]
};

// Deterministic for given options (own generator, the same on every platform).
GeneratedNetwork generateNetwork(const NetgenOptions& options);

struct NetgenFormat {
  bool commas = false;       // values separated by commas (and blanks) instead of blanks only
  bool splitRecords = false;  // some records spread over two or three lines, blank lines between some
  bool trailingValues = false;  // extra values after some records' last value, on the same line
  bool operator==(const NetgenFormat&) const = default;
};

// The two files' text: one record per line unless the format spreads them.
// Reals are written in their shortest form that reads back as the same float.
std::string formatLinks(const std::vector<LinkRecord>& links, const NetgenFormat& format = {}, uint64_t seed = 1);
std::string formatPoints(const std::vector<PointRecord>& points, const NetgenFormat& format = {},
                         uint64_t seed = 1);

// Writes <prefix>tree.dat and <prefix>coord.dat; throws Fatal naming the
// file when one cannot be written.
void writeNetwork(const GeneratedNetwork& net, const std::string& prefix, const NetgenFormat& format = {});

// The program: its command line, and the run that writes the two files.
struct NetgenSettings {
  Request request = Request::Run;
  std::string prefix;
  NetgenOptions options;
  NetgenFormat format;
  bool operator==(const NetgenSettings&) const = default;
};

// The command line's arguments and options, their help and usage.
const cli::Table& netgenTable();

// args: after the program name. A refusal is a Fatal of status 2, its line
// followed by the usage.
NetgenSettings parseNetgenArgs(const std::vector<std::string>& args);
// Writes the network and its counts on console; a failure is a Fatal with
// the usage after its message. Returns the exit status.
int runNetgen(const NetgenSettings& settings, std::ostream& console);

// Copies the records into the loader's fixed tables, as loadNetwork would.
void toChannelNetwork(const GeneratedNetwork& gen, ChannelNetwork& net, const std::string& linkFileName = "gen");

}  // namespace ct
