// pellor through the real executable, on tiny hand-made networks whose
// tables are derived by hand, and on generated ones for the limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "network/network.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// These 11 lines follow the header line in each table, so data rows begin at index 12 of the split
// file. The tests below rely on that offset.
const char* kHeadings =
    " 10\n LINK NO\n GENERATION\n LINK DROP\n LENGTH\n G. LENGTH\n ELEVATION\n STRAHLER ORDER\n MAGNITUDE\n"
    " AREA\n SLOPE\n";

// Builds the complete expected file, so that a comparison also covers headings, blanks and the
// final line break.
std::string table(const std::string& header, const std::vector<std::string>& rows) {
  std::string t = header + "\n" + kHeadings;
  for (const auto& r : rows) t += r + "\n";
  return t;
}

// The line break at the end of the file does not produce an extra empty element, so the size is
// the number of lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Link 0 above links 1 and 2, link 1 above 3 and 4, link 2 above 5 and 6;
// two points per link, the junctions repeated. Link 2's start area (400)
// beats link 1's (300), so links 5 and 6 become SubnetworkLinks 4 and 5.
const char* kSevenLinks =
    "0 0 1 -1 1 2 3\n"
    "1 2 3 0 3 4 2\n"
    "2 4 5 0 5 6 2\n"
    "3 6 7 1 -1 -1 1\n"
    "4 8 9 1 0 0 1\n"
    "5 10 11 2 -1 -1 1\n"
    "6 12 13 2 -1 -1 1\n";
// The columns are x, y, distance to the outlet, elevation and area. Each link lists its points
// going downstream and repeats the junction as its last point, so (0,30) appears as point 0 and
// again as the end of links 1 and 2.
const char* kSevenPoints =
    "0 30 30 13 900\n"
    "0 0 0 10 1000\n"
    "-40 60 80 20 300\n"
    "0 30 30 13 900\n"
    "40 60 80 19 400\n"
    "0 30 30 13 900\n"
    "-70 100 130 30 100\n"
    "-40 60 80 20 300\n"
    "-10 100 130 28 120\n"
    "-40 60 80 20 300\n"
    "10 100 130 27 150\n"
    "40 60 80 19 400\n"
    "70 100 130 29 110\n"
    "40 60 80 19 400\n";

// One network in its own temporary directory, removed with the object. Each run needs a fresh one,
// because pellor refuses to write over an existing table.
struct Dir {
  TempDir dir;
  Dir(const std::string& links, const std::string& points) {
    writeFile(dir / "demtree.dat", links);
    writeFile(dir / "demcoord.dat", points);
  }
  // The prefix has to come before the options. The program runs inside the directory, so its
  // messages show bare names such as 'demtree.dat'.
  ct::test::RunResult run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"dem"};
    args.insert(args.end(), options.begin(), options.end());
    return runProgram("pellor", args, dir.path());
  }
  std::string table() const { return readFile(dir / "demli.dat"); }
};

// Row 1.00001 worked out: link 1 goes from (-40,60), distance 80, elevation 20, to (0,30),
// distance 30, elevation 13. That gives drop 7, length 80 - 30 = 50, straight length sqrt(40*40 +
// 30*30) = 50, end elevation 13 and slope 7 / 50 = 0.14. Two order 2 links meet at the outlet
// link, which makes it order 3, and its magnitude 4 counts the sources above it.
TEST(PellorE2E, SevenLinkExample) {
  Dir d(kSevenLinks, kSevenPoints);
  auto r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 4\n");
  EXPECT_EQ(d.table(),
            table("     0  0.0000E+00  LINK DATA FROM LINK     0",
                  {"      0.00000     0     3.00    30.00    30.00    10.00     3     4 0.90000E+03 0.10000E+00",
                   "      1.00001     1     7.00    50.00    50.00    13.00     2     2 0.30000E+03 0.14000E+00",
                   "      2.00002     1     6.00    50.00    50.00    13.00     2     2 0.40000E+03 0.12000E+00",
                   "      5.00005     2     8.00    50.00    50.00    19.00     1     1 0.15000E+03 0.16000E+00",
                   "      6.00006     2    10.00    50.00    50.00    19.00     1     1 0.11000E+03 0.20000E+00",
                   "      3.00003     2    10.00    50.00    50.00    20.00     1     1 0.10000E+03 0.20000E+00",
                   "      4.00004     2     8.00    50.00    50.00    20.00     1     1 0.12000E+03 0.16000E+00"}));
}

