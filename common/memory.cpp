// The memory preflight: the readings of /proc, the cgroup and the resource
// limits, and the refusal in one line.
#include "common/memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/fatal.h"

namespace ct {

namespace {

// The stream is read to its end rather than to a size, as files under /proc report a size of zero.
// An empty file gives an empty string, not a missing reading.
std::optional<std::string> readText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// This is the soft limit, the one the kernel enforces. No limit and a failed call both come back
// as none, so they set no bound.
std::optional<uint64_t> limitOf(int resource) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(r.rlim_cur);
}

// What is left of limit once used is taken; all of it when the use is unknown.
uint64_t less(uint64_t limit, std::optional<uint64_t> used) {
  // A use at or above the limit gives 0, since the unsigned subtraction would otherwise wrap to a
  // huge figure.
  if (!used) return limit;
  return *used < limit ? limit - *used : 0;
}

}  // namespace

std::optional<uint64_t> kilobyteField(const std::string& text, const std::string& field) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The colon has to follow the name directly, so a longer field that begins with the same
    // letters does not match. The size is tested before the index.
    if (line.compare(0, field.size(), field) != 0 || line.size() <= field.size() || line[field.size()] != ':') continue;
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str() + field.size() + 1, "%llu", &kb) != 1) return std::nullopt;
    // The kernel's "kB" are units of 1024 bytes: "VmSize:  2000 kB" gives 2048000.
    return static_cast<uint64_t>(kb) * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> cgroupBytes(const std::string& text) {
  unsigned long long v = 0;
  if (std::sscanf(text.c_str(), " %llu", &v) != 1) return std::nullopt;  // "max"
  // cgroup v1 reports no limit as the largest page-aligned signed 64-bit figure.
  if (v >= (1ull << 62)) return std::nullopt;
  return static_cast<uint64_t>(v);
}

std::optional<std::string> cgroupPath(const std::string& text) {
  std::istringstream lines(text);
  std::optional<std::string> v1;
  for (std::string line; std::getline(lines, line);) {
    // Only the first two colons split the line, so a path may hold colons of its own.
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    // The v2 line ends the search even when a v1 memory line came before it; a v1 match is only
    // remembered until the lines run out.
    if (line.compare(0, a, "0") == 0 && controllers.empty()) return path;
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "memory") v1 = path;
  }
  return v1;
}

// Takes the smallest of the bounds that can be worked out. With 8 GB free in meminfo, a cgroup
// limit of 4 GB and 1 GB of it used, the result is 3 GB.
std::optional<uint64_t> availableBytes(const MemorySources& s) {
  std::optional<uint64_t> best;
  auto bound = [&](uint64_t v) { best = best ? std::min(*best, v) : v; };
  if (s.meminfo)
    if (const auto v = kilobyteField(*s.meminfo, "MemAvailable")) bound(*v);
  if (s.cgroupMax)
    if (const auto max = cgroupBytes(*s.cgroupMax))
      bound(less(*max, s.cgroupUsed ? cgroupBytes(*s.cgroupUsed) : std::nullopt));
  const std::string none;
  const std::string& status = s.status ? *s.status : none;
  // The address-space limit is set against VmSize and the data limit against VmData, the figures
  // the kernel counts towards each. Without a status text the whole limit stands.
  if (s.addressLimit) bound(less(*s.addressLimit, kilobyteField(status, "VmSize")));
  if (s.dataLimit) bound(less(*s.dataLimit, kilobyteField(status, "VmData")));
  return best;
}

MemorySources systemMemorySources() {
  MemorySources s;
  s.meminfo = readText("/proc/meminfo");
  s.status = readText("/proc/self/status");
  s.addressLimit = limitOf(RLIMIT_AS);
  s.dataLimit = limitOf(RLIMIT_DATA);
  const std::string root = "/sys/fs/cgroup";
  const std::optional<std::string> cgroup = readText("/proc/self/cgroup");
  const std::string path = cgroup ? cgroupPath(*cgroup).value_or("") : "";
  // Inside a container the cgroup's own folder is often mounted as the root.
  for (const std::string& folder : {root + path, root}) {
    // The assignment is the test: the first folder with a limit file also supplies the use, so
    // both figures come from the same cgroup. The v2 names are tried before the v1 names below.
    if ((s.cgroupMax = readText(folder + "/memory.max"))) {
      s.cgroupUsed = readText(folder + "/memory.current");
      return s;
    }
  }
  for (const std::string& folder : {root + "/memory" + path, root + "/memory"}) {
    if ((s.cgroupMax = readText(folder + "/memory.limit_in_bytes"))) {
      s.cgroupUsed = readText(folder + "/memory.usage_in_bytes");
      return s;
    }
  }
  return s;
}

// The units are decimal, and anything under a megabyte is shown as "about 1 MB", never as 0.
std::string aboutBytes(double bytes) {
  char text[64];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "about %.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "about %.0f MB", std::max(1.0, bytes / 1e6));
  return text;
}

void checkMemory(const MemoryNeed& need, const MemorySources& sources) {
  const std::optional<uint64_t> available = availableBytes(sources);
  if (!available) return;
  const double total = need.bytesPerCell * static_cast<double>(need.cells) + static_cast<double>(need.floor);
  // The need counts the cells in full, including what is already allocated, while the available
  // figure has lost those bytes. Adding held back keeps them from counting twice: a need of 4 GB
  // with 1 GB held fits when 3 GB are available.
  const double room = static_cast<double>(*available) + static_cast<double>(need.held);
  if (total <= room) return;
  char perCell[32];
  std::snprintf(perCell, sizeof perCell, "%.1f", need.bytesPerCell);
  // The 6 is the length of "about ", which aboutBytes puts before both of its forms.
  const std::string roomText = aboutBytes(room).substr(6);  // without "about "
  const std::string besides = need.floor > 0 ? " and " + aboutBytes(static_cast<double>(need.floor)).substr(6) +
                                                   " for its threads"
                                             : "";
  throw Fatal(need.program + ": " + need.what + " needs " + aboutBytes(total) + " (" + perCell +
              " bytes per cell for " + std::to_string(need.cells) + " cells" + besides + "), more than the " +
              roomText + " available");
}

void oneArenaUnderLimits() {
  // The soft limits alone decide; without either one, malloc keeps its own number of arenas.
  if (limitOf(RLIMIT_AS) || limitOf(RLIMIT_DATA)) mallopt(M_ARENA_MAX, 1);
}

// Setting the threshold at all also turns off glibc's own adjustment of it.
void largeBlocksApart() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void returnFreed() { malloc_trim(0); }

void checkMemory(const MemoryNeed& need) { checkMemory(need, systemMemorySources()); }

}  // namespace ct
