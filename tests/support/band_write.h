// A grid written whole by writeGrid and band by band by BandWriter, on the
// same raster layer: the two files must be the same bytes.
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
