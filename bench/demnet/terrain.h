// Generated DEMs for timing demnet: octaves of value noise over a regional
// tilt, so that the surface has valleys, ridges, pits and flats at every
// size. Column-major like the grid matrices (element c * nrows + r).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ct::bench {

inline float latticeValue(uint32_t x, uint32_t y, uint32_t octave, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ octave * 0xcb1ab31fu ^ seed * 0x165667b1u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// Heights in metres for cells of 30 m: relief of a few hundred metres, falling
// towards the south-east.
inline std::vector<float> makeDem(int ncols, int nrows, uint32_t seed = 1) {
  std::vector<float> z(static_cast<size_t>(ncols) * static_cast<size_t>(nrows));
  for (int c = 0; c < ncols; ++c)
    for (int r = 0; r < nrows; ++r) {
      double v = 0.02 * (ncols - c) + 0.02 * (nrows - r);
      double amplitude = 200;
      for (uint32_t o = 0, spacing = 512; spacing >= 2; ++o, spacing /= 2, amplitude *= 0.5) {
        const double fx = static_cast<double>(c) / spacing, fy = static_cast<double>(r) / spacing;
        const uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
        const double tx = fx - x0, ty = fy - y0;
        const double top = latticeValue(x0, y0, o, seed) * (1 - tx) + latticeValue(x0 + 1, y0, o, seed) * tx;
        const double bottom = latticeValue(x0, y0 + 1, o, seed) * (1 - tx) + latticeValue(x0 + 1, y0 + 1, o, seed) * tx;
        v += amplitude * (top * (1 - ty) + bottom * ty);
      }
      // Whole metres give the flats that real integer DEMs have.
      z[static_cast<size_t>(c) * static_cast<size_t>(nrows) + static_cast<size_t>(r)] =
          static_cast<float>(std::floor(v));
    }
  return z;
}

}  // namespace ct::bench
