// What the terrain steps share: the no-data value of their grids, the
// storage of grids every cell of which a step's threads write, and how a
// step spreads over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ct::terrain {

// The value written for cells without data in every output grid.
constexpr float kNoData = -1.0f;

// Every step takes grids of fewer than 2^32 cells.

// An allocator whose resize leaves plain cells unset, for grids whose every
// cell a step's threads write: no pass of one thread clears them first, and
// their pages are first touched where they are filled.
template <class T>
struct Unset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <class U>
  Unset(const Unset<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Cells = std::vector<T, Unset<T>>;

// How a step that walks the flow graph from many starts at once splits the
// grid: blocks of block columns, taken by threads threads; 0 threads means
// one on a small grid and the context's threads on a large one. The result
// never depends on it; tests force narrow blocks and many threads so that
// the blocks meet everywhere.
struct Spread {
  size_t threads = 0;
  int32_t block = 16;
};

}  // namespace ct::terrain