// Here the two lengths can differ in the last digit: 223.60 comes from the distances in the file,
// 223.61 from the coordinates. The outlet link stays at order 2, because an order 2 and an order 1
// link meet above it.
TEST(PellorE2E, BundledExample) {
  const std::string src = std::string(CT_EXAMPLES_DIR) + "/tiny/tiny";
  Dir d(readFile(src + "tree.dat"), readFile(src + "coord.dat"));
  auto r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 3\n");
  EXPECT_EQ(d.table(),
            table("     0  0.0000E+00  LINK DATA FROM LINK     0",
                  {"      0.00000     0    10.00   200.00   200.00   100.00     2     3 0.14000E+06 0.50000E-01",
                   "      1.00001     1    14.14   282.84   282.84   110.00     2     2 0.80000E+05 0.49993E-01",
                   "      2.00002     1    14.14   282.84   282.84   110.00     1     1 0.25000E+05 0.49993E-01",
                   "      3.00003     2    11.18   223.60   223.61   124.14     1     1 0.20000E+05 0.50000E-01",
                   "      4.00004     2    11.18   223.60   223.61   124.14     1     1 0.22000E+05 0.50000E-01"}));
}

TEST(PellorE2E, TiedKeysNumberRunsByListPosition) {
  // Every area is 7. From the list 3, 4, 5 the pick takes 3 and moves 5 into
  // its place, so link 4 (SubnetworkLink 5) splits before link 3 (4).
  std::string links = "0 0 1 -1 1 2 3\n1 2 3 0 3 4 2\n2 4 5 0 -1 -1 1\n3 6 7 1 5 6 2\n4 8 9 1 7 8 2\n";
  // Links 5 to 8 are sources, 5 and 6 above link 3, 7 and 8 above link 4. Link k owns points 2k
  // and 2k + 1, which makes 18 points for the nine links.
  for (int k = 5; k <= 8; ++k)
    links += std::to_string(k) + " " + std::to_string(2 * k) + " " + std::to_string(2 * k + 1) + " " +
             std::to_string(k < 7 ? 3 : 4) + " -1 -1 1\n";
  std::string points;
  for (int p = 0; p < 18; ++p) points += "0 0 0 0 7\n";
  Dir d(links, points);
  auto r = d.run();
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 5\n");
  const auto rows = lines(d.table());
  ASSERT_EQ(rows.size(), 12u + 9u);
  std::vector<std::string> labels;
  // The label fills the 12 columns after the leading blank. The other columns do not matter here,
  // because all points are alike.
  for (size_t i = 12; i < rows.size(); ++i) labels.push_back(rows[i].substr(1, 12));
  EXPECT_EQ(labels, (std::vector<std::string>{"     0.00000", "     1.00001", "     2.00002", "     3.00003",
                                               "     4.00004", "     7.00007", "     8.00008", "     5.00005",
                                               "     6.00006"}));
}

// Outlet link 0 (points 0-2, first in the file), link 1 (3-4, branch area
// 10) and link 2 (5-7, branch area 400).
const char* kBranchLinks = "0 0 2 -1 1 2 2\n1 3 4 0 -1 -1 1\n2 5 7 0 0 0 1\n";
// A branch area is the area at the last point before the link's downstream end: point 3 with 10
// for link 1, and point 6 with 400, not point 5 with 300, for link 2.
const char* kBranchPoints =
    "0 10 10 11 500\n0 5 5 10.5 600\n0 0 0 10 700\n"
    "-5 15 15 12 10\n0 10 10 11 500\n"
    "3 14 15 13 300\n2 12 12.5 12 400\n0 10 10 11 500\n";

