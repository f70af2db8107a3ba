// The tiled level fill over MPI, run by mpirun on 1 to 4 ranks: each rank
// holds only its tiles' cells, gets their halos from the ranks around,
// floods them and sends rank 0 its spills; rank 0 solves and sends each
// rank its tiles' levels; the raised tiles, then their D8 directions and
// slopes, gathered on rank 0 must be the whole grid's, on seeded random
// DEMs (the seed is in the message), tiles from one cell up and both deals
// of tiles to ranks.
//   tiled_steps [--fail-on-rank R]   R throws midway: every rank ends
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "common/fatal.h"
#include "platform/mpi/ranks.h"
#include "tests/terrain/grids.h"
#include "terrain/fill.h"
#include "terrain/tile_halos.h"
#include "terrain/tiled_stencils.h"
#include "terrain/tiled_fill.h"

namespace {

using ct::mpi::Bytes;
using ct::terrain::TileOwners;
using ct::terrain::Tiling;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kSeeds = 60;

// The tiles' own cells gathered into the whole grid on rank 0 (empty
// elsewhere).
template <class T>
std::vector<T> gatherTiles(const ct::mpi::Ranks& ranks, const ct::GridGeometry& g, const Tiling& tiling,
                           const TileOwners& owners, const ct::terrain::HeldTiles<T>& held) {
  std::vector<T> mine;
  for (const auto& [t, cells] : held) {
    const ct::terrain::HaloIndex at{tiling.box(t)};
    for (int32_t c = 0; c < at.box.ncols; ++c)
      for (int32_t r = 0; r < at.box.nrows; ++r) mine.push_back(cells[at.at(c, r)]);
  }
  const std::vector<Bytes> parts = ranks.gather(ct::toBytes<T>(mine), 0);
  std::vector<T> whole;
  if (ranks.rank() != 0) return whole;
  whole.resize(g.cells());
  for (int p = 0; p < ranks.size(); ++p) {
    const std::vector<T> cells = ct::fromBytes<T>(parts[static_cast<size_t>(p)]);
    size_t k = 0;
    for (const size_t t : owners.tilesOf(p)) {
      const ct::terrain::TileBox box = tiling.box(t);
      for (int32_t c = 0; c < box.ncols; ++c)
        for (int32_t r = 0; r < box.nrows; ++r) whole[g.index(box.col0 + c, box.row0 + r)] = cells.at(k++);
    }
  }
  return whole;
}

template <class T>
void exchangeHalos(const ct::mpi::Ranks& ranks, const Tiling& tiling, const TileOwners& owners,
                   ct::terrain::HeldTiles<T>& held) {
  ct::terrain::haloReceive(tiling, owners, ranks.rank(), ranks.exchange(ct::terrain::haloSends(tiling, owners, held)),
                           held);
}

struct Steps {
  std::vector<float> filled;
  std::vector<int16_t> directions;
  std::vector<float> slopes;
};

// The fill of raw on tiling, then the D8 directions and slopes of the
// filled tiles, each rank working its own tiles; the whole grids on rank 0.
Steps stepsOnRanks(const ct::mpi::Ranks& ranks, const ct::GridGeometry& g, const std::vector<float>& raw,
                   const Tiling& tiling, const TileOwners& owners, bool fail) {
  const int me = ranks.rank();
  ct::terrain::HeldTiles<float> held;
  for (const size_t t : owners.tilesOf(me)) {
    const ct::terrain::HaloIndex at{tiling.box(t)};
    std::vector<float>& z = held[t];
    z.assign(at.cells(), kNaN);
    for (int32_t c = 0; c < at.box.ncols; ++c)
      for (int32_t r = 0; r < at.box.nrows; ++r) z[at.at(c, r)] = raw[g.index(at.box.col0 + c, at.box.row0 + r)];
  }
  exchangeHalos(ranks, tiling, owners, held);
  if (fail && !held.empty())
    throw ct::Fatal("Error: tile " + std::to_string(held.begin()->first) + " cannot be written on rank " +
                    std::to_string(me));

  std::map<size_t, ct::terrain::FloodedTile> kept;
  Bytes spills;
  for (auto& [t, z] : held) ct::appendBytes<ct::terrain::LabelSpill>(spills, ct::terrain::floodFillTile(tiling, t, z, kept[t]));
  const std::vector<Bytes> summaries = ranks.gather(spills, 0);

  std::vector<Bytes> parts;
  if (me == 0) {
    std::vector<ct::terrain::LabelSpill> all;
    for (const Bytes& b : summaries) {
      const auto some = ct::fromBytes<ct::terrain::LabelSpill>(b);
      all.insert(all.end(), some.begin(), some.end());
    }
    const ct::terrain::FillLevels levels = ct::terrain::solveFillLevels(all);
    parts.resize(static_cast<size_t>(ranks.size()));
    for (int p = 0; p < ranks.size(); ++p)
      for (const size_t t : owners.tilesOf(p))
        ct::appendBytes<float>(parts[static_cast<size_t>(p)], ct::terrain::tileFillLevels(levels, tiling, t));
  }
  const std::vector<float> levels = ct::fromBytes<float>(ranks.scatter(parts, 0));
  size_t next = 0;
  for (auto& [t, z] : held) {
    const size_t n = ct::terrain::tileBorderCells(tiling.box(t));
    ct::terrain::raiseFillTile(z, kept[t], std::span<const float>(levels).subspan(next, n));
    next += n;
  }

  // The directions need the raised halos, the slopes the directions'.
  exchangeHalos(ranks, tiling, owners, held);
  ct::terrain::HeldTiles<int16_t> p;
  ct::terrain::HeldTiles<float> s;
  for (const auto& [t, z] : held) {
    p[t].assign(z.size(), -1);
    ct::terrain::tileFlowDirections(g, tiling.box(t), z, p[t]);
  }
  exchangeHalos(ranks, tiling, owners, p);
  for (const auto& [t, z] : held) {
    s[t].assign(z.size(), 0);
    ct::terrain::tileSlopes(g, tiling.box(t), z, p[t], s[t]);
  }
  return Steps{gatherTiles(ranks, g, tiling, owners, held), gatherTiles(ranks, g, tiling, owners, p),
               gatherTiles(ranks, g, tiling, owners, s)};
}

int run(const ct::mpi::Ranks& ranks, int argc, char** argv) {
  int failOn = -1;
  if (argc == 3 && std::strcmp(argv[1], "--fail-on-rank") == 0) failOn = std::stoi(argv[2]);
  size_t grids = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    // Every rank draws the same DEM and keeps only its tiles of it.
    std::mt19937 rng(seed);
    auto size = [&](int most) { return rng() % 8 == 0 ? 1 : std::uniform_int_distribution<int>(2, most)(rng); };
    const int most = seed % 10 == 0 ? 120 : 40;
    const ct::GridGeometry g = ct::test::gridShape(size(most), size(most));
    std::vector<float> raw = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 8)(rng), 0.2);
    if (seed % 4 == 0)
      for (float& v : raw)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 1)(rng);
    const int32_t drawnCols = std::uniform_int_distribution<int32_t>(1, g.ncols)(rng);
    const int32_t drawnRows = std::uniform_int_distribution<int32_t>(1, g.nrows)(rng);
    const int32_t shapes[][2] = {{1, 1}, {7, 5}, {drawnCols, drawnRows}, {g.ncols, g.nrows}};
    Steps expected;
    if (ranks.rank() == 0) {
      expected.filled = raw;
      ct::terrain::fillDepressions(g, expected.filled, ct::terrain::Fill::Level);
      expected.directions = ct::terrain::flowDirections(g, expected.filled);
      const auto s = ct::terrain::slopes(g, expected.filled, expected.directions);
      expected.slopes.assign(s.begin(), s.end());
    }
    for (const auto& [cols, rows] : shapes) {
      const Tiling tiling(g.ncols, g.nrows, cols, rows);
      const TileOwners owners{tiling.count(), ranks.size(),
                              seed % 2 ? TileOwners::Deal::RoundRobin : TileOwners::Deal::Runs};
      const Steps got = stepsOnRanks(ranks, g, raw, tiling, owners, failOn == ranks.rank() && seed == 3);
      if (ranks.rank() != 0) continue;
      const std::string where = "Error: seed " + std::to_string(seed) + ", " + std::to_string(g.ncols) + " x " +
                                std::to_string(g.nrows) + " on tiles of " + std::to_string(cols) + " x " +
                                std::to_string(rows) + ", " + std::to_string(ranks.size()) + " ranks: ";
      size_t at = 0;
      if (!ct::test::same(got.filled, expected.filled, at))
        throw ct::Fatal(where + "cell " + std::to_string(at) + " differs from the whole grid's fill");
      if (got.directions != expected.directions) throw ct::Fatal(where + "the D8 directions differ");
      if (!ct::test::same(got.slopes, expected.slopes, at))
        throw ct::Fatal(where + "the slope of cell " + std::to_string(at) + " differs");
      ++grids;
    }
  }
  if (ranks.rank() == 0)
    std::cout << grids << " tilings on " << ranks.size() << " ranks filled and routed as the whole grid" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ct::mpi::runRanks(run, argc, argv); }
