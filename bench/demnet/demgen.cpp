// demgen <ncols> <nrows> <file> [seed]: a generated DEM as an ASCII grid of
// 30 m cells, the input of the whole-process timing of demnet.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/demnet/terrain.h"
#include "grid/grid.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("Usage: demgen <ncols> <nrows> <file> [seed]\n");
    return 2;
  }
  const int ncols = std::atoi(argv[1]), nrows = std::atoi(argv[2]);
  if (ncols < 1 || nrows < 1) {
    std::printf("demgen: sizes must be positive\n");
    return 2;
  }
  std::vector<float> z = ct::bench::makeDem(ncols, nrows, argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1);
  std::vector<void*> cols(static_cast<size_t>(ncols));
  for (int c = 0; c < ncols; ++c) cols[static_cast<size_t>(c)] = z.data() + static_cast<size_t>(c) * nrows;
  double bndbox[4] = {500000, 4000000, 500000 + 30.0 * ncols, 4000000 + 30.0 * nrows};
  return gridwrite(argv[3], cols.data(), GRID_FLOAT, ncols, nrows, 30, 30, bndbox, 30, -9999, GRID_ASCII);
}
