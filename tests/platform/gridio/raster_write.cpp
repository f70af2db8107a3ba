// Writes a float grid as a GeoTIFF through gridwrite and the plug-in beside
// the program, for tests that stop, starve or race such a write:
//   raster_write <path> <cols> <rows> <seed>
// Cells are pseudo-random, so that the file stays large once compressed;
// the same arguments always give the same cells. Exits with gridwrite's
// status.
#include <cstdint>
#include <cstdlib>

#include "grid/grid.h"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  const int cols = std::atoi(argv[2]), rows = std::atoi(argv[3]);
  uint64_t state = std::strtoull(argv[4], nullptr, 10) * 2654435761u + 1;
  void** m = matalloc(cols, rows, GRID_FLOAT);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      static_cast<float*>(m[c])[r] = static_cast<float>(state >> 40) / 1024.0f;
    }
  double box[4] = {0, 0, cols * 10.0, rows * 10.0};
  return gridwrite(argv[1], m, GRID_FLOAT, cols, rows, 10, 10, box, 10, -9999, GRID_ARCVIEW);
}
