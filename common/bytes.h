// Vectors of plain records as bytes and back: what the ranks of a
// message-passing run send each other, and what the tests pass in their
// place.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace ct {

template <class T>
void appendBytes(std::vector<std::byte>& out, std::span<const T> values) {
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t at = out.size();
  out.resize(at + values.size_bytes());
  if (!values.empty()) std::memcpy(out.data() + at, values.data(), values.size_bytes());
}

template <class T>
std::vector<std::byte> toBytes(std::span<const T> values) {
  std::vector<std::byte> out;
  appendBytes(out, values);
  return out;
}

// The records of bytes, which hold a whole number of them.
template <class T>
std::vector<T> fromBytes(std::span<const std::byte> bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

}  // namespace ct
