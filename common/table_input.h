// Text tables as the programs take them (network files, slope-area tables,
// coordinate system files): read only from a regular file or a pipe, and
// through a buffer of fixed size, so that a device such as /dev/zero or a
// file of one endless line cannot make a run grow without bound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ct {

// Why the open file fd cannot hold a table ("a directory", "a character
// device, not a regular file or pipe", ...), or an empty string for a
// regular file or a pipe.
std::string notATable(int fd);

struct TableFileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using TableFile = std::unique_ptr<std::FILE, TableFileCloser>;

// Opens path for reading a table; null, with the reason in why (the system's,
// or notATable's), when it cannot be one.
TableFile openTable(const std::string& path, std::string& why);

// The lines of a file, each without its line end, read in blocks into a
// buffer that never grows past maxLine bytes.
class BoundedLines {
 public:
  BoundedLines(std::FILE* file, size_t maxLine);
  // False at the end of the file or on a read error (error() is its errno).
  // A line longer than maxLine comes back cut to maxLine bytes with cut()
  // set; reading it on is up to no caller, so next() then ends.
  bool next(std::string_view& line);
  bool cut() const { return cut_; }
  int error() const { return error_; }
  // The line last returned, counted from 1.
  int64_t number() const { return number_; }

 private:
  std::FILE* file_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  int64_t number_ = 0;
  bool eof_ = false, cut_ = false;
  int error_ = 0;
};

}  // namespace ct
