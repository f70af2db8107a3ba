// Which rank holds which tiles, and the halos they send each other: each
// tile's cells that lie in a neighbour's halo go to that neighbour's owner,
// as one byte buffer a rank, in an order both ends work out from the tiling
// alone. No message-passing here: the buffers travel by whatever carries
// them (platform/mpi's exchange, or a test's hands).
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "common/bytes.h"
#include "terrain/tiles.h"

namespace ct::terrain {

// Tiles dealt to ranks one by one in turn, or in runs of consecutive tiles
// (consecutive tiles are neighbours, so runs send fewer halos).
struct TileOwners {
  enum class Deal { RoundRobin, Runs };
  size_t tiles = 0;
  int ranks = 1;
  Deal deal = Deal::RoundRobin;
  int owner(size_t t) const {
    return deal == Deal::RoundRobin ? static_cast<int>(t % static_cast<size_t>(ranks))
                                    : static_cast<int>(t * static_cast<size_t>(ranks) / tiles);
  }
  std::vector<size_t> tilesOf(int rank) const {
    std::vector<size_t> out;
    for (size_t t = 0; t < tiles; ++t)
      if (owner(t) == rank) out.push_back(t);
    return out;
  }
};

// f(u) for the tiles around tile t, in increasing order.
template <class F>
void eachNeighbourTile(const Tiling& tiling, size_t t, F f) {
  const int64_t down = tiling.down(), across = tiling.across();
  const int64_t tc = static_cast<int64_t>(t) / down, tr = static_cast<int64_t>(t) % down;
  for (int64_t c = tc - 1; c <= tc + 1; ++c)
    for (int64_t r = tr - 1; r <= tr + 1; ++r)
      if ((c != tc || r != tr) && c >= 0 && c < across && r >= 0 && r < down) f(static_cast<size_t>(c * down + r));
}

// f(c, r) over the cells of tile from that lie in tile to's halo, in whole
// grid columns and rows, column-major.
template <class F>
void eachSharedCell(const TileBox& from, const TileBox& to, F f) {
  const int32_t c0 = std::max(from.col0, to.col0 - 1), c1 = std::min(from.col0 + from.ncols, to.col0 + to.ncols + 1);
  const int32_t r0 = std::max(from.row0, to.row0 - 1), r1 = std::min(from.row0 + from.nrows, to.row0 + to.nrows + 1);
  for (int32_t c = c0; c < c1; ++c)
    for (int32_t r = r0; r < r1; ++r) f(c, r);
}

// A rank's tiles, each over its halo layout (HaloIndex).
template <class T>
using HeldTiles = std::map<size_t, std::vector<T>>;

// What a rank holding held sends each rank (itself included) for the
// halos of their tiles.
template <class T>
std::vector<std::vector<std::byte>> haloSends(const Tiling& tiling, const TileOwners& owners,
                                              const HeldTiles<T>& held) {
  std::vector<std::vector<T>> out(static_cast<size_t>(owners.ranks));
  for (const auto& [t, cells] : held) {
    const HaloIndex at{tiling.box(t)};
    eachNeighbourTile(tiling, t, [&](size_t u) {
      std::vector<T>& to = out[static_cast<size_t>(owners.owner(u))];
      eachSharedCell(at.box, tiling.box(u),
                     [&](int32_t c, int32_t r) { to.push_back(cells[at.at(c - at.box.col0, r - at.box.row0)]); });
    });
  }
  std::vector<std::vector<std::byte>> bytes;
  for (const std::vector<T>& v : out) bytes.push_back(toBytes<T>(v));
  return bytes;
}

// The halos of rank me's tiles from what every rank sent it (fromEach[p]
// from rank p); halo cells beyond the grid are left as they are.
template <class T>
void haloReceive(const Tiling& tiling, const TileOwners& owners, int me,
                 const std::vector<std::vector<std::byte>>& fromEach, HeldTiles<T>& held) {
  for (int p = 0; p < owners.ranks; ++p) {
    const std::vector<T> values = fromBytes<T>(fromEach[static_cast<size_t>(p)]);
    size_t next = 0;
    for (const size_t t : owners.tilesOf(p))
      eachNeighbourTile(tiling, t, [&](size_t u) {
        if (owners.owner(u) != me) return;
        const HaloIndex at{tiling.box(u)};
        std::vector<T>& cells = held.at(u);
        eachSharedCell(tiling.box(t), at.box,
                       [&](int32_t c, int32_t r) { cells[at.at(c - at.box.col0, r - at.box.row0)] = values.at(next++); });
      });
  }
}

}  // namespace ct::terrain
