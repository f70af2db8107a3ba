#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace ct {
namespace {

// Enough of the target's name to tell whose temporary it is, while the whole
// temporary name stays within a file system's name limit.
constexpr size_t kNameKept = 200;
constexpr int kTries = 100;

std::string randomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine;
  thread_local pid_t seededFor = 0;
  // Reseeded in a forked child, which would otherwise repeat its parent's names.
  if (seededFor != getpid()) {
    seededFor = getpid();
    engine.seed((static_cast<uint64_t>(std::random_device{}()) << 32) ^ static_cast<uint64_t>(seededFor));
  }
  std::string s(6, ' ');
  for (char& c : s) c = kChars[engine() % (sizeof kChars - 1)];
  return s;
}

// A symbolic link is followed, as writing through fopen would, so that the
// link stays and the file it names is the one replaced.
std::string resolveLink(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::open(const std::string& target, Mode mode, const std::string& suffix) {
  discard();
  target_ = resolveLink(target);
  mode_ = mode;

  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && mode == Mode::CreateNew) return EEXIST;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced; it is written as it is.
    file_ = std::fopen(target_.c_str(), "wb");
    return file_ ? 0 : errno;
  }
  // A file that may not be written is not replaced behind its back.
  if (exists && access(target_.c_str(), W_OK) != 0) return errno;

  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  const std::string stem = folder + "." + name.substr(0, kNameKept) + ".tmp-";
  int fd = -1;
  {
    // A name is registered only once it is ours, and no signal falls between.
    const SignalHold hold;
    for (int i = 0; i < kTries && fd < 0; ++i) {
      temp_ = stem + randomSuffix() + suffix;
      // 0666 under the umask: the mode a plain fopen gives a new file.
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      const int err = errno;
      temp_.clear();
      return err;
    }
    tempOnSignal_.set(temp_);
  }
  // A replaced file keeps its permissions, as when it is rewritten in place
  // (without set-id bits, which a rewrite in place would drop too).
  if (exists) fchmod(fd, st.st_mode & 0777);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const int err = errno;
    ::close(fd);
    discard();
    return err;
  }
  return 0;
}

int AtomicFile::closeStream() {
  if (!file_) return 0;
  int err = 0;
  if (std::fflush(file_) != 0) err = errno;
  if (!err && std::ferror(file_)) err = EIO;
  // On the disk before the rename, so that a power loss leaves the old or
  // the new file under the name, never an empty one. It cost no measurable
  // time on a whole wenlode or tamrick run; the folder itself is not synced
  // (a lost rename leaves the earlier file, which is still whole).
  if (!err && !temp_.empty() && fsync(fileno(file_)) != 0) err = errno;
  if (std::fclose(file_) != 0 && !err) err = errno;
  file_ = nullptr;
  return err;
}

int AtomicFile::commit() {
  if (!file_ && temp_.empty()) return EBADF;
  const bool byName = !file_;
  int err = closeStream();
  // What another library wrote by name has to reach the disk before the
  // rename as well.
  if (!err && byName && !temp_.empty()) {
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) err = errno;
    if (fd >= 0) ::close(fd);
  }
  bool linked = false;
  if (!err && !temp_.empty()) {
    if (mode_ == Mode::Replace) {
      if (std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    } else if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      err = errno;
      // File systems without the flag still refuse to link over a name.
      if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        linked = link(temp_.c_str(), target_.c_str()) == 0;
        err = linked ? 0 : errno;
      }
    }
  }
  // A linked result has the temporary as its second name.
  if (err || linked) discard();
  temp_.clear();
  tempOnSignal_.clear();
  return err;
}

void AtomicFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  tempOnSignal_.clear();
}

}  // namespace ct
