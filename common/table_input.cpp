/*
 * Opens text tables and hands out their lines through one buffer of fixed size. openTable() checks
 * the type through the descriptor it has opened, so the answer concerns the very file that is
 * read. BoundedLines scans from pos_ to end_ and refills when no line end is left there.
 */
#include "common/table_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ct {

std::string notATable(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const char* kind = S_ISCHR(st.st_mode) ? "a character device" : S_ISBLK(st.st_mode) ? "a block device"
                     : S_ISSOCK(st.st_mode)                      ? "a socket"
                                                                 : "a special file";
  return std::string(kind) + ", not a regular file or pipe";
}

TableFile openTable(const std::string& path, std::string& why) {
  TableFile f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    why = std::strerror(errno);
    return f;
  }
  why = notATable(fileno(f.get()));
  if (!why.empty()) f.reset();
  return f;
}

// One byte beyond maxLine leaves room for the line end: with maxLine 4, "abcd" and its line end
// just fit.
BoundedLines::BoundedLines(std::FILE* file, size_t maxLine) : file_(file), buf_(maxLine + 1) {}

// The view points into buf_, which a later call may move or overwrite, so a caller copies what it
// keeps.
bool BoundedLines::next(std::string_view& line) {
  if (cut_) return false;
  for (;;) {
    if (const char* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', end_ - pos_))) {
      const size_t len = static_cast<size_t>(nl - (buf_.data() + pos_));
      line = std::string_view(buf_.data() + pos_, len);
      pos_ += len + 1;
      ++number_;
      return true;
    }
    // A full buffer without a line end holds more than maxLine bytes of one line.
    if (end_ - pos_ == buf_.size()) {
      line = std::string_view(buf_.data() + pos_, buf_.size() - 1);
      ++number_;
      cut_ = true;
      return true;
    }
    if (eof_) {
      if (pos_ == end_) return false;
      line = std::string_view(buf_.data() + pos_, end_ - pos_);
      pos_ = end_;
      ++number_;
      return true;
    }
    // A full buffer has returned above, so there is room here and a read of 0 bytes means the end
    // or an error.
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    end_ += got;
    if (got == 0) {
      if (std::ferror(file_)) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
      eof_ = true;
    }
  }
}

}  // namespace ct
