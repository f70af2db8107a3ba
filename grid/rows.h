// What the raster paths of gridread and gridwrite share: how they name the
// rows of a failed call in their messages, and how they turn a band of rows
// into the matrix's columns and back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/parallel.h"

namespace ct {

inline std::string rowsNamed(int first, int count) {
  if (count == 1) return "row " + std::to_string(first);
  return "rows " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// Covers a band of count rows and ncols columns once, in calls
// fn(from, to, top, bottom) for columns from to to - 1 (a group of at most
// kBandGroup) and rows top to bottom - 1 of the band. A call walks its rows
// and, in each, its columns: the group's cells of a row lie side by side
// and each of its columns is walked front to back, which keeps turning the
// band on its side several times faster than a column at a time. Tasks
// side by side take pieces of columns.
inline constexpr int kBandGroup = 8;

template <class Fn>
void overBand(int ncols, int count, Fn fn) {
  constexpr size_t kPieceColumns = 256;
  constexpr int kChunkRows = 256;
  const size_t pieces = (static_cast<size_t>(ncols) + kPieceColumns - 1) / kPieceColumns;
  ct::onThreads(count > 1 ? ct::threadCount() : 1, pieces, [&](size_t piece) {
    const int from = static_cast<int>(piece * kPieceColumns);
    const int end = static_cast<int>(std::min<size_t>(static_cast<size_t>(ncols), (piece + 1) * kPieceColumns));
    for (int top = 0; top < count; top += kChunkRows) {
      const int bottom = std::min(count, top + kChunkRows);
      for (int c = from; c < end; c += kBandGroup) fn(c, std::min(end, c + kBandGroup), top, bottom);
    }
  });
}

}  // namespace ct
