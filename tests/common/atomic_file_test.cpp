// Outputs appear whole or not at all: a replaced file changes only on a
// successful close, a stopped writer (a fatal stop, SIGKILL, a full disk)
// leaves the earlier file byte for byte, and two writers of one name leave
// exactly one of their outputs.
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/output.h"
#include "grid/grid.h"
#include "tests/support/support.h"

namespace {

using ct::AtomicFile;
using ct::OutputFile;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::temporariesIn;
using ct::test::writeFile;

// The sequence depends only on n and seed, so a test can keep the string and compare it with the
// file later. The bytes may include NULs and newlines, so a change anywhere in the content shows
// up.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Compared without printing megabytes on a mismatch.
testing::AssertionResult sameBytes(const std::string& path, const std::string& want) {
  const std::string got = readFile(path);
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path << " holds " << got.size() << " bytes, not the " << want.size()
                                     << " expected";
}

// Hidden names are listed too, so leftover temporaries count. The order is whatever the directory
// gives, so callers compare only sizes or one-element lists.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Runs body in a forked child; its exit status, or 128 + the signal.
int inChild(const std::function<int()>& body) {
  // Empties the stdio buffers before the fork, or the child would inherit pending output that
  // could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      // An exception that escapes the body becomes 98, well apart from the small statuses the
      // writers return.
      rc = 98;
    }
    // Leaves without running exit handlers or the destructors of the frames above, so the child
    // neither goes on with the remaining tests nor tears down objects that the parent still uses.
    _exit(rc);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by SIGKILL, signal 9, gives 137, for example.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Whatever way a writer ends, the target holds either the earlier bytes or
// the whole new ones, and no temporary stays.
TEST(AtomicFile, TargetChangesOnlyOnCommit) {
  // In each case, earlier tells whether the target exists beforehand, and commit whether the
  // writer ends with commit() or is simply destroyed.
  const struct {
    const char* label;
    bool earlier;
    bool commit;
  } cases[] = {{"replace", true, true}, {"create", false, true}, {"discard", true, false}, {"discard new", false, false}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string target = dir / "out.dat";
    if (c.earlier) writeFile(target, "earlier\n");
    {
      // The inner scope destroys the writer before the final checks, so the discard cases test
      // what the destructor does with an uncommitted temporary.
      AtomicFile f;
      ASSERT_EQ(f.open(target, AtomicFile::Mode::Replace), 0) << c.label;
      std::fputs("new\n", f.get());
      // Until the commit the target is untouched and the bytes go elsewhere.
      ASSERT_EQ(temporariesIn(dir.path()).size(), 1u) << c.label;
      // When there was no earlier file, the name must not even appear before the commit.
      EXPECT_EQ(fileExists(target), c.earlier) << c.label;
      if (c.commit) {
        EXPECT_EQ(f.commit(), 0) << c.label;
      }
    }
    if (c.commit) {
      EXPECT_EQ(readFile(target), "new\n") << c.label;
    } else if (c.earlier) {
      EXPECT_EQ(readFile(target), "earlier\n") << c.label;
    } else {
      EXPECT_FALSE(fileExists(target)) << c.label;
    }
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << c.label;
  }
}

TEST(AtomicFile, TemporaryIsNamedAfterTheTargetInItsFolder) {
  TempDir dir;
  AtomicFile f;
  ASSERT_EQ(f.open(dir / "demst.dat", AtomicFile::Mode::Replace), 0);
  const std::vector<std::string> names = entries(dir.path());
  ASSERT_EQ(names.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(names[0].rfind(".demst.dat.tmp-", 0), 0u) << names[0];
  // The prefix has 15 characters and the suffix 6, so the whole name has 21. Only the length of
  // the suffix is checked, as its characters vary.
  EXPECT_EQ(names[0].size(), std::string(".demst.dat.tmp-XXXXXX").size()) << names[0];
  EXPECT_EQ(f.writtenPath(), dir / names[0]);
}

TEST(AtomicFile, NameAtTheLengthLimitStillGetsATemporary) {
  TempDir dir;
  // 255 bytes is the usual limit for one name. The pattern checked in the test above adds 12
  // characters, which would make 267, so the temporary for such a target can't carry the full
  // name.
  const std::string target = dir / std::string(255, 'n');
  AtomicFile f;
  ASSERT_EQ(f.open(target, AtomicFile::Mode::Replace), 0);
  std::fputs("x", f.get());
  ASSERT_EQ(f.commit(), 0);
  EXPECT_EQ(readFile(target), "x");
}

TEST(AtomicFile, TemporaryFilledByNameIsCommitted) {
  // As a library that opens files by name itself does it.
  TempDir dir;
  const std::string target = dir / "out.tif";
  writeFile(target, "earlier");
  AtomicFile f;
  ASSERT_EQ(f.open(target, AtomicFile::Mode::Replace), 0);
  // Gives up the stream but keeps the temporary pending, so that it can be filled through its path
  // and still be committed.
  ASSERT_EQ(f.closeStream(), 0);
  writeFile(f.writtenPath(), "written by name");
  EXPECT_EQ(readFile(target), "earlier");
  ASSERT_EQ(f.commit(), 0);
  EXPECT_EQ(readFile(target), "written by name");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
  // The first commit ended the write, so a second one has nothing to commit and reports EBADF.
  EXPECT_EQ(f.commit(), EBADF);
}

TEST(AtomicFile, ModeIsThatOfAPlainFopen) {
  TempDir dir;
  // A new file: 0666 under the umask.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    // The mask belongs to the whole process. It stays in force across both open and commit,
    // whichever of them sets the mode, and is put back before the result is examined.
    const mode_t old = umask(mask);
    const std::string target = dir / ("new" + std::to_string(mask));
    AtomicFile f;
    ASSERT_EQ(f.open(target, AtomicFile::Mode::Replace), 0);
    ASSERT_EQ(f.commit(), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Mask 022 gives 0644 and mask 077 gives 0600. A temporary made private with 0600 and renamed
    // as it is would pass the second case but fail the first.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
  }
  // A replaced file keeps its own.
  const std::string kept = dir / "kept";
  writeFile(kept, "earlier");
  // chmod ignores the umask, so the mode is exactly 0640, which neither mask above would produce
  // for a new file.
  chmod(kept.c_str(), 0640);
  AtomicFile f;
  ASSERT_EQ(f.open(kept, AtomicFile::Mode::Replace), 0);
  ASSERT_EQ(f.commit(), 0);
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, SymbolicLinkStaysAndItsFileIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  writeFile(dir / "real/out.dat", "earlier");
  // The link text is relative and is resolved from the folder of the link, so it leads to
  // real/out.dat.
  std::filesystem::create_symlink("real/out.dat", dir / "link.dat");
  AtomicFile f;
  ASSERT_EQ(f.open(dir / "link.dat", AtomicFile::Mode::Replace), 0);
  std::fputs("new", f.get());
  ASSERT_EQ(f.commit(), 0);
  // A rename onto the link's own name would turn it into a plain file. is_symlink looks at the
  // link itself and not at what it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dat"));
  EXPECT_EQ(readFile(dir / "real/out.dat"), "new");
  EXPECT_TRUE(temporariesIn(dir / "real").empty());
}

TEST(AtomicFile, DeviceIsWrittenInPlace) {
  AtomicFile f;
  ASSERT_EQ(f.open("/dev/null", AtomicFile::Mode::Replace), 0);
  std::fputs("gone", f.get());
  EXPECT_EQ(f.commit(), 0);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Still a character device: renaming a temporary over the name would have left a regular file
  // there.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(AtomicFile, FileThatMayNotBeWrittenIsRefusedAtOpen) {
  TempDir dir;
  const std::string target = dir / "locked";
  writeFile(target, "earlier");
  chmod(target.c_str(), 0444);
  // Root passes the check despite mode 0444, so the refusal can't be provoked.
  if (access(target.c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: permissions do not bite";
  AtomicFile f;
  // A rename needs write permission only on the folder, so it could replace a read-only file. The
  // refusal therefore has to come from a check of the target itself.
  EXPECT_EQ(f.open(target, AtomicFile::Mode::Replace), EACCES);
  EXPECT_EQ(readFile(target), "earlier");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

// The three blocks share one target, which is removed between them so that each starts from a
// known state.
TEST(AtomicFile, CreateNewNeverReplaces) {
  TempDir dir;
  const std::string target = dir / "li.dat";
  {
    // Found at open.
    writeFile(target, "existing");
    AtomicFile f;
    EXPECT_EQ(f.open(target, AtomicFile::Mode::CreateNew), EEXIST);
    EXPECT_EQ(readFile(target), "existing");
  }
  std::filesystem::remove(target);
  {
    // Made by someone else between open and commit.
    AtomicFile f;
    ASSERT_EQ(f.open(target, AtomicFile::Mode::CreateNew), 0);
    std::fputs("mine", f.get());
    writeFile(target, "theirs");
    EXPECT_EQ(f.commit(), EEXIST);
    EXPECT_EQ(readFile(target), "theirs");
  }
  std::filesystem::remove(target);
  {
    AtomicFile f;
    ASSERT_EQ(f.open(target, AtomicFile::Mode::CreateNew), 0);
    std::fputs("mine", f.get());
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(readFile(target), "mine");
  }
  // Checks the whole folder after all three attempts: neither the refused open nor the failed
  // commit may leave a temporary.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"li.dat"});
}

TEST(OutputFile, ExistingNewFileStopsAtCreationAndAtClose) {
  TempDir dir;
  const std::string target = dir / "demli.dat";
  // Both stops must give this same text, whether the file is found at creation or only at close.
  const std::string message = "Output file '" + target + "' already exists and will not be replaced";
  writeFile(target, "existing");
  try {
    OutputFile out(target, OutputFile::Mode::CreateNew);
    ADD_FAILURE() << "no stop at creation";
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(stop.what(), message);
  }
  std::filesystem::remove(target);
  try {
    OutputFile out(target, OutputFile::Mode::CreateNew);
    out.line("mine");
    // The file appears after the constructor has accepted the name, so only close can detect it.
    writeFile(target, "theirs");
    out.close();
    ADD_FAILURE() << "no stop at close";
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(stop.what(), message);
  }
  EXPECT_EQ(readFile(target), "theirs");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(OutputFile, StopBeforeCloseLeavesTheEarlierFile) {
  TempDir dir;
  const std::string target = dir / "st.dat";
  const std::string earlier = randomBytes(100000, 1);
  writeFile(target, earlier);
  try {
    OutputFile out(target);
    // 10,000 rows of 54 characters make at least 540,000 bytes, over five times the earlier file,
    // so the stop comes after much more than a small buffer has been written.
    for (int i = 0; i < 10000; ++i) out.line("a row that is longer than the earlier file is in total");
    // Unwinding destroys the output without a close, and that must count as a discard.
    throw ct::Fatal("a bad record");
  } catch (const ct::Fatal&) {
  }
  EXPECT_TRUE(sameBytes(target, earlier));
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(OutputFile, KillInTheMiddleOfALargeWriteLeavesTheEarlierFile) {
  TempDir dir;
  const std::string target = dir / "sa.dat";
  const std::string earlier = randomBytes(1 << 20, 2);
  writeFile(target, earlier);
  // The child uses this pipe to tell the parent that its writes have returned, so the kill can't
  // come too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    OutputFile out(target);
    const std::string chunk(1 << 20, 'x');
    // 16 MiB in total, against 1 MiB in the earlier file.
    for (int i = 0; i < 16; ++i) out.write(chunk);
    // Well past the buffer and the size of the earlier file, then held.
    if (write(ready[1], "k", 1) != 1) _exit(97);
    // pause returns after a handled signal, hence the loop. The output stays open and unclosed
    // until the kill.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that dies early makes the read return
  // 0 instead of blocking forever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_TRUE(sameBytes(target, earlier));
  // Only a file under an obviously temporary name may be left beside it.
  const std::vector<std::string> left = temporariesIn(dir.path());
  // SIGKILL can't be caught, so the child gets no chance to clean up and one leftover is accepted.
  ASSERT_LE(left.size(), 1u);
  for (const std::string& name : left) EXPECT_EQ(name.rfind(".sa.dat.tmp-", 0), 0u) << name;
  EXPECT_EQ(entries(dir.path()).size(), 1 + left.size());
}

// Each writer is a child limited to a file size below what it writes, with
// SIGXFSZ ignored so that the write fails as on a full disk.
TEST(OutputFile, FullDiskLeavesTheEarlierFileAndFails) {
  // 262,144 bytes. The rows come to over 1,000,000 bytes, and the grid's 160,000 values need
  // 320,000 even at two characters each, so both writers hit the limit.
  constexpr rlim_t kLimit = 1 << 18;
  const struct {
    const char* label;
    std::function<int(const std::string&)> write;  // 0 when reported as written
    int status;                                    // the failure it reports
  } writers[] = {
      {"OutputFile",
       [](const std::string& target) {
         try {
           OutputFile out(target);
           const std::string row(1000, 'r');
           for (int i = 0; i < 1000; ++i) out.line(row);
           out.close();
           return 0;
         } catch (const ct::Fatal& stop) {
           // 1 stands for the expected message and 2 for any other stop, so a failure for a
           // different reason doesn't pass.
           return std::string(stop.what()) == "Error writing output file '" + target + "'" ? 1 : 2;
         }
       },
       1},
      {"ASCII grid",
       [](const std::string& target) {
         const int n = 400;
         std::vector<float> block(static_cast<size_t>(n) * n, 1.25f);
         std::vector<void*> columns(n);
         // Each entry points at 400 consecutive floats within the one block, which must outlive
         // the call.
         for (int c = 0; c < n; ++c) columns[c] = block.data() + static_cast<size_t>(c) * n;
         double box[4] = {0, 0, n, n};
         return gridwrite(target.c_str(), columns.data(), GRID_FLOAT, n, n, 1, 1, box, 1, -1, GRID_ASCII);
       },
       4},
  };
  for (const auto& w : writers) {
    TempDir dir;
    const std::string target = dir / "out";
    const std::string earlier = randomBytes(1000, 3);
    writeFile(target, earlier);
    // The limit is set in a child because an unprivileged process can't raise its hard limit
    // again, and the later tests need to write large files.
    const int status = inChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{kLimit, kLimit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 96;
      return w.write(target);
    });
    EXPECT_EQ(status, w.status) << w.label;
    EXPECT_TRUE(sameBytes(target, earlier)) << w.label;
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << w.label;
  }
}

TEST(OutputFile, ConcurrentWritersLeaveExactlyOneOutput) {
  // Two outputs of different lengths, each in many buffer-sized pieces.
  const std::string a = randomBytes(3 << 20, 4), b = randomBytes(2 << 20, 5);
  for (const OutputFile::Mode mode : {OutputFile::Mode::Replace, OutputFile::Mode::CreateNew}) {
    for (int round = 0; round < 10; ++round) {
      TempDir dir;
      const std::string target = dir / "out";
      // A starting gate: nothing is ever written to it, and the children wait for its end of file.
      int go[2];
      ASSERT_EQ(pipe(go), 0);
      std::vector<pid_t> pids;
      for (const std::string* text : {&a, &b}) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
          // A child that kept its own copy of the write end would hold the pipe open and wait
          // forever.
          close(go[1]);
          char c;
          if (read(go[0], &c, 1) != 0) _exit(97);  // both start when the pipe closes
          try {
            OutputFile out(target, mode);
            for (size_t at = 0; at < text->size(); at += 4096) out.write(text->substr(at, 4096));
            out.close();
            _exit(0);
          } catch (const ct::Fatal&) {
            _exit(1);
          }
        }
        pids.push_back(pid);
      }
      close(go[0]);
      // Closes the last write end once both children exist, which releases them together.
      close(go[1]);
      int succeeded = 0;
      for (const pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        // Only 0 for a completed close and 1 for a fatal stop are valid outcomes; 97 would mean
        // that the gate failed.
        ASSERT_LE(WEXITSTATUS(st), 1);
        succeeded += WEXITSTATUS(st) == 0;
      }
      EXPECT_TRUE(sameBytes(target, a) || sameBytes(target, b)) << "round " << round;
      // A new file is made by one of them only; a replaced one by both.
      EXPECT_EQ(succeeded, mode == OutputFile::Mode::CreateNew ? 1 : 2) << "round " << round;
      EXPECT_TRUE(temporariesIn(dir.path()).empty()) << "round " << round;
    }
  }
}

}  // namespace
