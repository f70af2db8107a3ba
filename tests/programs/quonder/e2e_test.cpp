// quonder through the real executable, on tiny hand-made networks whose
// tables are derived by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// Link 0 (points 0-1) is fed by links 1 (2-3) and 2 (4-5); link 1 by links 3
// (6-7) and 4 (8-9). Link 1's upstream area (30) beats link 2's (10), so the
// walk splits it first: SubnetworkLinks 1 = link 0, 2 = link 1, 3 = link 2,
// 4 = link 3, 5 = link 4; orders 2, 2, 1, 1, 1.
const char* kLinks =
    "0 0 1 -1 1 2 2\n"
    "1 2 3 0 3 4 2\n"
    "2 4 5 0 -1 -1 1\n"
    "3 6 7 1 -1 -1 1\n"
    "4 8 9 1 -1 -1 1\n";
const char* kPoints =
    "0 30 30 13 50\n"
    "0 0 0 10 52\n"
    "30 40 80 25 30\n"
    "0 30 30 13 32\n"
    "-12 46 50 20 10\n"
    "0 30 30 13 12\n"
    "36 48 100 40 10\n"
    "30 40 80 25 12\n"
    "25 52 110 45 10\n"
    "30 40 80 25 12\n";

std::string header(const char* amin) {
  return std::string(" Streams with amin = ") + amin +
         "\n 7\n first link\n last link\n order\n length\n drop\n g. length\n AREA\n";
}

// Link 0 (areas 5, 6) is fed by links 1 and 2, whose areas are larger: with
// min_area 20 both branches are kept, but no point of link 0 reaches the
// threshold, so the order-2 stream of SubnetworkLink 1 alone has no start
// point on its first link.
const char* kRisingLinks =
    "0 0 1 -1 1 2 2\n"
    "1 2 3 0 -1 -1 1\n"
    "2 4 5 0 -1 -1 1\n";
const char* kRisingPoints =
    "0 10 10 2 5\n"
    "0 0 0 1 6\n"
    "0 20 20 3 30\n"
    "0 10 10 2 40\n"
    "5 22 22 4 25\n"
    "0 10 10 2 35\n";

void writeNetwork(const TempDir& dir, const char* links = kLinks, const char* points = kPoints) {
  writeFile(dir / "demtree.dat", links);
  writeFile(dir / "demcoord.dat", points);
}

