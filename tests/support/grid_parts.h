// Grids in parts, as tiles on ranks hold them: written band by band by
// BandWriter against writeGrid of the whole grid, and read window by window.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "tests/support/support.h"

namespace ct::test {

// Random cells of type T: one in ten no-data, integers over a span that
// needs one, two or four bytes.
template <class T>
std::vector<T> randomCells(std::mt19937& rng, const GridGeometry& g) {
  std::vector<T> cells(g.cells());
  const int64_t spans[] = {200, 60000, 3000000000LL};
  const int64_t span = spans[std::uniform_int_distribution<int>(0, sizeof(T) == 2 ? 1 : 2)(rng)];
  for (T& v : cells) {
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
      v = static_cast<T>(g.nodata);
    } else if constexpr (std::is_floating_point_v<T>) {
      v = std::uniform_real_distribution<float>(-500, 5000)(rng);
    } else {
      const int64_t lo = std::max<int64_t>(std::numeric_limits<T>::min() + 2, -span / 2);
      const int64_t hi = std::min<int64_t>(std::numeric_limits<T>::max(), lo + span);
      v = static_cast<T>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
    }
  }
  return cells;
}

// The bands rank 0 would assemble from tiles: rows first .. first + count - 1,
// column-major.
template <class T>
std::vector<T> bandOf(const GridGeometry& g, const std::vector<T>& cells, int first, int count) {
  std::vector<T> band;
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = first; r < first + count; ++r) band.push_back(cells[g.index(c, r)]);
  return band;
}

template <class T>
void expectBandsWriteTheWholeGrid(GridIO& io, const GridGeometry& g, const std::vector<T>& cells,
                                  const std::string& whole, const std::string& banded) {
  writeGrid(whole, g, std::span<const T>(cells), io);
  std::pair<int32_t, int32_t> range{0, -1};
  if constexpr (!std::is_floating_point_v<T>) {
    // Combined from the bands, as the ranks' parts would be.
    range = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (int first = 0; first < g.nrows; ++first) {
      const std::vector<T> row = bandOf(g, cells, first, 1);
      const auto [lo, hi] = integerRange<T>(std::span<const T>(row), g.nodata);
      range = {std::min(range.first, lo), std::max(range.second, hi)};
    }
  }
  BandWriter<T> out(banded, g, io, range);
  for (int first = 0; first < g.nrows; first += out.bandRows()) {
    const int count = std::min(out.bandRows(), g.nrows - first);
    const std::vector<T> band = bandOf(g, cells, first, count);
    out.put(first, count, std::span<const T>(band));
  }
  out.close();
  EXPECT_EQ(readFile(banded), readFile(whole));
}

}  // namespace ct::test

namespace ct::test {

// Each random window of the grid at path, read by readWindow, against the
// whole grid read by readGrid: the same cells, and nodata beyond the edges.
inline void expectWindowsOfTheWholeGrid(GridIO& io, const std::string& path, std::mt19937& rng) {
  const Grid<float> all = readGrid<float>(path, io);
  const GridGeometry& g = all.geometry;
  for (int k = 0; k < 8; ++k) {
    GridWindow w;
    w.col0 = std::uniform_int_distribution<int>(-2, g.ncols)(rng);
    w.row0 = std::uniform_int_distribution<int>(-2, g.nrows)(rng);
    w.ncols = std::uniform_int_distribution<int>(1, g.ncols + 2)(rng);
    w.nrows = std::uniform_int_distribution<int>(1, g.nrows + 2)(rng);
    SCOPED_TRACE("window at " + std::to_string(w.col0) + ", " + std::to_string(w.row0) + " of " +
                 std::to_string(w.ncols) + " x " + std::to_string(w.nrows));
    GridGeometry whole;
    const Grid<float> part = readWindow(path, io, w, whole);
    ASSERT_EQ(whole.ncols, g.ncols);
    ASSERT_EQ(whole.nrows, g.nrows);
    ASSERT_EQ(part.geometry.ncols, w.ncols);
    ASSERT_EQ(part.geometry.nrows, w.nrows);
    EXPECT_EQ(part.geometry.bndbox[0], g.bndbox[0] + w.col0 * g.cellsize);
    EXPECT_EQ(part.geometry.bndbox[3], g.bndbox[3] - w.row0 * g.cellsize);
    for (int32_t c = 0; c < w.ncols; ++c)
      for (int32_t r = 0; r < w.nrows; ++r) {
        const int32_t gc = w.col0 + c, gr = w.row0 + r;
        const bool inside = gc >= 0 && gr >= 0 && gc < g.ncols && gr < g.nrows;
        const float want = inside ? all.data()[g.index(gc, gr)] : g.nodata;
        const float got = part.data()[part.geometry.index(c, r)];
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << c << " " << r << ": " << got << " " << want;
      }
  }
}

}  // namespace ct::test
