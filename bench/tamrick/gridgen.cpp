// tamrick_gridgen <prefix> [size]: writes <prefix>ad8.asc and <prefix>sd8.asc,
// generated grids of size x size cells (default 4000), for whole-process runs
// such as: tamrick <prefix>.asc -m 2
#include <cstdio>
#include <cstdlib>

#include "bench/tamrick/terrain.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tamrick_gridgen <prefix> [size]\n");
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 4000;
  if (n < 1) {
    std::fprintf(stderr, "tamrick_gridgen: size must be at least 1\n");
    return 2;
  }
  ct::bench::writeD8Grids(argv[1], ct::bench::makeTerrain(n, n));
  return 0;
}