// Each run finds an older, longer file of the table's name, which it replaces.
TEST(Quonder, Tables) {
  struct Case {
    const char* name;
    const char* links;
    const char* points;
    std::vector<std::string> args;
    const char* console;
    const char* amin;
    const char* rows;
  };
  const Case cases[] = {
      // Order-2 stream: top point 2 (start of link 1), bottom point 1 (end of
      // link 0), AREA at max(1 - 1, startPoint(0)) = point 0.
      {"whole network", kLinks, kPoints, {"dem"}, " FINAL MAGNITUDE = 3\n", " 0.00000E+00",
       "      1     0     2  0.80000E+02  0.15000E+02  0.50000E+02  0.50000E+02\n"
       "      2     2     1  0.20000E+02  0.70000E+01  0.20000E+02  0.10000E+02\n"
       "      3     3     1  0.20000E+02  0.15000E+02  0.10000E+02  0.10000E+02\n"
       "      4     4     1  0.30000E+02  0.20000E+02  0.13000E+02  0.10000E+02\n"},
      // Link 1 alone is the order-2 stream: points 2 to 3, straight length
      // sqrt(30^2 + 10^2) = 31.6228, AREA at max(3 - 1, 2) = point 2.
      {"from outlet link 1", kLinks, kPoints, {"dem.txt", "-l", "1"}, " FINAL MAGNITUDE = 2\n", " 0.00000E+00",
       "      1     1     2  0.50000E+02  0.12000E+02  0.31623E+02  0.30000E+02\n"
       "      3     3     1  0.20000E+02  0.15000E+02  0.10000E+02  0.10000E+02\n"
       "      4     4     1  0.30000E+02  0.20000E+02  0.13000E+02  0.10000E+02\n"},
      {"a source as outlet", kLinks, kPoints, {"dem", "-l", "2"}, " FINAL MAGNITUDE = 1\n", " 0.00000E+00",
       "      2     2     1  0.20000E+02  0.70000E+01  0.20000E+02  0.10000E+02\n"},
      // Nothing reaches the threshold: one SubnetworkLink, measured from the
      // end point of link 0 (point 1) down to itself.
      {"logic error, one row", kLinks, kPoints, {"dem", "-am", "1e6"}, " LOGIC ERROR\n FINAL MAGNITUDE = 1\n",
       " 0.10000E+07", "      0     0     1  0.00000E+00  0.00000E+00  0.00000E+00  0.50000E+02\n"},
      {"logic error among other rows", kRisingLinks, kRisingPoints, {"dem", "-am", "20"},
       " LOGIC ERROR\n FINAL MAGNITUDE = 2\n", " 0.20000E+02",
       "      0     0     2  0.00000E+00  0.00000E+00  0.00000E+00  0.50000E+01\n"
       "      1     1     1  0.10000E+02  0.10000E+01  0.10000E+02  0.30000E+02\n"
       "      2     2     1  0.12000E+02  0.20000E+01  0.13000E+02  0.25000E+02\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeNetwork(dir, c.links, c.points);
    writeFile(dir / "demst.dat", std::string(5000, 'x') + "\n");
    const auto r = runProgram("quonder", c.args, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, c.console);
    EXPECT_EQ(readFile(dir / "demst.dat"), header(c.amin) + c.rows);
  }
}

TEST(Quonder, HeaderColumnsForAMillion) {
  TempDir dir;
  writeNetwork(dir, "0 0 1 -1 -1 -1 1\n", "0 0 10 5 2000000\n0 10 0 4 2100000\n");
  const auto r = runProgram("quonder", {"dem", "-am", "1000000"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 1\n");
  const std::string table = readFile(dir / "demst.dat");
  const std::string first = table.substr(0, table.find('\n'));
  ASSERT_EQ(first.size(), 33u);
  EXPECT_EQ(first.substr(1, 20), "Streams with amin = ");
  EXPECT_EQ(first.substr(22, 11), "0.10000E+07");
  // One SubnetworkLink: one order-1 row with first link = last link = 0.
  EXPECT_EQ(table, header(" 0.10000E+07") +
                       "      0     0     1  0.10000E+02  0.10000E+01  0.10000E+02  0.20000E+07\n");
}

TEST(Quonder, InputErrorAfterTheTableIsCreatedLeavesTheOldTable) {
  // The table is created once the link file is open; a missing coordinate
  // file, or a bad link record, is found after that.
  for (const char* links : {kLinks, "0 0 1 -1 0 0 1\n0 0 x 1 2 3 4\n"}) {
    TempDir dir;
    writeFile(dir / "demtree.dat", links);
    writeFile(dir / "demst.dat", "old table\n");
    const auto r = runProgram("quonder", {"dem"}, dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(links == kLinks ? "'demcoord.dat'" : "demtree.dat"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FINAL MAGNITUDE"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(dir / "demst.dat"), "old table\n");
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  }
}

TEST(Quonder, MissingLinkFileCreatesNothing) {
  TempDir dir;
  writeFile(dir / "demcoord.dat", kPoints);
  const auto r = runProgram("quonder", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demtree.dat'"), std::string::npos) << r.output;
  EXPECT_FALSE(fileExists(dir / "demst.dat"));
}

TEST(Quonder, PromptedRunAsksForTheStreamTable) {
  TempDir dir;
  writeNetwork(dir);
  const auto r = runProgram("quonder", {}, dir.path(), "demtree.dat\ndemcoord.dat\nout.txt\ny\n2\n0\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\nquonder <filename_prefix>"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Input file name for Stream Analysis output (ends with st.dat)\n"), std::string::npos);
  EXPECT_EQ(r.output.substr(r.output.size() - 21), " FINAL MAGNITUDE = 1\n");
  EXPECT_EQ(readFile(dir / "out.txt"),
            header(" 0.00000E+00") +
                "      2     2     1  0.20000E+02  0.70000E+01  0.20000E+02  0.10000E+02\n");
}

}  // namespace
