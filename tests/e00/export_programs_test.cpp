// kelvane and dorvish run as programs: a walk stop leaves the export file
// created and empty; -d writes the export and removes it again; an import
// that does not succeed keeps the export file and ends with status 2.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e00/expected.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::e00;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runExecutable;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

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

// A stand-in import71: a shell script that leaves "<cover>.from-<where>"
// with the export's content and then ends as `ending` says.
void writeImport(const std::string& folder, const std::string& where, const std::string& ending) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/import71";
  writeFile(path, "#!/bin/sh\n/bin/cat \"$1\" > \"$2.from-" + where + "\"\n" + ending + "\n");
  chmod(path.c_str(), 0755);
}

// The program copied into a folder of its own, so that what lies beside it
// is the test's choice.
std::string installedCopy(const TempDir& dir, const std::string& program) {
  std::filesystem::create_directories(dir / "bin");
  const std::string copy = dir / ("bin/" + program);
  std::filesystem::copy_file(ct::test::binDir() + "/" + program, copy);
  return copy;
}

TEST(ExportPrograms, ImportThatDoesNotSucceedKeepsTheExportFile) {
  const struct {
    const char* import;  // script ending; nullptr: no import71 anywhere
    bool del;
    int status;
    const char* message;  // last line, after the program's report
    bool exportLeft;
  } cases[] = {
      {nullptr, false, 2, "Could not start import71: the export file '{}' is kept\n", true},
      {nullptr, true, 2, "Could not start import71: the export file '{}' is kept\n", true},
      {"exit 3", false, 2, "import71 failed (status 3): the export file '{}' is kept\n", true},
      {"exit 3", true, 2, "import71 failed (status 3): the export file '{}' is kept\n", true},
      {"kill -9 $$", true, 2, "import71 was ended by signal 9: the export file '{}' is kept\n", true},
      {"exit 0", false, 0, "", true},
      {"exit 0", true, 0, "", false},
  };
  for (const auto& p : kPrograms) {
    const std::string cover = std::string(p.exportFile).substr(0, 5);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(p.program) + " import " + (c.import ? c.import : "missing") + (c.del ? " -d" : ""));
      TempDir dir;
      writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
      const std::string program = installedCopy(dir, p.program);
      if (c.import) writeImport(dir / "bin", "beside", c.import);
      std::vector<std::string> args{"dem", "-i"};
      if (c.del) args.push_back("-d");
      const auto r = runExecutable(program, args, dir.path(), dir / "nothing-here");
      std::string message = c.message;
      if (const size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, p.exportFile);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.output, p.report + message);
      EXPECT_EQ(fileExists(dir / p.exportFile), c.exportLeft);
      // A script that got as far as its copy saw the whole export.
      if (c.import) {
        EXPECT_TRUE(fileExists(dir / (cover + ".from-beside")));
      }
      if (c.import && c.exportLeft) {
        EXPECT_EQ(readFile(dir / (cover + ".from-beside")), readFile(dir / p.exportFile));
      }
    }
  }
}

TEST(ExportPrograms, ImportIsLookedForBesideTheProgramThenOnPath) {
  TempDir dir;
  writeNetwork(dir, kFiveLinkTree, kFiveLinkCoord);
  const std::string program = installedCopy(dir, "kelvane");
  writeImport(dir / "path", "path", "exit 0");
  auto r = runExecutable(program, {"dem", "-i"}, dir.path(), dir / "path");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fileExists(dir / "demli.from-path"));

  writeImport(dir / "bin", "beside", "exit 0");
  std::filesystem::remove(dir / "demli.from-path");
  r = runExecutable(program, {"dem", "-i"}, dir.path(), dir / "path");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fileExists(dir / "demli.from-beside"));
  EXPECT_FALSE(fileExists(dir / "demli.from-path"));
}

}  // namespace
