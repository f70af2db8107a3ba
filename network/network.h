// The channel network core: the link and coordinate files and their loader,
// the walk that selects a subnetwork and its derived values.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/fatal.h"

namespace ct {

constexpr int32_t MAX_LINKS = 50001;
constexpr int32_t MAX_POINTS = 500001;
constexpr int32_t MAX_MAGNITUDE = 25000;

struct LinkRecord {
  int32_t firstValue;
  int32_t startPoint;
  int32_t endPoint;
  int32_t downstreamLink;
  int32_t upstreamLink1;
  int32_t upstreamLink2;
  int32_t order;
};

struct PointRecord {
  float x;
  float y;
  float distance;
  float elevation;
  float area;
};

// The loaded tables: fixed capacity, all zero where no record filled a row
// (the legacy programs), or unbounded, exactly as many rows as records.
struct ChannelNetwork {
  ChannelNetwork();
  struct Unbounded {};
  explicit ChannelNetwork(Unbounded) : fixedCapacity(false) {}
  bool fixedCapacity = true;
  std::vector<LinkRecord> links;    // MAX_LINKS rows
  std::vector<PointRecord> points;  // MAX_POINTS rows
  int32_t linkCount = 0;            // complete link records read
  int32_t pointCount = 0;           // complete point records read
  std::string linkFileName;         // for messages about the records
  std::string coordFileName;
};

// An input file opened for the loader; opening is a step of its own so that a
// program can create its output between opening and reading.
class NetworkInput {
 public:
  // Throws Fatal naming the file (what: "link file" or "coordinate file").
  NetworkInput(const std::string& path, const char* what);
  ~NetworkInput();
  NetworkInput(const NetworkInput&) = delete;
  NetworkInput& operator=(const NetworkInput&) = delete;
  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_;
  std::string path_;
};

// Reads link (point) records in free format into net; gives the line
// " TOO MANY LINKS" (" TOO MANY CO ORDS") to the context's sink when the
// capacity is reached. A value that
// is not a number of the record's type stops with a Fatal naming the file.
// The file is read in blocks of blockBytes (a line longer than a block
// widens it); tests give small blocks so that records straddle their ends.
constexpr size_t kLoaderBlockBytes = size_t{1} << 20;
void loadLinks(NetworkInput& in, ChannelNetwork& net, const Context& ctx, size_t blockBytes = kLoaderBlockBytes);
void loadPoints(NetworkInput& in, ChannelNetwork& net, const Context& ctx, size_t blockBytes = kLoaderBlockBytes);

// Open, read and close both files in the order the loader fixes.
void loadNetwork(const std::string& linkFile, const std::string& coordFile, ChannelNetwork& net,
                 const Context& ctx);

// Both files without a capacity (our own tools: networks of millions of
// links): the same record rules, the tables exactly as long as the records,
// no capacity message.
ChannelNetwork loadWholeNetwork(const std::string& linkFile, const std::string& coordFile);

// Checked access to the link and point tables: a number read from a file is
// checked before it indexes a table. A number outside stops with a Fatal. The
// walk's wording names the link file and the link whose record holds the
// number (referrer; -1 for the outlet link given by the user); users whose
// messages name other things (a reach, a run of points) pass a function that
// builds the message, called only on the stop.
class NetworkTables {
 public:
  NetworkTables(std::span<const LinkRecord> links, std::span<const PointRecord> points,
                std::string_view linkFileName)
      : links_(links), points_(points), linkFileName_(linkFileName) {}
  explicit NetworkTables(const ChannelNetwork& net) : NetworkTables(net.links, net.points, net.linkFileName) {}

  int64_t linkRows() const { return static_cast<int64_t>(links_.size()); }
  int64_t pointRows() const { return static_cast<int64_t>(points_.size()); }
  bool hasLink(int64_t number) const { return number >= 0 && number < linkRows(); }
  bool hasPoint(int64_t number) const { return number >= 0 && number < pointRows(); }

  int32_t checkLink(int64_t number, int32_t referrer) const;
  int32_t checkPoint(int64_t number, int32_t referrer) const;
  const LinkRecord& link(int64_t number, int32_t referrer) const {
    return links_[static_cast<size_t>(checkLink(number, referrer))];
  }
  const PointRecord& point(int64_t number, int32_t referrer) const {
    return points_[static_cast<size_t>(checkPoint(number, referrer))];
  }

  template <std::invocable Message>
  const LinkRecord& link(int64_t number, const Message& message) const {
    if (!hasLink(number)) throw Fatal(message());
    return links_[static_cast<size_t>(number)];
  }
  template <std::invocable Message>
  const PointRecord& point(int64_t number, const Message& message) const {
    if (!hasPoint(number)) throw Fatal(message());
    return points_[static_cast<size_t>(number)];
  }
  // Points first .. last, checked as a whole; empty when first > last.
  template <std::invocable Message>
  std::span<const PointRecord> pointRun(int64_t first, int64_t last, const Message& message) const {
    if (first > last) return {};
    if (!hasPoint(first) || !hasPoint(last)) throw Fatal(message());
    return points_.subspan(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  }

  std::span<const LinkRecord> links() const { return links_; }
  std::span<const PointRecord> points() const { return points_; }
  std::string_view linkFileName() const { return linkFileName_; }

 private:
  std::span<const LinkRecord> links_;
  std::span<const PointRecord> points_;
  std::string_view linkFileName_;
};

// ---------------------------------------------------------------------------
// The walk and its derived values.

struct SubnetworkLink {
  int32_t downLink;
  int32_t upLink;
  int32_t parent;
  int32_t child1;
  int32_t child2;
};

struct Subnetwork {
  std::vector<SubnetworkLink> links;  // links[1] .. links[IT]; links[0] unused
  int32_t IT = 0;
  int32_t N = 0;
  const SubnetworkLink& operator[](int32_t k) const { return links[static_cast<size_t>(k)]; }
};

// Strahler order below a junction of two branches (Strahler 1957): equal
// orders meet as the next order, otherwise the larger one passes on.
constexpr int32_t strahlerJoin(int32_t a, int32_t b) { return a == b ? a + 1 : (a > b ? a : b); }

}  // namespace ct
