// A generated basin for wenlode's benchmarks: a main stem down the middle
// column of an n x n grid, every other cell draining sideways into it, and
// `depth` junctions along the stem, each with a side link from the west. With
// every link a reach the reach tree is `depth` junctions deep, and the
// repaint rule paints the land above each junction once per junction below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "network/network.h"

namespace ct::bench {

struct Basin {
  int32_t n = 0;
  double cellsize = 10;
  double west = 0, north = 0;  // the south edge is 0
  std::vector<int16_t> codes;  // column-major
  std::vector<LinkRecord> links;
  std::vector<PointRecord> points;
};

inline Basin makeBasin(int32_t n, int32_t depth) {
  Basin b;
  b.n = n;
  b.north = n * b.cellsize;
  const int32_t stem = n / 2;
  b.codes.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      b.codes[static_cast<size_t>(c) * static_cast<size_t>(n) + static_cast<size_t>(r)] =
          c < stem ? 1 : c > stem ? 5 : 7;

  const auto point = [&](int32_t c, int32_t r, float area) {
    b.points.push_back({static_cast<float>((c + 0.5) * b.cellsize), static_cast<float>(b.north - (r + 0.5) * b.cellsize),
                        0, 0, area});
    return static_cast<int32_t>(b.points.size()) - 1;
  };
  // Junction k (1 .. depth) on row junction(k); junction(0) is the outlet.
  const int32_t outlet = n - 2;
  const double spacing = static_cast<double>(n - 4) / (depth + 1);
  const auto junction = [&](int32_t k) { return k == 0 ? outlet : outlet - static_cast<int32_t>(k * spacing); };
  const float width = static_cast<float>(n - 2);
  // Main link k is link 2k (rows junction(k + 1) .. junction(k), the top one
  // from row 1), side link k is link 2k - 1; link 2k has upstream links
  // 2k + 2 and 2k + 1.
  b.links.resize(static_cast<size_t>(2 * depth + 1));
  for (int32_t k = 0; k <= depth; ++k) {
    const int32_t top = k == depth ? 1 : junction(k + 1);
    const int32_t start = point(stem, top, static_cast<float>(top) * width);
    for (int32_t r = top + 1; r <= junction(k); ++r) point(stem, r, static_cast<float>(r) * width);
    const int32_t end = static_cast<int32_t>(b.points.size()) - 1;
    b.links[static_cast<size_t>(2 * k)] = {0, start, end, k == 0 ? -1 : 2 * k - 2, k < depth ? 2 * k + 2 : -1,
                                           k < depth ? 2 * k + 1 : -1, 1};
    if (k > 0) {
      const int32_t r = junction(k);
      const int32_t s = point(stem - 2, r, 1);
      point(stem - 1, r, 2);
      const int32_t e = point(stem, r, 3);
      b.links[static_cast<size_t>(2 * k - 1)] = {0, s, e, 2 * k - 2, -1, -1, 1};
    }
  }
  return b;
}

// Writes <prefix>p.asc, <prefix>tree.dat and <prefix>coord.dat, for
// `wenlode <prefix>.asc 1`.
inline bool writeBasin(const std::string& prefix, const Basin& b) {
  std::FILE* f = std::fopen((prefix + "p.asc").c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize %g\nNODATA_value -9999\n", b.n, b.n,
               b.cellsize);
  std::string row;
  for (int32_t r = 0; r < b.n; ++r) {
    row.clear();
    for (int32_t c = 0; c < b.n; ++c) {
      row += static_cast<char>('0' + b.codes[static_cast<size_t>(c) * static_cast<size_t>(b.n) + static_cast<size_t>(r)]);
      row += ' ';
    }
    row += '\n';
    std::fputs(row.c_str(), f);
  }
  std::fclose(f);
  f = std::fopen((prefix + "tree.dat").c_str(), "w");
  if (!f) return false;
  for (const LinkRecord& l : b.links)
    std::fprintf(f, "%d %d %d %d %d %d %d\n", l.firstValue, l.startPoint, l.endPoint, l.downstreamLink,
                 l.upstreamLink1, l.upstreamLink2, l.order);
  std::fclose(f);
  f = std::fopen((prefix + "coord.dat").c_str(), "w");
  if (!f) return false;
  for (const PointRecord& p : b.points) std::fprintf(f, "%.9g %.9g 0 0 %.9g\n", p.x, p.y, p.area);
  return std::fclose(f) == 0;
}

}  // namespace ct::bench
