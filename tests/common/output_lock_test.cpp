// One run at a time on a set of outputs: a second lock on the same stem,
// under any spelling, is refused in one line; the lock file goes with the
// lock; other tools and other stems are not held up.
#include "common/output_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/fatal.h"
#include "tests/support/support.h"

namespace {

using ct::OutputLock;
using ct::test::fileExists;
using ct::test::TempDir;

// "" when the lock was taken (and let go at once), else the message.
std::string secondLock(const std::string& tool, const std::string& stem) {
  try {
    const OutputLock lock(tool, stem);
    EXPECT_TRUE(lock.held());
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(stop.status(), 1);
    return stop.what();
  }
  return "";
}

TEST(OutputLock, SecondRunOnTheSameOutputsIsRefused) {
  const TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  auto first = std::make_unique<OutputLock>("demnet", dir / "jb");
  ASSERT_TRUE(first->held());
  EXPECT_EQ(first->path(), dir / ".jb.demnet.lock");
  EXPECT_TRUE(fileExists(first->path()));
  const struct {
    const char* label;
    std::string tool, stem, message;
  } cases[] = {
      {"the same stem", "demnet", dir / "jb", "demnet: another run is writing the outputs of '" + dir / "jb" +
                                                  "' (it holds '" + dir / ".jb.demnet.lock" + "')"},
      {"another spelling", "demnet", dir / "sub/../jb",
       "demnet: another run is writing the outputs of '" + dir / "sub/../jb" + "' (it holds '" + dir / "sub/../.jb.demnet.lock" + "')"},
      {"another tool", "netstats", dir / "jb", ""},
      {"another stem", "demnet", dir / "jb2", ""},
      {"another folder", "demnet", dir / "sub/jb", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(secondLock(c.tool, c.stem), c.message) << c.label;
  first.reset();
  EXPECT_FALSE(fileExists(dir / ".jb.demnet.lock"));
  EXPECT_EQ(secondLock("demnet", dir / "jb"), "");
}

// A lock file left by a killed run holds nothing up.
TEST(OutputLock, LeftLockFileIsTakenOver) {
  const TempDir dir;
  ct::test::writeFile(dir / ".jb.demnet.lock", "");
  EXPECT_EQ(secondLock("demnet", dir / "jb"), "");
  EXPECT_FALSE(fileExists(dir / ".jb.demnet.lock"));
}

TEST(OutputLock, FolderThatMayNotBeWrittenLeavesTheRunUnlocked) {
  const TempDir dir;
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
  if (access((dir / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: permissions do not bite";
  const OutputLock lock("demnet", dir / "ro/jb");
  EXPECT_FALSE(lock.held());
  chmod((dir / "ro").c_str(), 0755);
}

}  // namespace