// A branch is kept when its area is at least min_area, so 10 and 400 sit exactly on the limit and
// 400.5 lies just above it. In the second case the run starts at point 6 (2,12), giving drop 12 -
// 10 = 2, length 12.5, straight length sqrt(4 + 144) = 12.17 and slope 2 / 12.5 = 0.16. Starting
// at point 5 instead would give drop 3.
TEST(PellorE2E, BranchAreasAtTheThreshold) {
  struct Case {
    const char* min_area;
    std::string magnitude;
    std::vector<std::string> rows;
  } cases[] = {
      // Link 1's branch area equals min_area: kept, the outlet junction splits.
      {"10",
       "2",
       {"      0.00000     0     1.00    10.00    10.00    10.00     2     2 0.60000E+03 0.10000E+00",
        "      1.00001     1     1.00     5.00     7.07    11.00     1     1 0.10000E+02 0.20000E+00",
        "      2.00002     1     2.00     5.00     5.00    11.00     1     1 0.40000E+03 0.40000E+00"}},
      // Only link 2 kept, its branch area equal to min_area: the run of link 0
      // goes on to link 2, measured from link 2's first point reaching 400
      // (point 6) down to the outlet, with the area just above the outlet.
      {"400",
       "1",
       {"      2.00000     0     2.00    12.50    12.17    10.00     1     1 0.60000E+03 0.16000E+00"}},
      // Neither kept.
      {"400.5",
       "1",
       {"      0.00000     0     1.00    10.00    10.00    10.00     1     1 0.60000E+03 0.10000E+00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_area);
    Dir d(kBranchLinks, kBranchPoints);
    auto r = d.run({"-am", c.min_area});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, " FINAL MAGNITUDE = " + c.magnitude + "\n");
    // Only the data rows are compared; the header differs from case to case, as it shows min_area.
    const auto rows = lines(d.table());
    ASSERT_EQ(rows.size(), 12 + c.rows.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 12, rows.end()), c.rows);
  }
}

// Pins the fixed columns of the first line: six for the outlet link, two blanks and ten for the
// threshold, 21 of text, then six for the outlet link again, 45 in all. The largest area in the
// network is 1000, so a threshold of 1000000 is out of reach, and the row shows the end point's
// area with zero drop, lengths and slope.
TEST(PellorE2E, HeaderColumns) {
  Dir d(kSevenLinks, kSevenPoints);
  auto r = d.run({"-am", "1000000"});
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 1\n");
  // No point of the outlet link reaches the threshold: the run is measured
  // at the link's end point, without a message.
  EXPECT_EQ(d.table(),
            table("     0  0.1000E+07  LINK DATA FROM LINK     0",
                  {"      0.00000     0     0.00     0.00     0.00    10.00     1     1 0.10000E+04 0.00000E+00"}));
  const std::string header = lines(d.table())[0];
  ASSERT_EQ(header.size(), 45u);
  EXPECT_EQ(header.substr(5, 1), "0");            // column 6
  EXPECT_EQ(header.substr(8, 10), "0.1000E+07");  // columns 9 to 18
  EXPECT_EQ(header.substr(18, 21), "  LINK DATA FROM LINK");
  EXPECT_EQ(header.substr(44, 1), "0");  // column 45
}

