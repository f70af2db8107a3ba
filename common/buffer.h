// A byte buffer for block reads that is never cleared: only the bytes a read
// filled are looked at, so a large block costs nothing until it is filled.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace ct {

class ReadBuffer {
 public:
  explicit ReadBuffer(size_t size) : size_(size < 1 ? 1 : size), data_(std::make_unique_for_overwrite<char[]>(size_)) {}
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  char operator[](size_t i) const { return data_[i]; }
  // Twice the size, the first used bytes kept.
  void grow(size_t used) {
    auto bigger = std::make_unique_for_overwrite<char[]>(2 * size_);
    std::memcpy(bigger.get(), data_.get(), used);
    data_ = std::move(bigger);
    size_ *= 2;
  }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace ct
