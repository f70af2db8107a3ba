// An output that would replace an input is refused by the file it reaches,
// not by its spelling; outputs that do not exist yet, devices and pipes are
// never refused; a carried side file may be written back by what carries it.
#include "common/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/support/support.h"

namespace {

using ct::RunFiles;
using ct::test::TempDir;
using ct::test::writeFile;

// "" when files accepts every output, else the message.
std::string refusal(const std::function<void(RunFiles&)>& outputs, RunFiles& files) {
  try {
    outputs(files);
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(stop.status(), 1);
    return stop.what();
  }
  return "";
}

TEST(RunFiles, OutputIsRefusedByTheFileItReaches) {
  const TempDir dir;
  const std::string in = dir / "in.dat", other = dir / "other.dat";
  writeFile(in, "read\n");
  writeFile(other, "other\n");
  ASSERT_EQ(symlink(in.c_str(), (dir / "soft").c_str()), 0);
  ASSERT_EQ(symlink((dir / "soft").c_str(), (dir / "softer").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink("../in.dat", (dir / "sub/up").c_str()), 0);
  const std::string refused = "t: the output '{}' would replace the input '" + in + "'";
  const struct {
    const char* label;
    std::string output;
    bool refused;
  } cases[] = {
      {"the same name", in, true},
      {"another spelling", dir.path() + "/./sub/../in.dat", true},
      {"a symbolic link", dir / "soft", true},
      {"a link to a link", dir / "softer", true},
      {"a relative link in another folder", dir / "sub/up", true},
      {"a hard link", dir / "hard", true},
      {"another file", other, false},
      {"a name not there yet", dir / "new.dat", false},
      {"a dangling link", dir / "sub/none", false},
  };
  ASSERT_EQ(symlink("nothing", (dir / "sub/none").c_str()), 0);
  for (const auto& c : cases) {
    RunFiles files("t");
    files.input(in);
    const std::string want = c.refused ? std::string(refused).replace(refused.find("{}"), 2, c.output) : "";
    EXPECT_EQ(refusal([&](RunFiles& f) { f.output(c.output); }, files), want) << c.label;
  }
}

TEST(RunFiles, InputsThatCannotBeReplacedAreNotCounted) {
  const TempDir dir;
  RunFiles files("t");
  // A device is written in place, never replaced; a name not there is read
  // by nothing.
  files.input("/dev/null").input(dir / "absent").input("");
  EXPECT_EQ(refusal([&](RunFiles& f) { f.output("/dev/null").output(dir / "absent"); }, files), "");
}

TEST(RunFiles, SideFileOfAnOutputIsRefusedWhenItIsAnInput) {
  const TempDir dir;
  const std::string in = dir / "in.dat";
  writeFile(in, "read\n");
  ASSERT_EQ(link(in.c_str(), (dir / "out.prj").c_str()), 0);
  RunFiles files("t");
  files.input(in);
  EXPECT_EQ(refusal([&](RunFiles& f) { f.output(dir / "out.asc", {dir / "out.asc.aux.xml", dir / "out.prj"}); }, files),
            "t: the file '" + dir / "out.prj" + "' written with the output '" + dir / "out.asc" +
                "' would replace the input '" + in + "'");
}

// A DEM's .prj is written back, unchanged, beside every grid made from it
// and as the network's: those may replace it; a grid written over it may not.
TEST(RunFiles, CarriedInputMayBeReplacedOnlyByWhatCarriesIt) {
  const TempDir dir;
  const std::string prj = dir / "dem.prj";
  writeFile(prj, "WKT\n");
  const auto with = [&](const std::function<void(RunFiles&)>& outputs) {
    RunFiles files("t");
    files.carriedInput(prj);
    return refusal(outputs, files);
  };
  EXPECT_EQ(with([&](RunFiles& f) { f.output(dir / "dem.asc", {prj}); }), "");
  EXPECT_EQ(with([&](RunFiles& f) { f.output(prj, {}, true); }), "");
  EXPECT_EQ(with([&](RunFiles& f) { f.output(prj); }),
            "t: the output '" + prj + "' would replace the input '" + prj + "'");
  // Read as a whole input as well, it is one.
  RunFiles both("t");
  both.carriedInput(prj).input(dir / "./dem.prj");
  EXPECT_NE(refusal([&](RunFiles& f) { f.output(dir / "dem.asc", {prj}); }, both), "");
}

TEST(RunFiles, TwoOutputsThatAreOneFileAreRefused) {
  const TempDir dir;
  writeFile(dir / "atree.dat", "old\n");
  ASSERT_EQ(symlink("atree.dat", (dir / "acoord.dat").c_str()), 0);
  RunFiles files("t");
  EXPECT_EQ(refusal([&](RunFiles& f) { f.output(dir / "atree.dat").output(dir / "acoord.dat"); }, files),
            "t: the outputs '" + dir / "atree.dat" + "' and '" + dir / "acoord.dat" + "' are one file");
}

}  // namespace
