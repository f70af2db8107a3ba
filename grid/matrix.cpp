// matalloc: one contiguous column-major block plus one pointer per column.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fatal.h"
#include "grid/grid.h"

namespace {

[[noreturn]] void outOfMemory(const char* what, int nx, int ny, int status) {
  char sizes[96];
  std::snprintf(sizes, sizeof sizes, "\n       nx = %d, ny = %d\n", nx, ny);
  // The caller's main prints the message with one more line end.
  throw ct::Fatal(std::string(what) + sizes, status);
}

}  // namespace

extern "C" void** matalloc(int nx, int ny, int datatype) {
  const size_t element = datatype == GRID_SHORT ? 2 : 4;
  // Negative sizes cannot be allocated; zero sizes still get a real block so
  // that a null result always means memory ran out.
  if (nx < 0) outOfMemory("\nError: Cannot allocate memory for matrix navigation pointers", nx, ny, 2);
  void** pointers = static_cast<void**>(std::malloc(sizeof(void*) * (nx > 0 ? static_cast<size_t>(nx) : 1)));
  if (!pointers) outOfMemory("\nError: Cannot allocate memory for matrix navigation pointers", nx, ny, 2);

  const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(ny < 0 ? 0 : ny);
  const bool tooBig = ny < 0 || (nx > 0 && ny > 0 && cells / static_cast<size_t>(nx) != static_cast<size_t>(ny)) ||
                      cells > static_cast<size_t>(PTRDIFF_MAX) / element;
  char* block = tooBig ? nullptr : static_cast<char*>(std::malloc(cells > 0 ? cells * element : 1));
  if (!block) {
    std::free(pointers);
    outOfMemory("\nError: Cannot allocate memory for matrix of dimension", nx, ny, 3);
  }
  for (int i = 0; i < nx; ++i) pointers[i] = block + static_cast<size_t>(i) * static_cast<size_t>(ny) * element;
  // With no columns the block is still reachable for freeing.
  if (nx == 0) pointers[0] = block;
  return pointers;
}

namespace ct {

void freeMatrix(void** matrix) {
  if (!matrix) return;
  std::free(matrix[0]);
  std::free(matrix);
}

}  // namespace ct
