// Helpers of the fuzz harnesses: a scratch file per process for the readers
// that take a path, and a byte reader that decodes structured input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ct::fuzz {

// A file in memory-backed /dev/shm when there is one, unique to this process
// so that parallel fuzz jobs do not share it.
inline std::string scratchPath(const char* tag) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/ct-fuzz-" + std::to_string(getpid()) + "-" + tag;
}

inline void writeScratch(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// A command line from fuzz bytes: the arguments separated by NUL bytes.
inline std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

// Consumes the fuzz bytes front to back; past the end everything reads 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A number that is mostly a small index near [0, n), sometimes negative or
  // just past the end, sometimes any 32-bit value.
  int32_t index(int32_t n) {
    const uint8_t sel = u8();
    if (sel < 200) return n > 0 ? static_cast<int32_t>(u8() % static_cast<uint32_t>(n)) : 0;
    if (sel < 220) return -static_cast<int32_t>(u8() % 3);
    if (sel < 245) return n + static_cast<int32_t>(u8() % 3);
    return static_cast<int32_t>(u32());
  }
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(p_), left());
    p_ = end_;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace ct::fuzz
