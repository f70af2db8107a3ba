// kelvane: the link coverage of small hand-built networks, checked against
// texts derived by hand, the limits of the arc table and of xout, and the
// order of its steps.
#include <gtest/gtest.h>

#include <sstream>

#include "common/fatal.h"
#include "programs/kelvane/kelvane.h"
#include "tests/e00/expected.h"
#include "tests/support/network_settings.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::e00;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;


const std::string kHeader3 = "generic.AAT                     XX  15  15  32";

// The three lines of one record, laid out by the columns of the item list.
std::vector<std::string> record(long arc, long k, const std::string& length, long links, long linke,
                                const std::string& drop, const std::string& geom, long order, long magnitude,
                                const std::string& area, const std::string& slope) {
  const std::string zeros = i11(0) + i11(0) + i11(0) + i11(0);
  return {zeros + length + i11(arc) + i11(k),
          i11(links) + i11(linke) + drop + geom + i11(order) + i11(magnitude) + area.substr(0, 8),
          area.substr(8) + slope + std::string(60, ' ')};
}


struct Result {
  std::string console;
  std::string coverage;
};

Result runKelvane(const TempDir& dir, int32_t link_no, float min_area) {
  std::ostringstream console;
  ct::kelvaneAnalysis(ct::test::networkFiles(dir / "dem", "li.e00", link_no, min_area), console);
  return {console.str(), readFile(dir / "demli.e00")};
}


TEST(Kelvane, EveryLinkIsOneSubnetworkLinkAtMinArea0) {
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  const Result run = runKelvane(dir, 0, 0);
  EXPECT_EQ(run.console, " FINAL MAGNITUDE = 3\n");
  const std::vector<std::string> arcs = {
      arcHeader(1, 1, 2), E0 + E10 + E0 + E0,                      // link 0
      arcHeader(2, 2, 2), Em10 + E20 + E0 + E10,                   // link 1
      arcHeader(3, 3, 3), E0 + E20 + E0 + E15, E0 + E10,           // link 2
      arcHeader(4, 4, 1), E0 + E20,                                // link 3, one vertex
      arcHeader(5, 5, 3), E10 + E30 + E5 + E25, E0 + E20,          // link 4
  };
  const std::string E14 = " 0.1400000E+02", G14 = " 0.1414214E+02", S = " 0.7142857E+00", HALF = " 0.5000000E+00";
  const auto records = concat({
      record(1, 1, E10, 0, 0, E5, E10, 2, 3, E10, HALF),
      record(2, 2, E14, 1, 1, E10, G14, 1, 1, " 0.1000000E+01", S),
      record(3, 3, E10, 2, 2, E5, E10, 2, 2, " 0.6000000E+01", HALF),
      record(4, 4, E0, 3, 3, E0, E0, 1, 1, " 0.2000000E+01", E0),
      record(5, 5, E14, 4, 4, E10, G14, 1, 1, " 0.2000000E+01", S),
  });
  EXPECT_EQ(run.coverage, coverageText("kelvane", arcs, kHeader3 + i10(5), kKelvaneItems, records));
}

TEST(Kelvane, DroppedBranchJoinsTheLinksThroughTheJunction) {
  // At 1.5 link 1 (branch area 1) is dropped: SubnetworkLink 1 runs from
  // link 2 down to link 0, its area taken at point 0, the last point above
  // its downstream end; link 4 is measured from its point 9.
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  const Result run = runKelvane(dir, 0, 1.5f);
  EXPECT_EQ(run.console, " FINAL MAGNITUDE = 2\n");
  const std::vector<std::string> arcs = {
      arcHeader(1, 1, 4), E0 + E20 + E0 + E15, E0 + E10 + E0 + E0,  // junction (0,10) once
      arcHeader(2, 2, 1), E0 + E20,
      arcHeader(3, 3, 2), E5 + E25 + E0 + E20,
  };
  const auto records = concat({
      record(1, 1, E20, 2, 0, E10, E20, 2, 2, E10, " 0.5000000E+00"),
      record(2, 2, E0, 3, 3, E0, E0, 1, 1, " 0.2000000E+01", E0),
      record(3, 3, " 0.7000000E+01", 4, 4, " 0.2000000E+01", " 0.7071068E+01", 1, 1, " 0.2000000E+01",
             " 0.2857143E+00"),
  });
  EXPECT_EQ(run.coverage, coverageText("kelvane", arcs, kHeader3 + i10(3), kKelvaneItems, records));
}

TEST(Kelvane, ZeroChannelLengthDividesTheDropByTheFloor) {
  // One link of two points at the same distance, 2 apart in elevation:
  // slope 2 / 0.0001 = 20000.
  TempDir dir;
  writeNetwork(dir, "0 0 1 -1 0 0 1\n", "0 0 5 3 1\n1 0 5 1 1\n");
  const Result run = runKelvane(dir, 0, 0);
  EXPECT_EQ(run.console, " FINAL MAGNITUDE = 1\n");
  const std::string E1 = " 0.1000000E+01";
  EXPECT_EQ(run.coverage,
            coverageText("kelvane", {arcHeader(1, 1, 2), E0 + E0 + E1 + E0}, kHeader3 + i10(1), kKelvaneItems,
                         record(1, 1, E0, 0, 0, " 0.2000000E+01", E1, 1, 1, E1, " 0.2000000E+05")));
}

