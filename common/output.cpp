#include "common/output.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "common/fatal.h"

namespace ct {
namespace {
constexpr size_t kBufferSize = 1 << 16;
}

OutputFile::OutputFile(const std::string& path, Mode mode, const char* what) : path_(path) {
  // "x" makes the existence test and the creation one step.
  file_ = std::fopen(path.c_str(), mode == Mode::CreateNew ? "wbx" : "wb");
  if (!file_) {
    const int err = errno;
    if (mode == Mode::CreateNew && err == EEXIST)
      throw Fatal("Output file '" + path + "' already exists and will not be replaced");
    throw Fatal("Cannot create " + std::string(what) + " '" + path + "': " + std::strerror(err));
  }
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (file_) {
    flushBuffer();
    std::fclose(file_);
  }
}

void OutputFile::flushBuffer() {
  if (!buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }
}

void OutputFile::write(std::string_view text) {
  if (buffer_.size() + text.size() > kBufferSize) {
    flushBuffer();
    if (text.size() > kBufferSize) {
      std::fwrite(text.data(), 1, text.size(), file_);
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
  if (!file_) return;
  flushBuffer();
  const bool failed = std::ferror(file_) != 0;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed || closeFailed) throw Fatal("Error writing output file '" + path_ + "'");
}

int runMain(int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const Fatal& stop) {
    std::cout << stop.what() << std::endl;
    return stop.status();
  } catch (const std::bad_alloc&) {
    std::cout << "Error: out of memory" << std::endl;
    return 3;
  } catch (const std::exception& e) {
    std::cout << "Error: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace ct
