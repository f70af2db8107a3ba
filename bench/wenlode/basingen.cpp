// wenlode_basingen <prefix> [size] [junctions]: writes <prefix>p.asc,
// <prefix>tree.dat and <prefix>coord.dat, a generated basin of size x size
// cells (default 4000) with that many junctions on its stem (default 2000),
// for whole-process runs of: wenlode <prefix>.asc 1
#include <cstdio>
#include <cstdlib>

#include "bench/wenlode/basin.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wenlode_basingen <prefix> [size] [junctions]\n");
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int depth = argc > 3 ? std::atoi(argv[3]) : 2000;
  if (n < 8 || depth < 0 || depth + 1 > n - 4) {
    std::fprintf(stderr, "wenlode_basingen: size at least 8, junctions from 0 to size - 5\n");
    return 2;
  }
  if (!ct::bench::writeBasin(argv[1], ct::bench::makeBasin(n, depth))) {
    std::fprintf(stderr, "wenlode_basingen: cannot write the files of %s\n", argv[1]);
    return 1;
  }
  return 0;
}
