// matalloc: one column-major block behind the column pointers, and the
// out-of-memory stop.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "common/fatal.h"
#include "grid/grid.h"

namespace {

TEST(Matalloc, ColumnPointersIntoOneBlock) {
  struct Case {
    int datatype;
    size_t element;
  } cases[] = {{GRID_SHORT, 2}, {GRID_INT, 4}, {GRID_FLOAT, 4}};
  for (const Case& c : cases) {
    void** m = matalloc(5, 3, c.datatype);
    const char* block = static_cast<const char*>(m[0]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<const char*>(m[i]), block + i * 3 * c.element);
    // Every cell can be written (the sanitizer builds check the bounds).
    for (int i = 0; i < 5; ++i)
      for (int r = 0; r < 3; ++r) static_cast<char*>(m[i])[r * c.element + c.element - 1] = 1;
    ct::freeMatrix(m);
  }
}

TEST(Matalloc, SizesThatCannotBeAllocatedStopTheProgram) {
  struct Case {
    int nx, ny;
    const char* message;
    int status;
  } cases[] = {
      {INT_MAX, INT_MAX, "\nError: Cannot allocate memory for matrix of dimension\n       nx = 2147483647, ny = 2147483647\n", 3},
      {4, -1, "\nError: Cannot allocate memory for matrix of dimension\n       nx = 4, ny = -1\n", 3},
      {-2, 3, "\nError: Cannot allocate memory for matrix navigation pointers\n       nx = -2, ny = 3\n", 2},
  };
  for (const Case& c : cases) {
    try {
      matalloc(c.nx, c.ny, GRID_FLOAT);
      ADD_FAILURE() << "no stop for " << c.nx << " x " << c.ny;
    } catch (const ct::Fatal& stop) {
      // main prints the message with one more line end.
      EXPECT_STREQ(stop.what(), c.message);
      EXPECT_EQ(stop.status(), c.status);
    }
  }
}

}  // namespace
