// Buffered output file: everything is written front to back through one
// buffer into a temporary, which close() moves over the target; a run that
// stops before close() leaves the earlier file as it was.
#pragma once

#include <string>
#include <string_view>

#include "common/atomic_file.h"

namespace ct {

class OutputFile {
 public:
  enum class Mode { Replace, CreateNew };

  // Throws Fatal naming the file when it cannot be created (or, with
  // CreateNew, when it already exists).
  OutputFile(const std::string& path, Mode mode = Mode::Replace, const char* what = "output file");
  // Without close(), nothing reaches the target.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view text);
  // Appends a line end.
  void line(std::string_view text);
  // Flushes, closes and puts the file in place; reports a failed write (or,
  // with CreateNew, a file of that name made meanwhile) with a Fatal naming it.
  void close();
  const std::string& path() const { return path_; }

 private:
  void flushBuffer();
  std::string path_;
  Mode mode_;
  AtomicFile file_;
  bool open_ = false;
  std::string buffer_;
};

}  // namespace ct
