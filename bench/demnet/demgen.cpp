// demgen <ncols> <nrows> <file> [seed]: a generated DEM as an ASCII grid of
// 30 m cells, the input of the whole-process timing of demnet.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "bench/demnet/terrain.h"
#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"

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
  ct::GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.dx = g.dy = 30;
  g.cellsize = 30;
  g.nodata = -9999;
  const double bndbox[4] = {500000, 4000000, 500000 + 30.0 * ncols, 4000000 + 30.0 * nrows};
  std::copy(bndbox, bndbox + 4, g.bndbox);
  try {
    ct::writeGrid(argv[3], g, std::span<const float>(z), ct::systemGridIO());
  } catch (const ct::Fatal& stop) {
    std::printf("%s\n", stop.what());
    return stop.status();
  }
  return 0;
}
