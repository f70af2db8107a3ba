// The memory preflight's readings on sample texts, and its refusal.
#include "common/memory.h"

#include <gtest/gtest.h>

#include "common/fatal.h"

namespace {

using ct::MemorySources;

const char* const kMeminfo =
    "MemTotal:       16318220 kB\n"
    "MemFree:         1203340 kB\n"
    "MemAvailable:    2048000 kB\n"
    "Buffers:          302144 kB\n";

const char* const kStatus =
    "Name:\tdemnet\n"
    "VmPeak:\t  300000 kB\n"
    "VmSize:\t  100000 kB\n"
    "VmData:\t   40000 kB\n";

TEST(Memory, KilobyteFields) {
  EXPECT_EQ(ct::kilobyteField(kMeminfo, "MemAvailable"), 2048000ull * 1024);
  EXPECT_EQ(ct::kilobyteField(kStatus, "VmSize"), 100000ull * 1024);
  EXPECT_EQ(ct::kilobyteField(kStatus, "VmData"), 40000ull * 1024);
  // A field is matched whole: "Vm" names none.
  EXPECT_EQ(ct::kilobyteField(kStatus, "Vm"), std::nullopt);
  EXPECT_EQ(ct::kilobyteField("MemAvailable: lots\n", "MemAvailable"), std::nullopt);
}

TEST(Memory, CgroupFigures) {
  EXPECT_EQ(ct::cgroupBytes("max\n"), std::nullopt);
  EXPECT_EQ(ct::cgroupBytes("536870912\n"), 536870912ull);
  EXPECT_EQ(ct::cgroupBytes("9223372036854771712\n"), std::nullopt);  // v1 without a limit
  EXPECT_EQ(ct::cgroupPath("0::/user.slice/session-2.scope\n"), "/user.slice/session-2.scope");
  EXPECT_EQ(ct::cgroupPath("12:cpu,cpuacct:/a\n11:memory:/docker/abc\n1:name=systemd:/b\n"), "/docker/abc");
  EXPECT_EQ(ct::cgroupPath("12:cpu:/a\n"), std::nullopt);
}

TEST(Memory, TheLeastBoundHolds) {
  MemorySources s;
  EXPECT_EQ(ct::availableBytes(s), std::nullopt);
  s.meminfo = kMeminfo;
  EXPECT_EQ(ct::availableBytes(s), 2048000ull * 1024);
  // A cgroup of 1 GiB that has used 0.25 GiB leaves 0.75 GiB.
  s.cgroupMax = "1073741824\n";
  s.cgroupUsed = "268435456\n";
  EXPECT_EQ(ct::availableBytes(s), 805306368ull);
  // An address-space limit of 300000 kB with 100000 kB mapped leaves 200000 kB.
  s.status = kStatus;
  s.addressLimit = 300000ull * 1024;
  EXPECT_EQ(ct::availableBytes(s), 200000ull * 1024);
  // A data limit below what the process holds leaves nothing.
  s.dataLimit = 30000ull * 1024;
  EXPECT_EQ(ct::availableBytes(s), 0ull);
}

TEST(Memory, RefusalNamesBothFigures) {
  MemorySources s;
  s.meminfo = "MemAvailable: 2000000 kB\n";  // 2.048 GB
  const ct::MemoryNeed need{"demnet", "the DEM 'x.asc'", 10.0, 320000000, 0};
  try {
    ct::checkMemory(need, s);
    FAIL() << "no refusal";
  } catch (const ct::Fatal& e) {
    EXPECT_STREQ(e.what(),
                 "demnet: the DEM 'x.asc' needs about 3.2 GB (10.0 bytes per cell for 320000000 cells), more than "
                 "the 2.0 GB available");
    EXPECT_EQ(e.status(), 1);
  }
  // What the run already holds counts as available to it: 3.2 GB against
  // 2.048 GB free and 1.28 GB held fits.
  const ct::MemoryNeed held{"demnet", "the DEM 'x.asc'", 10.0, 320000000, 1280000000};
  EXPECT_NO_THROW(ct::checkMemory(held, s));
  // A floor besides the cells is added to the need and named: 1.8 GB of
  // cells and 0.3 GB of threads pass 2.048 GB.
  const ct::MemoryNeed floored{"demnet", "the DEM 'x.asc'", 10.0, 180000000, 0, 300000000};
  try {
    ct::checkMemory(floored, s);
    FAIL() << "no refusal";
  } catch (const ct::Fatal& e) {
    EXPECT_STREQ(e.what(),
                 "demnet: the DEM 'x.asc' needs about 2.1 GB (10.0 bytes per cell for 180000000 cells and 300 MB for "
                 "its threads), more than the 2.0 GB available");
  }
  // Without any bound nothing is refused.
  EXPECT_NO_THROW(ct::checkMemory(need, MemorySources{}));
  EXPECT_EQ(ct::aboutBytes(1.2e8), "about 120 MB");
}

}  // namespace
