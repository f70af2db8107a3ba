// dorvish: the stream coverage of small hand-built networks, checked against
// texts derived by hand, the xout limit, and the order of its steps.
#include <gtest/gtest.h>

#include <sstream>

#include "common/fatal.h"
#include "programs/dorvish/dorvish.h"
#include "tests/e00/expected.h"
#include "tests/support/network_settings.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::e00;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;


const std::string kHeader8 = "SM1.AAT                         XX   8   8  32";

// The two lines of one record: seven items in 80 characters, then ORDER.
std::vector<std::string> record(long arc, long stream, const std::string& length, long order) {
  return {i11(0) + i11(0) + i11(0) + i11(0) + length + i11(arc) + i11(stream), i11(order)};
}



std::string runDorvish(const TempDir& dir, int32_t link_no, float min_area, std::ostringstream& console) {
  ct::dorvishAnalysis(ct::test::networkFiles(dir / "dem", "st.e00", link_no, min_area), console);
  return readFile(dir / "demst.e00");
}


TEST(Dorvish, StreamsOfTheWholeNetwork) {
  // SubnetworkLinks 1-5 hold links 0, 1, 2, 3, 4 with orders 2, 1, 2, 1, 1:
  // stream 1 is SubnetworkLinks 1 and 3 (links 2 down to 0, through the
  // junction (0,10) where link 1 joins), 2 is link 1, 3 is link 3 (one
  // vertex, so no arc) and 4 is link 4.
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  std::ostringstream console;
  const std::string text = runDorvish(dir, 0, 0, console);
  EXPECT_EQ(console.str(), "");
  const std::vector<std::string> arcs = {
      arcHeader(1, 1, 4), E0 + E20 + E0 + E15, E0 + E10 + E0 + E0,
      arcHeader(2, 2, 2), Em10 + E20 + E0 + E10,
      arcHeader(3, 4, 3), E10 + E30 + E5 + E25, E0 + E20,
  };
  const std::string E14 = " 0.1400000E+02";
  const auto records = concat({record(1, 1, E20, 2), record(2, 2, E14, 1), record(3, 4, E14, 1)});
  EXPECT_EQ(text, coverageText("dorvish", arcs, kHeader8 + i10(3), kDorvishItems, records));
}

TEST(Dorvish, LogicErrorWhenTheThresholdIsNotReachedOnTheTopLink) {
  // From link 2 at 7 no point of the link reaches the threshold and both
  // branches are dropped: one stream whose line is link 2's end point alone.
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  std::ostringstream console;
  const std::string text = runDorvish(dir, 2, 7, console);
  EXPECT_EQ(console.str(), " LOGIC ERROR\n");
  EXPECT_EQ(text, coverageText("dorvish", {}, kHeader8 + i10(0), kDorvishItems, {}));
}

TEST(Dorvish, StopsWhenAStreamWouldOverfillXout) {
  // Link 0 (2 points) takes link 1 (250001 points) and link 2: stream 1 is
  // link 0 alone, stream 2 would need 500002 values.
  TempDir dir;
  std::string coord;
  for (int i = 0; i < 250005; ++i) coord += "0 0 0 0 0\n";
  writeNetwork(dir, "0 0 1 -1 1 2 2\n1 2 250002 0 0 0 1\n2 250003 250004 0 0 0 1\n", coord);
  writeFile(dir / "demst.e00", "an older export\n");
  std::ostringstream console;
  expectStop([&] { runDorvish(dir, 0, 0, console); }, "Error - xout dimensions too small");
  EXPECT_EQ(readFile(dir / "demst.e00"), "an older export\n");
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

TEST(Dorvish, ExportFileCreatedBetweenOpeningAndReadingTheLinkFile) {
  {
    TempDir dir;  // no link file: no export file either
    std::ostringstream console;
    EXPECT_THROW(runDorvish(dir, 0, 0, console), ct::Fatal);
    EXPECT_FALSE(fileExists(dir / "demst.e00"));
  }
  {
    TempDir dir;  // no coordinate file: an older export stays as it was
    writeFile(dir / "demtree.dat", kFiveLinkTree);
    writeFile(dir / "demst.e00", "an older export\n");
    std::ostringstream console;
    EXPECT_THROW(runDorvish(dir, 0, 0, console), ct::Fatal);
    EXPECT_EQ(readFile(dir / "demst.e00"), "an older export\n");
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  }
  {
    TempDir dir;  // a link file that cannot be read: nothing is left
    writeFile(dir / "demtree.dat", "0 0 x 1 2 3 4\n");
    std::ostringstream console;
    EXPECT_THROW(runDorvish(dir, 0, 0, console), ct::Fatal);
    EXPECT_FALSE(fileExists(dir / "demst.e00"));
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  }
  {
    // The export file is created before a record is read: one that cannot
    // be created stops the run ahead of a missing coordinate file.
    TempDir dir;
    writeFile(dir / "demtree.dat", kFiveLinkTree);
    const std::string out = dir / "no/such/demst.e00";
    std::ostringstream console;
    ct::NetworkSettings settings = ct::test::networkFiles(dir / "dem", "st.e00");
    settings.outputFile = out;
    expectStop([&] { ct::dorvishAnalysis(settings, console); },
               "Cannot create export file '" + out + "': No such file or directory");
  }
}

}  // namespace