TEST(Kelvane, LineOf600VerticesGivesTwoArcsWithOneRecordEach) {
  // Point i at (i, 0), distance and elevation 599 - i, area 1.
  TempDir dir;
  std::string coord;
  for (int i = 0; i < 600; ++i) coord += std::to_string(i) + " 0 " + std::to_string(599 - i) + " " +
                                         std::to_string(599 - i) + " 1\n";
  writeNetwork(dir, "0 0 599 -1 0 0 1\n", coord);
  const Result run = runKelvane(dir, 0, 0);
  const std::string& text = run.coverage;
  EXPECT_NE(text.find("\n" + arcHeader(1, 1, 500) + "\n" + E0 + E0 + " 0.1000000E+01" + E0 + "\n"), std::string::npos);
  // The second arc starts at the first arc's last vertex, (499, 0).
  EXPECT_NE(text.find("\n" + arcHeader(2, 1, 101) + "\n" + " 0.4990000E+03" + E0 + " 0.5000000E+03" + E0 + "\n"),
            std::string::npos);
  const std::string L = " 0.5990000E+03", E1 = " 0.1000000E+01";
  std::string records;
  for (const auto& l : concat({record(1, 1, L, 0, 0, L, L, 1, 1, E1, E1), record(2, 1, L, 0, 0, L, L, 1, 1, E1, E1)}))
    records += l + "\n";
  EXPECT_NE(text.find(kHeader3 + i10(2) + "\n"), std::string::npos);
  EXPECT_NE(text.find(kKelvaneItems.back() + "\n" + records + "EOI\nEOS\n"), std::string::npos);
}

TEST(Kelvane, ThresholdNotReachedOnTheOutletLink) {
  // From link 2 at 7 no point of the link reaches the threshold: the line
  // starts at its end point, and both branches above are dropped.
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  const Result run = runKelvane(dir, 2, 7);
  EXPECT_EQ(run.console, " FINAL MAGNITUDE = 1\n");
  EXPECT_EQ(run.coverage, coverageText("kelvane", {arcHeader(1, 1, 1), E0 + E10}, kHeader3 + i10(1), kKelvaneItems,
                                       record(1, 1, E0, 2, 2, E0, E0, 1, 1, " 0.6000000E+01", E0)));
}


TEST(Kelvane, StopsBeforeThe50001stArc) {
  // A chain of 24999 junctions, each with a one-point source beside it;
  // the outlet link of 1000 points gives three arcs, every other link one,
  // so SubnetworkLink 49999 would write arc 50001.
  TempDir dir;
  std::string tree = "0 0 999 -1 1 2 2\n";
  for (int link = 1; link < 49999; ++link) {
    const int down = (link - 1) / 2 * 2;
    if (link % 2 == 0 && link < 49998)
      tree += std::to_string(link) + " 1001 1001 " + std::to_string(down) + " " + std::to_string(link + 1) + " " +
              std::to_string(link + 2) + " 2\n";
    else
      tree += std::to_string(link) + " 1000 1000 " + std::to_string(down) + " 0 0 1\n";
  }
  std::string coord;
  for (int i = 0; i < 1000; ++i) coord += std::to_string(i) + " 0 0 0 1\n";
  coord += "7 8 0 0 2\n7 8 0 0 1\n";
  writeNetwork(dir, tree, coord);
  writeFile(dir / "demli.e00", "an older export\n");
  std::ostringstream console;
  expectStop([&] { ct::kelvaneAnalysis(ct::test::networkFiles(dir / "dem", "li.e00", 0, 0), console); },
             "Too many arcs on output");
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(readFile(dir / "demli.e00"), "an older export\n");
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

TEST(Kelvane, StopsWhenALineWouldOverfillXout) {
  // One link of 250001 points needs 500002 values.
  TempDir dir;
  std::string coord;
  for (int i = 0; i <= 250000; ++i) coord += "0 0 0 0 0\n";
  writeNetwork(dir, "0 0 250000 -1 0 0 1\n", coord);
  std::ostringstream console;
  expectStop([&] { ct::kelvaneAnalysis(ct::test::networkFiles(dir / "dem", "li.e00", 0, 0), console); },
             "Error - xout dimensions too small");
  EXPECT_FALSE(fileExists(dir / "demli.e00"));
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

TEST(Kelvane, ExportFileCreatedOnlyAfterLoading) {
  TempDir dir;
  writeFile(dir / "demtree.dat", kFiveLinkTree);
  std::ostringstream console;
  EXPECT_THROW(
      ct::kelvaneAnalysis(ct::test::networkFiles(dir / "dem", "li.e00", 0, 0), console), ct::Fatal);
  EXPECT_FALSE(fileExists(dir / "demli.e00"));
}

}  // namespace
