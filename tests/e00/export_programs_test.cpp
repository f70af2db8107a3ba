// kelvane and dorvish run as programs: a walk stop leaves the export file
// created and empty; -d writes the export and removes it again.
#include <gtest/gtest.h>

#include "tests/e00/expected.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::e00;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

const struct {
  const char* program;
  const char* exportFile;
  const char* report;  // the console after a complete run on the five links
} kPrograms[] = {{"kelvane", "demli.e00", " FINAL MAGNITUDE = 3\n"}, {"dorvish", "demst.e00", ""}};

TEST(ExportPrograms, WalkStopLeavesAnEarlierExportFileAsItWas) {
  for (const auto& p : kPrograms) {
    // One link record whose upstream links lie beyond the records read.
    TempDir dir;
    writeNetwork(dir, "0 0 1 -1 1 2 1\n", "0 0 0 0 0\n0 0 0 0 0\n");
    ct::test::writeFile(dir / p.exportFile, "an earlier export\n");
    const auto r = runProgram(p.program, {"dem"}, dir.path());
    EXPECT_NE(r.status, 0) << p.program;
    EXPECT_EQ(r.output, "IT overflowed tree - logic error\n") << p.program;
    EXPECT_EQ(readFile(dir / p.exportFile), "an earlier export\n") << p.program;
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty()) << p.program;
  }
}

TEST(ExportPrograms, DeleteRemovesTheExportFile) {
  for (const auto& p : kPrograms) {
    TempDir dir;
    writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
    const auto r = runProgram(p.program, {"dem.txt", "-d"}, dir.path());
    EXPECT_EQ(r.status, 0) << p.program;
    EXPECT_EQ(r.output, p.report) << p.program;
    EXPECT_FALSE(fileExists(dir / p.exportFile)) << p.program;
  }
}

}  // namespace
