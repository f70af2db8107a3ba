// Generated slope and area grids for the tamrick benchmarks: D8-like areas
// (whole cell counts, about half of them 1, so most areas are tied), slopes
// falling with area, no-data on the border and in scattered cells.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ct::bench {

struct Terrain {
  int ncols = 0, nrows = 0;
  std::vector<float> area, slope;  // column-major, row index fastest
};

inline Terrain makeTerrain(int ncols, int nrows, unsigned seed = 42) {
  Terrain t;
  t.ncols = ncols;
  t.nrows = nrows;
  const size_t cells = size_t(ncols) * size_t(nrows);
  t.area.resize(cells);
  t.slope.resize(cells);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(1e-9, 1.0);
  std::lognormal_distribution<double> noise(0.0, 0.4);
  for (int c = 0; c < ncols; ++c)
    for (int r = 0; r < nrows; ++r) {
      const size_t i = size_t(c) * nrows + r;
      const bool edge = c == 0 || r == 0 || c == ncols - 1 || r == nrows - 1;
      if (edge || u(rng) < 0.01) {
        t.area[i] = -1.0f;
        t.slope[i] = -1.0f;
        continue;
      }
      // P(area >= k) is about 1/k, capped at the grid's cell count.
      const double a = std::min(std::floor(1.0 / u(rng)), double(cells));
      t.area[i] = static_cast<float>(a);
      t.slope[i] = static_cast<float>(0.3 * std::pow(a, -0.3) * noise(rng));
    }
  return t;
}

// Writes one grid as an ASCII grid file, row 0 (north) first.
inline void writeAsciiGrid(const std::string& path, const Terrain& t, const std::vector<float>& values,
                           double cellsize) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fprintf(f, "ncols %d\nnrows %d\nxllcorner 500000\nyllcorner 4000000\ncellsize %g\nNODATA_value -1\n",
               t.ncols, t.nrows, cellsize);
  std::string line;
  char buf[32];
  for (int r = 0; r < t.nrows; ++r) {
    line.clear();
    for (int c = 0; c < t.ncols; ++c) {
      auto res = std::to_chars(buf, buf + sizeof buf, values[size_t(c) * t.nrows + r]);
      if (c) line += ' ';
      line.append(buf, res.ptr);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// prefix + "ad8.asc" and prefix + "sd8.asc", the names tamrick -m 2 reads for
// the prefix "<prefix>.asc".
inline void writeD8Grids(const std::string& prefix, const Terrain& t, double cellsize = 30.0) {
  writeAsciiGrid(prefix + "ad8.asc", t, t.area, cellsize);
  writeAsciiGrid(prefix + "sd8.asc", t, t.slope, cellsize);
}

}  // namespace ct::bench
