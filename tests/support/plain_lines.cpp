/*
 * Reads from the file's current position through one reused buffer; results other than 0 and -1 go
 * uncounted.
 */
#include "tests/support/plain_lines.h"

#include "grid/grid.h"

namespace ct::test {

int64_t plainCountLines(std::FILE* file) {
  char buf[GRID_NAME_BUFFER];
  int64_t n = 0;
  for (int r; (r = readline(file, buf)) != -1;)
    if (r == 0) ++n;
  return n;
}

}  // namespace ct::test
