// The D8 and D-infinity areas, walked from many sources on several threads,
// and the outlet of the network, looked for block by block,
// against their plain rules on seeded random DEMs with every split forced:
// blocks of one to a few columns and one to eight threads, so that walks
// cross block borders everywhere, through holes without data, along flats
// and on grids of one row or one column.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/plain_routing.h"
#include "tests/terrain/grids.h"
#include "terrain/routing.h"

namespace {

using ct::GridGeometry;
using ct::terrain::Spread;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif

// Half the other random tests' seeds: each runs on every split, and each
// split starts its threads three times.
constexpr uint32_t kSeeds = CT_DEMNET_SEEDS / 2;
constexpr Spread kSpreads[] = {{1, 1}, {2, 1}, {3, 2}, {8, 1}, {8, 5}};

TEST(DemnetThreads, AreasOnEverySplitAgreeWithThePlainRules) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // One seed in five has a single row or column.
    int cols = std::uniform_int_distribution<int>(2, 40)(rng), rows = std::uniform_int_distribution<int>(2, 40)(rng);
    if (seed % 5 == 0) (seed % 10 == 0 ? cols : rows) = 1;
    const GridGeometry g = ct::test::gridShape(cols, rows, 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 30)(rng), 0.2);
    // One seed in three on a rough surface, whose shares are any fraction
    // and whose sums round: there the order of the additions shows.
    if (seed % 3 == 0)
      for (float& v : z)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 5)(rng);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const ct::terrain::DinfFlow f = ct::terrain::dinfFlow(g, z, p);
    const std::vector<int32_t> d8 = ct::test::plainD8Area(g, p);
    const std::vector<double> cells = ct::test::plainDinfCells(g, f);
    ct::terrain::Cells<float> sca(g.cells(), ct::terrain::kNoData);
    for (size_t i = 0; i < g.cells(); ++i)
      if (f.first[i] >= 0) sca[i] = static_cast<float>(cells[i] * 10);
    for (const Spread& s : kSpreads) {
      SCOPED_TRACE("threads " + std::to_string(s.threads) + ", blocks of " + std::to_string(s.block));
      EXPECT_EQ(ct::test::asVector(ct::terrain::contributingArea(g, p, s)), d8);
      EXPECT_EQ(ct::terrain::dinfCells(g, f, s), cells);
      EXPECT_EQ(ct::terrain::dinfArea(g, f, s), sca);
    }
  }
}

// The packed D-infinity area and the slope alone, made from the surface and
// the D8 directions, against the plain rules: the same floats on every split.
TEST(DemnetThreads, PackedDinfOnEverySplitAgreesWithThePlainRules) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int cols = std::uniform_int_distribution<int>(1, 40)(rng), rows = std::uniform_int_distribution<int>(1, 40)(rng);
    const GridGeometry g = ct::test::gridShape(cols, rows, 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 30)(rng), 0.2);
    if (seed % 3 != 1)
      for (float& v : z)
        if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 5)(rng);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const ct::terrain::DinfFlow plain = ct::test::plainDinfFlow(g, z, p);
    const std::vector<double> cells = ct::test::plainDinfCells(g, plain);
    ct::terrain::Cells<float> sca(g.cells(), ct::terrain::kNoData);
    for (size_t i = 0; i < g.cells(); ++i)
      if (cells[i] > 0) sca[i] = static_cast<float>(cells[i] * 10);
    EXPECT_EQ(ct::terrain::dinfSlope(g, z, p), plain.slope);
    for (const Spread& s : kSpreads) {
      SCOPED_TRACE("threads " + std::to_string(s.threads) + ", blocks of " + std::to_string(s.block));
      ct::terrain::Cells<float> zc(z.begin(), z.end());
      ct::terrain::Cells<int16_t> pc(p.begin(), p.end());
      EXPECT_EQ(ct::terrain::dinfAreaOf(g, std::move(zc), std::move(pc), s), sca);
    }
  }
}

// On grids large enough that the double areas take many pieces, each mapped
// and unmapped as the walks pass: the same floats as the walk that holds
// them all, which the plain rule checks on small grids.
TEST(DemnetThreads, PackedDinfOverManyPiecesAgreesWithTheWholeWalk) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(500 + 37 * static_cast<int>(seed), 300, 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, 40, 0.05 * seed);
    for (float& v : z)
      if (!std::isnan(v)) v += std::uniform_real_distribution<float>(0, 5)(rng);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const ct::terrain::Cells<float> whole = ct::terrain::dinfArea(g, ct::terrain::dinfFlow(g, z, p));
    for (const Spread& s : {Spread{1, 1}, Spread{4, 3}, Spread{8, 16}}) {
      SCOPED_TRACE("threads " + std::to_string(s.threads) + ", blocks of " + std::to_string(s.block));
      ct::terrain::Cells<float> zc(z.begin(), z.end());
      ct::terrain::Cells<int16_t> pc(p.begin(), p.end());
      EXPECT_EQ(ct::terrain::dinfAreaOf(g, std::move(zc), std::move(pc), s), whole);
    }
  }
}

// The outlet, looked for block by block, against its plain rule: the largest
// area among cells off the ring whose next cell is on the ring or outside
// the data, the first in index order. Whole levels make many equal areas,
// so that the first among equals often lies in a later block.
TEST(DemnetThreads, OutletOnEverySplitIsTheFirstLargest) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(1, 40)(rng),
                                            std::uniform_int_distribution<int>(1, 40)(rng), 10);
    std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 30)(rng), 0.2);
    const std::vector<int16_t> p = ct::test::routedBySeed(seed, g, z);
    const std::vector<int32_t> d8 = ct::test::plainD8Area(g, p);
    int64_t outlet = -1;
    for (size_t i = 0; i < g.cells(); ++i) {
      if (p[i] < 0 || g.onRing(i)) continue;
      const int64_t d = ct::terrain::downstream(g, p, i);
      if ((d < 0 || g.onRing(static_cast<size_t>(d))) && (outlet < 0 || d8[i] > d8[static_cast<size_t>(outlet)]))
        outlet = static_cast<int64_t>(i);
    }
    const ct::terrain::Network one = ct::terrain::buildNetwork(g, z, p, d8, 3, -1, Spread{1, 1});
    EXPECT_EQ(one.outlet, outlet);
    for (const Spread& s : kSpreads) {
      SCOPED_TRACE("threads " + std::to_string(s.threads) + ", blocks of " + std::to_string(s.block));
      const ct::terrain::Network net = ct::terrain::buildNetwork(g, z, p, d8, 3, -1, s);
      EXPECT_EQ(net.outlet, outlet);
      EXPECT_EQ(net.links.size(), one.links.size());
      EXPECT_EQ(net.points.size(), one.points.size());
    }
  }
}

}  // namespace
