// Prints what the programs' raster layer gives on GridIOSetup: 0 when the
// plug-in beside the program (or in ../lib) was loaded, -1 otherwise.
#include <cstdio>

#include "platform/gridio/gridio.h"

int main() {
  std::printf("%d\n", ct::systemGridIO().GridIOSetup());
  return 0;
}
