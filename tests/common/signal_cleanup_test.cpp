// A run ended by SIGTERM, SIGINT or SIGHUP leaves no temporary of its own
// and ends by that signal; a name let go or a parent's ignored signal is left
// alone. Every case runs in a forked child, so that this process never sets
// the handlers itself.
#include "common/signal_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/atomic_file.h"
#include "common/output_lock.h"
#include "tests/support/support.h"

namespace {

using ct::AtomicFile;
using ct::RemoveOnSignal;
using ct::test::fileExists;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::temporariesIn;
using ct::test::writeFile;

// Runs body in a forked child with the three signals at their default
// action; its exit status, or 128 + the signal that ended it.
int inChild(const std::function<int()>& body, int ignored = 0) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    _exit(body());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

TEST(SignalCleanup, TemporariesGoAndTheStatusIsTheSignals) {
  for (const int sig : kSignals) {
    const TempDir dir;
    writeFile(dir / "out.dat", "earlier\n");
    const int status = inChild([&] {
      AtomicFile a, b;
      if (a.open(dir / "out.dat", AtomicFile::Mode::Replace) != 0) return 2;
      if (b.open(dir / "other.tif", AtomicFile::Mode::Replace, ".tif") != 0) return 2;
      std::fputs("half", a.get());
      std::fflush(a.get());
      // A name registered before its file exists, as a library's side file.
      const RemoveOnSignal side(b.writtenPath() + ".aux.xml");
      writeFile(b.writtenPath() + ".aux.xml", "<x/>");
      const ct::OutputLock lock("t", dir / "out");
      if (!lock.held()) return 3;
      raise(sig);
      return 4;
    });
    EXPECT_EQ(status, 128 + sig) << strsignal(sig);
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>()) << strsignal(sig);
    EXPECT_FALSE(fileExists(dir / ".out.t.lock")) << strsignal(sig);
    EXPECT_FALSE(fileExists(dir / "other.tif")) << strsignal(sig);
    EXPECT_EQ(readFile(dir / "out.dat"), "earlier\n") << strsignal(sig);
  }
}

TEST(SignalCleanup, NameLetGoStays) {
  const TempDir dir;
  const int status = inChild([&] {
    AtomicFile a;
    if (a.open(dir / "out.dat", AtomicFile::Mode::Replace) != 0 || a.commit() != 0) return 2;
    RemoveOnSignal kept(dir / "kept");
    writeFile(dir / "kept", "x");
    kept.clear();
    // Moved: the name is held once, by the new owner.
    RemoveOnSignal first(dir / "gone");
    writeFile(dir / "gone", "x");
    RemoveOnSignal second = std::move(first);
    raise(SIGTERM);
    return 4;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(fileExists(dir / "out.dat"));
  EXPECT_TRUE(fileExists(dir / "kept"));
  EXPECT_FALSE(fileExists(dir / "gone"));
}

// nohup's SIGHUP stays ignored: the run goes on and tidies up as usual.
TEST(SignalCleanup, SignalTheParentIgnoredStaysIgnored) {
  const TempDir dir;
  const int status = inChild(
      [&] {
        AtomicFile a;
        if (a.open(dir / "out.dat", AtomicFile::Mode::Replace) != 0) return 2;
        raise(SIGHUP);
        std::fputs("whole\n", a.get());
        return a.commit() == 0 ? 0 : 3;
      },
      SIGHUP);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(dir / "out.dat"), "whole\n");
  EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>());
}

// A child forked after the names were registered does not remove them.
TEST(SignalCleanup, ForkedChildLeavesItsParentsNames) {
  const TempDir dir;
  const int status = inChild([&] {
    const RemoveOnSignal name(dir / "parent's");
    writeFile(dir / "parent's", "x");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      raise(SIGTERM);
      _exit(4);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM && fileExists(dir / "parent's") ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
