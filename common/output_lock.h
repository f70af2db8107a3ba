// One run at a time on a set of outputs: an exclusive flock on a lock file
// beside them, so that two runs on one prefix cannot leave the files of one
// beside the files of the other. A second run refuses at once instead of
// waiting: two runs aimed at one prefix are a mistake more often than a
// queue, and a wait behind a long run would look like a hang.
#pragma once

#include <string>

#include "common/signal_cleanup.h"

namespace ct {

class OutputLock {
 public:
  // stem: the start the outputs' names share ("out/jb" for out/jbtree.dat,
  // out/jbp.asc, ...); the lock file is ".<name>.<tool>.lock" in its folder
  // (out/.jb.demnet.lock), so that different tools on one prefix, whose
  // outputs differ, do not stop each other. Throws a Fatal of one line, starting with tool, when
  // another run holds it. A lock file that cannot be made (a folder that
  // may not be written) leaves the run unlocked: its writers then say what
  // stops them.
  OutputLock(const std::string& tool, const std::string& stem);
  // Removes the lock file, then lets the lock go.
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // The lock file's name, whether or not it could be held.
  const std::string& path() const { return path_; }
  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  RemoveOnSignal onSignal_;
};

}  // namespace ct
