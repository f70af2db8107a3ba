/*
 * Writes small link and coordinate files into a temporary folder, reads them with the network
 * loader and checks the tables, the counts, the console text or the error that stops the read.
 * Most tests go through load, which hands back the network with its console output. Those that
 * need other block sizes, or paths that cannot be read, call the loader themselves. The generated
 * records carry their own index, so a slot's value tells which record landed there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "common/fatal.h"
#include "network/network.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;
using ct::test::writeFile;

// The first value is the record's index, by which LinkCapacity recognises the record in the last
// slot; the seventh cycles through 0 to 6.
std::string linkLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i) + " 1 2 3 4 5 " + std::to_string(i % 7) + "\n";
  return s;
}

// The index goes in the fifth value, which PointCapacity reads back as area. Lines run from 10 to
// 15 characters, so the reserve is only a starting size.
std::string pointLines(int n) {
  std::string s;
  s.reserve(static_cast<size_t>(n) * 12);
  for (int i = 0; i < n; ++i) s += "1 2 3 4 " + std::to_string(i) + "\n";
  return s;
}

// Holding the network by pointer lets a result be returned without copying its tables.
struct Loaded {
  std::unique_ptr<ct::ChannelNetwork> net = std::make_unique<ct::ChannelNetwork>();
  std::string console;
};

// A ct::Fatal from the loader passes straight through to the test, and no Loaded comes back.
Loaded load(const std::string& links, const std::string& points) {
  TempDir dir;
  writeFile(dir / "t.dat", links);
  writeFile(dir / "c.dat", points);
  Loaded r;
  std::ostringstream out;
  ct::loadNetwork(dir / "t.dat", dir / "c.dat", *r.net, ct::linesTo(out));
  r.console = out.str();
  return r;
}

// The record after the 50000th is still stored and counted, and brings the message; one more
// changes nothing, so 50002 records also give 50001. Slot 50000 holds index 50000 once that extra
// record exists, and zero before.
TEST(Loader, LinkCapacity) {
  struct Case {
    int records;
    const char* console;
    int count;
  } cases[] = {{50000, "", 50000}, {50001, " TOO MANY LINKS\n", 50001}, {50002, " TOO MANY LINKS\n", 50001}};
  for (const Case& c : cases) {
    Loaded r = load(linkLines(c.records), "");
    EXPECT_EQ(r.console, c.console) << c.records;
    EXPECT_EQ(r.net->linkCount, c.count);
    EXPECT_EQ(r.net->links[50000].firstValue, c.records > 50000 ? 50000 : 0);
  }
}

TEST(Loader, PointCapacity) {
  struct Case {
    int records;
    const char* console;
  } cases[] = {{500000, ""}, {500001, " TOO MANY CO ORDS\n"}, {500002, " TOO MANY CO ORDS\n"}};
  for (const Case& c : cases) {
    Loaded r = load("", pointLines(c.records));
    EXPECT_EQ(r.console, c.console) << c.records;
    EXPECT_EQ(r.net->pointCount, std::min(c.records, 500001));
    // Exact comparison works because a float holds the whole number 500000 without rounding.
    EXPECT_EQ(r.net->points[500000].area, c.records > 500000 ? 500000.0f : 0.0f);
  }
}

TEST(Loader, FreeFormatRecords) {
  // A record over two lines, commas, tabs and blank lines, extra values
  // ignored up to the line end, a short last record kept but not counted.
  Loaded r = load("1 2 3 4\n5 6 7\n\n8,9,10,\t11 12 13 14 99 98\n  15 16\n", "1.5, -2e3 3 4 5\n");
  // Slot 2 holds the short record 15 16: its third value never came, so endPoint stays 0 and
  // linkCount stays 2.
  const auto& l = r.net->links;
  EXPECT_EQ(r.net->linkCount, 2);
  EXPECT_EQ(l[0].firstValue, 1);
  EXPECT_EQ(l[0].order, 7);
  EXPECT_EQ(l[1].firstValue, 8);
  EXPECT_EQ(l[1].order, 14);
  EXPECT_EQ(l[2].firstValue, 15);
  EXPECT_EQ(l[2].startPoint, 16);
  EXPECT_EQ(l[2].endPoint, 0);
  EXPECT_EQ(r.net->points[0].x, 1.5f);
  EXPECT_EQ(r.net->points[0].y, -2000.0f);
  EXPECT_EQ(r.net->pointCount, 1);
}

TEST(Loader, SmallBlocksReadTheSameRecords) {
  // Every token and line end meets a block's end, and the line of 40 blanks
  // is longer than every block, which then widens.
  TempDir dir;
  writeFile(dir / "t.dat", "1 2 3 4\n5 6 7\n" + std::string(40, ' ') + "\n8,9,10,\t11 12 13 14 99 98\n  15 16\n");
  writeFile(dir / "c.dat", "1.5, -2e3 3 4 5\n6 7\n");
  // At 1 every character is a block edge. 64 exceeds the longest line but not the whole link file,
  // so that file still takes more than one block.
  for (const size_t block : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    // A new network for each size keeps rows from the previous pass from satisfying the checks.
    auto net = std::make_unique<ct::ChannelNetwork>();
    std::ostringstream out;
    ct::NetworkInput links(dir / "t.dat", "link file"), points(dir / "c.dat", "coordinate file");
    ct::loadLinks(links, *net, ct::linesTo(out), block);
    ct::loadPoints(points, *net, ct::linesTo(out), block);
    EXPECT_EQ(net->linkCount, 2);
    EXPECT_EQ(net->links[0].firstValue, 1);
    EXPECT_EQ(net->links[0].order, 7);
    EXPECT_EQ(net->links[1].firstValue, 8);
    EXPECT_EQ(net->links[1].order, 14);
    EXPECT_EQ(net->links[2].firstValue, 15);
    EXPECT_EQ(net->links[2].startPoint, 16);
    EXPECT_EQ(net->pointCount, 1);
    EXPECT_EQ(net->points[0].y, -2000.0f);
    // The short point 6 7 is kept in slot 1 although pointCount is 1.
    EXPECT_EQ(net->points[1].y, 7.0f);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Loader, EmptyFilesLeaveZeroTables) {
  Loaded r = load("", "");
  EXPECT_EQ(r.net->linkCount, 0);
  EXPECT_EQ(r.net->links[0].endPoint, 0);
  EXPECT_EQ(r.console, "");
}

// Floats near 512345.67 are 1/32 apart, and .65625 is nearer than .6875. The tiny 1e-50 becomes
// zero and is no error, unlike the too large 1e39 in the next test.
TEST(Loader, RealsAreRoundedOnceToFloat) {
  Loaded r = load("", "512345.67 0.1 1e-50 nan -inf\n");
  EXPECT_EQ(r.net->points[0].x, 512345.65625f);
  EXPECT_EQ(r.net->points[0].y, 0.1f);
  EXPECT_EQ(r.net->points[0].distance, 0.0f);
  EXPECT_TRUE(std::isnan(r.net->points[0].elevation));
  EXPECT_EQ(r.net->points[0].area, -std::numeric_limits<float>::infinity());
}

TEST(Loader, BadValuesStopWithTheFileAndRecord) {
  struct Case {
    const char *links, *points, *message;
  } cases[] = {
      {"1 2 3 4 5 6 7\n1 2 x 4 5 6 7\n", "", "record 2 (line 2): 'x' is not a 32-bit integer"},
      {"1 2 3.5 4 5 6 7\n", "", "record 1 (line 1): '3.5' is not a 32-bit integer"},
      {"1 2 4294967296 4 5 6 7\n", "", "'4294967296' is not a 32-bit integer"},
      {"", "1 2 3 4 5\n\n1 2 3 4 abc\n", "coordinate file"},
      {"", "1 2 3 4 1e39\n", "'1e39' is not a 32-bit real"},
  };
  for (const Case& c : cases) {
    try {
      load(c.links, c.points);
      ADD_FAILURE() << "no stop for " << c.message;
    } catch (const ct::Fatal& f) {
      // Only a part of the message is compared, since the full text also holds the temporary path.
      EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find(".dat'"), std::string::npos) << f.what();
      EXPECT_NE(f.status(), 0);
    }
  }
}

// Both files are absent, so the message also shows that the link file is reported first.
TEST(Loader, MissingFileIsNamed) {
  TempDir dir;
  ct::ChannelNetwork net;
  std::ostringstream out;
  try {
    ct::loadNetwork(dir / "nonetree.dat", dir / "nonecoord.dat", net, ct::linesTo(out));
    FAIL();
  } catch (const ct::Fatal& f) {
    EXPECT_NE(std::string(f.what()).find("Cannot open link file '" + (dir / "nonetree.dat") + "'"),
              std::string::npos)
        << f.what();
  }
}

TEST(Loader, FilesThatCannotBeReadAreNamed) {
  // A folder opens like a file and fails at the first read; /proc/self/mem
  // opens and fails to read (address 0 is never mapped). A file without
  // read permission fails at the open already, but not for the superuser,
  // so it is left to the run as another user.
  TempDir dir;
  writeFile(dir / "t.dat", "0 1 2 -1 0 0 1\n");
  writeFile(dir / "c.dat", "1 2 3 4 5\n");
  std::filesystem::create_directory(dir / "folder");
  const std::string folder = dir / "folder", mem = "/proc/self/mem";
  // Each case pairs one unreadable path with a good file, so the stop can only come from the path
  // under test.
  struct Case {
    std::string links, points, message;
  } cases[] = {
      {folder, dir / "c.dat", "Cannot open link file '" + folder + "': Is a directory"},
      {dir / "t.dat", folder, "Cannot open coordinate file '" + folder + "': Is a directory"},
      {mem, dir / "c.dat", "Error reading link file '" + mem + "': Input/output error"},
      {dir / "t.dat", mem, "Error reading coordinate file '" + mem + "': Input/output error"},
  };
  for (const Case& c : cases) {
    ct::ChannelNetwork net;
    std::ostringstream out;
    try {
      ct::loadNetwork(c.links, c.points, net, ct::linesTo(out));
      ADD_FAILURE() << "no stop for " << c.message;
    } catch (const ct::Fatal& f) {
      // The whole message is compared here, so the path and the system's reason must both match
      // exactly.
      EXPECT_EQ(f.what(), c.message);
      EXPECT_NE(f.status(), 0);
    }
  }
}

}  // namespace
