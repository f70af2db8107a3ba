// Buffered output file: everything is written front to back through one
// buffer, and the file is closed (flushed) on the way out of the scope, so a
// stopped run leaves a truncated file, never a garbled one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ct {

class OutputFile {
 public:
  enum class Mode { Replace, CreateNew };

  // Throws Fatal naming the file when it cannot be created (or, with
  // CreateNew, when it already exists).
  OutputFile(const std::string& path, Mode mode = Mode::Replace, const char* what = "output file");
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view text);
  // Appends a line end.
  void line(std::string_view text);
  // Flushes and closes; reports a failed write with a Fatal naming the file.
  void close();
  const std::string& path() const { return path_; }

 private:
  void flushBuffer();
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
};

}  // namespace ct
