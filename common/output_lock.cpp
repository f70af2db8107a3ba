#include "common/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fatal.h"

namespace ct {
namespace {

// As with the temporaries: the whole name stays within a name limit.
constexpr size_t kNameKept = 200;
constexpr int kTries = 100;

}  // namespace

OutputLock::OutputLock(const std::string& tool, const std::string& stem) {
  const size_t slash = stem.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : stem.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
  path_ = folder + "." + name.substr(0, kNameKept) + "." + tool + ".lock";
  for (int i = 0; i < kTries; ++i) {
    const SignalHold hold;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK)
        throw Fatal(tool + ": another run is writing the outputs of '" + stem + "' (it holds '" + path_ + "')");
      return;
    }
    // The run that held it may have removed the file between our open and
    // our lock: then the lock is on a name no other run sees, and is taken
    // again on the file now there.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      onSignal_.set(path_);
      return;
    }
    ::close(fd);
  }
}

OutputLock::~OutputLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that a run waiting on this file sees it
  // gone and takes the next one.
  unlink(path_.c_str());
  onSignal_.clear();
  ::close(fd_);
}

}  // namespace ct