// A label is the run's top link plus its bottom link divided by 100000, in single precision: 7 and
// 3 give 7.00003. Near 50000 such numbers are 1/256 apart, so 49999.49998 becomes 49999.50000 and
// 50000.00001 becomes 50000.00000. With 50001 records the message appears, but the run still
// completes and link 50000 can be used.
TEST(PellorE2E, LinkLabels) {
  struct Case {
    int records, down, up, small;
    std::string label, console;
  } cases[] = {{9, 3, 7, 8, "     7.00003", ""},
               {50000, 49998, 49999, 49997, " 49999.50000", ""},
               {50001, 1, 50000, 2, " 50000.00000", " TOO MANY LINKS\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string links;
    // Only three records matter: down is the outlet, with up and small above it. The rest are
    // unconnected fillers that bring the file to the wanted length and are not reached from the
    // outlet.
    for (int k = 0; k < c.records; ++k) {
      const std::string n = std::to_string(k);
      if (k == c.down)
        links += n + " 0 1 -1 " + std::to_string(c.up) + " " + std::to_string(c.small) + " 1\n";
      else if (k == c.up)
        links += n + " 2 3 " + std::to_string(c.down) + " -1 -1 1\n";
      else if (k == c.small)
        links += n + " 4 5 " + std::to_string(c.down) + " -1 -1 1\n";
      else
        links += n + " 0 0 -1 -1 -1 1\n";
    }
    // At threshold 50 the branch small (area 10) is dropped and up (area 100) is kept, so up and
    // down join into one run whose label needs both numbers.
    Dir d(links, "0 0 10 11 200\n0 0 0 10 210\n0 0 20 12 100\n0 0 10 11 200\n0 0 0 0 10\n0 0 0 0 10\n");
    auto r = d.run({"-l", std::to_string(c.down), "-am", "50"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.console + " FINAL MAGNITUDE = 1\n");
    const auto rows = lines(d.table());
    ASSERT_EQ(rows.size(), 13u);
    // The outlet number is right-aligned in the last six columns of the header.
    EXPECT_EQ(rows[0].substr(39), std::string(6 - std::to_string(c.down).size(), ' ') + std::to_string(c.down));
    EXPECT_EQ(rows[12].substr(0, 13), " " + c.label);
    EXPECT_EQ(rows[12].size(), 91u);
  }
}

// A drop of 10000000.00 needs 11 characters and its column has nine, so that column alone is
// filled with asterisks and the others keep their places. The slope, 1E7 over length 1, still fits
// because it is written with an exponent.
TEST(PellorE2E, ValuesTooWideBecomeAsterisks) {
  Dir d("0 0 1 -1 -1 -1 1\n", "0 0 1 10000000 5\n0 0 0 0 6\n");
  auto r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(d.table()).at(12),
            "      0.00000     0*********     1.00     0.00     0.00     1     1 0.50000E+01 0.10000E+08");
}

// With two links meeting at each junction, n sources make 2n - 1 links. The run goes on after the
// message with magnitude 25000, hence 2 * 25000 - 1 = 49999 rows. The fixed seed gives the same
// network on each run.
TEST(PellorE2E, MagnitudeLimitOnAGeneratedNetwork) {
  ct::NetgenOptions o;
  o.seed = 11;
  o.sources = 25001;
  o.minPoints = 1;
  o.maxPoints = 3;
  TempDir dir;
  ct::writeNetwork(ct::generateNetwork(o), dir / "dem");
  auto r = runProgram("pellor", {"dem"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, " TOO MANY LINKS\n FINAL MAGNITUDE = 25000\n");
  const auto rows = lines(readFile(dir / "demli.dat"));
  ASSERT_EQ(rows.size(), 12u + 49999u);
  // ASSERT stops at the first row of the wrong width instead of reporting thousands of them.
  for (size_t i = 12; i < rows.size(); ++i) ASSERT_EQ(rows[i].size(), 91u) << i;
}

// The refusal must name the file and take a single line, which also means that no magnitude line
// is printed, and the old content must survive.
TEST(PellorE2E, ExistingTableIsNeverReplaced) {
  Dir d(kSevenLinks, kSevenPoints);
  writeFile(d.dir / "demli.dat", "keep me\n");
  auto r = d.run();
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demli.dat'"), std::string::npos) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
  EXPECT_EQ(d.table(), "keep me\n");
}

// Each case breaks one limit: an upstream link number, a point number, an outlet above and one
// below the table, and a link listed as upstream of two others. In the second case the link ends
// at point 900000 but the message names 899999, the point before the end, where the branch area is
// taken. "-1" is read as the value of "-l" despite its dash.
TEST(PellorE2E, NumbersOutsideTheTablesStopWithOneLine) {
  struct Case {
    const char* links;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"0 0 1 -1 60000 2 1\n1 2 3 0 -1 -1 1\n2 4 5 0 -1 -1 1\n", {},
       "Error in link file 'demtree.dat': link 0 refers to link 60000, outside the link table (0 to 50000)"},
      {"0 0 1 -1 1 2 1\n1 2 3 0 -1 -1 1\n2 4 900000 0 -1 -1 1\n", {},
       "Error in link file 'demtree.dat': link 2 refers to point 899999, outside the point table (0 to 500000)"},
      {"0 0 1 -1 1 2 1\n1 2 3 0 -1 -1 1\n2 4 5 0 -1 -1 1\n", {"-l", "50001"},
       "Error in link file 'demtree.dat': outlet link 50001 is outside the link table (0 to 50000)"},
      {"0 0 1 -1 1 2 1\n1 2 3 0 -1 -1 1\n2 4 5 0 -1 -1 1\n", {"-l", "-1"},
       "Error in link file 'demtree.dat': outlet link -1 is outside the link table (0 to 50000)"},
      {"0 0 1 -1 1 2 1\n1 2 3 0 2 0 1\n2 4 5 0 -1 -1 1\n", {},
       "Error in link file 'demtree.dat': link 2 is reached twice from the outlet (via link 1): its upstream "
       "links form a cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Dir d(c.links, "0 0 0 0 9\n0 0 0 0 9\n0 0 0 0 8\n0 0 0 0 9\n0 0 0 0 7\n0 0 0 0 9\n");
    auto r = d.run(c.options);
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so the program must stop before it prints a magnitude.
    EXPECT_EQ(r.output, c.message + "\n");
  }
}

}  // namespace
