// The channel network core: the link and coordinate files and their loader,
// the walk that selects a subnetwork and its derived values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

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

// The loaded tables: fixed capacity, all zero where no record filled a row.
struct ChannelNetwork {
  ChannelNetwork();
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

// Reads link (point) records in free format into net; prints " TOO MANY LINKS"
// (" TOO MANY CO ORDS") on console when the capacity is reached. A value that
// is not a number of the record's type stops with a Fatal naming the file.
void loadLinks(NetworkInput& in, ChannelNetwork& net, std::ostream& console);
void loadPoints(NetworkInput& in, ChannelNetwork& net, std::ostream& console);

// Open, read and close both files in the order the loader fixes.
void loadNetwork(const std::string& linkFile, const std::string& coordFile, ChannelNetwork& net,
                 std::ostream& console);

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

}  // namespace ct
