// The halos that ranks send each other, the buffers handed over here as
// the exchange would: every tile's halo must be the whole grid's cells
// around it, for 1 to 4 ranks, both deals and tiles from one cell up.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/terrain/grids.h"
#include "terrain/tile_halos.h"

namespace {

using ct::terrain::HeldTiles;
using ct::terrain::TileOwners;
using ct::terrain::Tiling;

// Plays all ranks in one process: each packs its buffers from its own tiles, the buffers are
// regrouped by receiver, and each rank's filled halos are compared with halos cut straight from
// the whole grid.
TEST(TileHalos, EveryTileGetsTheCellsAroundIt) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto size = [&] { return std::uniform_int_distribution<int>(1, 30)(rng); };
    const ct::GridGeometry g = ct::test::gridShape(size(), size());
    const std::vector<float> whole = ct::test::randomLevels(rng, g, 1000, 0.1);
    const Tiling tiling(g.ncols, g.nrows, std::uniform_int_distribution<int>(1, 8)(rng),
                        std::uniform_int_distribution<int>(1, 8)(rng));
    for (int ranks = 1; ranks <= 4; ++ranks)
      for (const auto deal : {TileOwners::Deal::RoundRobin, TileOwners::Deal::Runs}) {
        // With fewer tiles than ranks some ranks own none; their maps stay empty and they still
        // take part in the exchange.
        const TileOwners owners{tiling.count(), ranks, deal};
        // Each rank holds its tiles' own cells, the halos unset (-1).
        std::vector<HeldTiles<float>> held(static_cast<size_t>(ranks));
        for (int p = 0; p < ranks; ++p)
          for (const size_t t : owners.tilesOf(p)) {
            const ct::terrain::TileBox box = tiling.box(t);
            const ct::terrain::HaloIndex at{box};
            std::vector<float>& cells = held[static_cast<size_t>(p)][t];
            // The same -1 goes to haloOf below, so halo cells that no tile covers compare equal
            // when left untouched.
            cells.assign(at.cells(), -1);
            // c and r count from the tile's own corner: with col0 = 8, c = 2 reads column 10 of
            // the grid.
            for (int32_t c = 0; c < box.ncols; ++c)
              for (int32_t r = 0; r < box.nrows; ++r) cells[at.at(c, r)] = whole[g.index(box.col0 + c, box.row0 + r)];
          }
        std::vector<std::vector<std::vector<std::byte>>> sent;
        // Every rank packs before any receives, so no buffer can carry halo cells filled by an
        // earlier receive.
        for (int p = 0; p < ranks; ++p) sent.push_back(ct::terrain::haloSends(tiling, owners, held[static_cast<size_t>(p)]));
        for (int p = 0; p < ranks; ++p) {
          std::vector<std::vector<std::byte>> got;
          // sent is indexed by sender, then receiver: of 3 ranks, rank 1 gets sent[0][1],
          // sent[1][1] and sent[2][1], its own buffer included.
          for (int q = 0; q < ranks; ++q) got.push_back(sent[static_cast<size_t>(q)][static_cast<size_t>(p)]);
          ct::terrain::haloReceive(tiling, owners, p, got, held[static_cast<size_t>(p)]);
        }
        for (int p = 0; p < ranks; ++p)
          for (const auto& [t, cells] : held[static_cast<size_t>(p)]) {
            const std::vector<float> expected = ct::terrain::haloOf<float>(tiling, tiling.box(t), whole, -1);
            size_t at = 0;
            // Cells without data are NaN, which never equals itself, so a plain == of the vectors
            // would fail on matching halos.
            ASSERT_TRUE(ct::test::same(cells, expected, at))
                << ranks << " ranks, tile " << t << " of " << tiling.count() << ", halo cell " << at;
          }
      }
  }
}

}  // namespace
