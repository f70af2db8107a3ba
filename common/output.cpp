/*
 * Collects output text in memory and passes it in large pieces to the stream of an AtomicFile. The
 * constructor opens the temporary, write and line fill it, and close has to be called to put the
 * result in place. Write errors are not reported as they happen but when close commits.
 */
#include "common/output.h"

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace ct {
namespace {
constexpr size_t kBufferSize = 1 << 16;

Fatal existsAlready(const std::string& path) {
  return Fatal("Output file '" + path + "' already exists and will not be replaced");
}
}  // namespace

// path_ keeps the name as the caller gave it, for the messages.
OutputFile::OutputFile(const std::string& path, Mode mode, const char* what) : path_(path), mode_(mode) {
  // A new file is checked for at creation and again when it is put in place,
  // since another run may make one meanwhile.
  const int err = file_.open(path, mode == Mode::CreateNew ? AtomicFile::Mode::CreateNew : AtomicFile::Mode::Replace);
  if (err) {
    if (mode == Mode::CreateNew && err == EEXIST) throw existsAlready(path);
    throw Fatal("Cannot create " + std::string(what) + " '" + path + "': " + std::strerror(err));
  }
  open_ = true;
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() = default;

void OutputFile::flushBuffer() {
  if (!buffer_.empty()) {
    // A short write sets the stream's error indicator, which the commit checks in closeStream.
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get());
    buffer_.clear();
  }
}

void OutputFile::write(std::string_view text) {
  // The buffer is emptied before a larger text goes straight to the stream, which keeps the order.
  // With 65000 characters held, a text of 1000 causes a flush and is then buffered.
  if (buffer_.size() + text.size() > kBufferSize) {
    flushBuffer();
    if (text.size() > kBufferSize) {
      std::fwrite(text.data(), 1, text.size(), file_.get());
      return;
    }
  }
  buffer_.append(text);
}

void OutputFile::line(std::string_view text) {
  write(text);
  write("\n");
}

void OutputFile::close() {
  if (!open_) return;
  // Cleared first, so that a second call does nothing, even after the first one threw.
  open_ = false;
  flushBuffer();
  const int err = file_.commit();
  if (mode_ == Mode::CreateNew && err == EEXIST) throw existsAlready(path_);
  if (err) throw Fatal("Error writing output file '" + path_ + "'");
}

}  // namespace ct
