// The memory a run may still take: the least of the physical memory
// available, the cgroup's limit less its use, and the process's address-space
// and data limits less what it holds; and the refusal of a run that would not
// fit, before its large allocations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ct {

// The readings the figure is made from; a missing one sets no bound.
struct MemorySources {
  std::optional<std::string> meminfo;     // /proc/meminfo
  std::optional<std::string> status;      // /proc/self/status
  std::optional<std::string> cgroupMax;   // memory.max (v2) or memory.limit_in_bytes (v1)
  std::optional<std::string> cgroupUsed;  // memory.current (v2) or memory.usage_in_bytes (v1)
  std::optional<uint64_t> addressLimit;   // RLIMIT_AS
  std::optional<uint64_t> dataLimit;      // RLIMIT_DATA
};

// "MemAvailable" of meminfo or a field such as "VmSize" of status, in bytes.
std::optional<uint64_t> kilobyteField(const std::string& text, const std::string& field);
// A cgroup limit or use in bytes; "max" and the v1 figure for no limit (close
// to 2^63) set none.
std::optional<uint64_t> cgroupBytes(const std::string& text);
// The memory cgroup's folder below the cgroup root from /proc/self/cgroup:
// the v2 line "0::/path", or the v1 line whose controllers include memory.
std::optional<std::string> cgroupPath(const std::string& text);

// The bytes still available by these readings; none when nothing bounds them.
std::optional<uint64_t> availableBytes(const MemorySources& s);
// This process's readings.
MemorySources systemMemorySources();

// What a run needs: bytesPerCell for cells, of which held bytes are already
// allocated (the input grids read).
struct MemoryNeed {
  std::string program;  // "demnet"
  std::string what;     // "the DEM 'x'"
  double bytesPerCell = 0;
  uint64_t cells = 0;
  uint64_t held = 0;
  uint64_t floor = 0;  // bytes besides the cells: the threads' stacks, buffers
};

// Under an address-space or data limit, one malloc arena for all threads:
// each thread's own reserves 64 MB of the limit when it first allocates,
// and what is left for the cells would then hang on how the threads ran.
// Called before any thread starts.
void oneArenaUnderLimits();

// Blocks of a megabyte or more each mapped apart and returned when freed.
// Otherwise glibc raises its threshold to the size of each such block freed
// (up to 32 MB), and the grids below it, once freed, stay resident in the
// heap beside the next ones. Called before any thread starts.
void largeBlocksApart();
// What the heaps hold free goes back to the system: the raster layer's
// blocks, once a grid is read or written, would otherwise stay resident.
void returnFreed();

// "about 3.2 GB", "about 120 MB".
std::string aboutBytes(double bytes);

// Throws Fatal with one line naming the need and the memory available when
// the need (the cells and the floor), less what is held, exceeds what is
// available.
void checkMemory(const MemoryNeed& need, const MemorySources& sources);
void checkMemory(const MemoryNeed& need);

}  // namespace ct
