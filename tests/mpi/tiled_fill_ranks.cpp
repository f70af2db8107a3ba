// The tiled level fill over MPI, run by mpirun on 1 to 4 ranks: each rank
// holds only its tiles' cells, gets their halos from the ranks around,
// floods them and sends rank 0 its spills; rank 0 solves and sends each
// rank its tiles' levels; the raised tiles gathered on rank 0 must be the
// whole grid's fill, on seeded random DEMs (the seed is in the message),
// tiles from one cell up and both deals of tiles to ranks.
//   tiled_fill_ranks [--fail-on-rank R]   R throws midway: every rank ends
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>

#include "common/fatal.h"
#include "platform/mpi/ranks.h"
#include "tests/terrain/grids.h"
#include "terrain/fill.h"
#include "terrain/tile_halos.h"
#include "terrain/tiled_fill.h"

namespace {

using ct::mpi::Bytes;
using ct::terrain::TileOwners;
using ct::terrain::Tiling;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kSeeds = 60;

// The fill of raw on tiling, each rank working its own tiles; the whole
// grid's cells on rank 0, nothing elsewhere.
std::vector<float> fillOnRanks(const ct::mpi::Ranks& ranks, const ct::GridGeometry& g, const std::vector<float>& raw,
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
  ct::terrain::haloReceive(tiling, owners, me, ranks.exchange(ct::terrain::haloSends(tiling, owners, held)), held);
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

  std::vector<float> mine;
  size_t next = 0;
  for (auto& [t, z] : held) {
    const ct::terrain::TileBox box = tiling.box(t);
    const size_t n = ct::terrain::tileBorderCells(box);
    ct::terrain::raiseFillTile(z, kept[t], std::span<const float>(levels).subspan(next, n));
    next += n;
    const ct::terrain::HaloIndex at{box};
    for (int32_t c = 0; c < box.ncols; ++c)
      for (int32_t r = 0; r < box.nrows; ++r) mine.push_back(z[at.at(c, r)]);
  }
  const std::vector<Bytes> raised = ranks.gather(ct::toBytes<float>(mine), 0);
  std::vector<float> whole;
  if (me != 0) return whole;
  whole.assign(g.cells(), kNaN);
  for (int p = 0; p < ranks.size(); ++p) {
    const std::vector<float> cells = ct::fromBytes<float>(raised[static_cast<size_t>(p)]);
    size_t k = 0;
    for (const size_t t : owners.tilesOf(p)) {
      const ct::terrain::TileBox box = tiling.box(t);
      for (int32_t c = 0; c < box.ncols; ++c)
        for (int32_t r = 0; r < box.nrows; ++r) whole[g.index(box.col0 + c, box.row0 + r)] = cells.at(k++);
    }
  }
  return whole;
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
    std::vector<float> expected;
    if (ranks.rank() == 0) {
      expected = raw;
      ct::terrain::fillDepressions(g, expected, ct::terrain::Fill::Level);
    }
    for (const auto& [cols, rows] : shapes) {
      const Tiling tiling(g.ncols, g.nrows, cols, rows);
      const TileOwners owners{tiling.count(), ranks.size(),
                              seed % 2 ? TileOwners::Deal::RoundRobin : TileOwners::Deal::Runs};
      const std::vector<float> z = fillOnRanks(ranks, g, raw, tiling, owners, failOn == ranks.rank() && seed == 3);
      size_t at = 0;
      if (ranks.rank() == 0 && !ct::test::same(z, expected, at))
        throw ct::Fatal("Error: seed " + std::to_string(seed) + ", " + std::to_string(g.ncols) + " x " +
                        std::to_string(g.nrows) + " on tiles of " + std::to_string(cols) + " x " +
                        std::to_string(rows) + ", " + std::to_string(ranks.size()) + " ranks: cell " +
                        std::to_string(at) + " differs from the whole grid's fill");
      ++grids;
    }
  }
  if (ranks.rank() == 0)
    std::cout << grids << " tilings on " << ranks.size() << " ranks filled as the whole grid" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ct::mpi::runRanks(run, argc, argv); }
