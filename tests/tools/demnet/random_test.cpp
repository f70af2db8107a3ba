// demnet's steps against plain rules on seeded random DEMs full of pits,
// flats and cells without data: the fill against the water level found by
// relaxation, the area against counting each cell's path, the basin and the
// network against the cells that drain to the outlet. The seed is printed on failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "tests/tools/demnet/invariants.h"
#include "tools/demnet/demnet.h"

namespace {

using ct::GridGeometry;

#ifndef CT_DEMNET_SEEDS
#define CT_DEMNET_SEEDS 300
#endif
constexpr uint32_t kSeeds = CT_DEMNET_SEEDS;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Terrain {
  GridGeometry g;
  std::vector<float> z;
  double threshold;
};

Terrain randomTerrain(uint32_t seed) {
  std::mt19937 rng(seed);
  Terrain t;
  t.g.ncols = std::uniform_int_distribution<int>(3, 28)(rng);
  t.g.nrows = std::uniform_int_distribution<int>(3, 28)(rng);
  t.g.cellsize = 10;
  t.g.bndbox[0] = 1000;
  t.g.bndbox[1] = 2000;
  t.g.bndbox[2] = 1000 + 10.0 * t.g.ncols;
  t.g.bndbox[3] = 2000 + 10.0 * t.g.nrows;
  const int levels = std::uniform_int_distribution<int>(2, 12)(rng);  // few levels: many flats
  const double missing = std::uniform_real_distribution<double>(0, 0.15)(rng);
  t.z.resize(t.g.cells());
  for (float& v : t.z)
    v = std::uniform_real_distribution<double>(0, 1)(rng) < missing
            ? kNaN
            : static_cast<float>(std::uniform_int_distribution<int>(0, levels)(rng));
  t.threshold = std::uniform_int_distribution<int>(2, 8)(rng);
  return t;
}

bool edgeOfData(const GridGeometry& g, const std::vector<float>& z, size_t i) {
  for (int k = 1; k <= 8; ++k) {
    const int64_t j = ct::d8Neighbour(g, i, k);
    if (j < 0 || std::isnan(z[static_cast<size_t>(j)])) return true;
  }
  return false;
}

// Plain rule: the level water would stand at, min over paths to the edge of
// the data of the highest cell on the path, by relaxation until nothing moves.
std::vector<double> waterLevel(const GridGeometry& g, const std::vector<float>& z) {
  std::vector<double> w(z.size(), std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < z.size(); ++i)
    if (std::isnan(z[i]) || edgeOfData(g, z, i)) w[i] = z[i];
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < z.size(); ++i) {
      if (std::isnan(z[i])) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = ct::d8Neighbour(g, i, k);
        if (j < 0 || std::isnan(z[static_cast<size_t>(j)])) continue;
        const double v = std::max<double>(z[i], w[static_cast<size_t>(j)]);
        if (v < w[i]) w[i] = v, moved = true;
      }
    }
  }
  return w;
}

double stepLength(const GridGeometry& g, int k) { return k % 2 == 0 ? g.cellsize * std::sqrt(2.0) : g.cellsize; }

// Plain rule: the cells of a cell's flow path, itself first, up to where it
// leaves the data; empty if it runs longer than the grid has cells.
std::vector<size_t> flowPath(const GridGeometry& g, const std::vector<int16_t>& p, size_t i) {
  std::vector<size_t> path{i};
  for (int64_t d; (d = ct::terrain::downstream(g, p, path.back())) >= 0;) {
    path.push_back(static_cast<size_t>(d));
    if (path.size() > g.cells()) return {};
  }
  return path;
}

// The terrain of a seed and what the first steps make of it.
struct Derived {
  Terrain t;
  std::vector<float> z;  // filled
  std::vector<int16_t> p;
};

Derived derive(uint32_t seed) {
  Derived d;
  d.t = randomTerrain(seed);
  d.z = d.t.z;
  ct::terrain::fillDepressions(d.t.g, d.z);
  d.p = ct::terrain::flowDirections(d.t.g, d.z);
  return d;
}

TEST(DemnetRandom, StepsAgreeWithPlainRules) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Derived x = derive(seed);
    const Terrain& t = x.t;
    const GridGeometry& g = t.g;
    const std::vector<float>& z = x.z;
    const std::vector<double> w = waterLevel(g, t.z);
    for (size_t i = 0; i < z.size(); ++i) {
      if (std::isnan(t.z[i])) {
        EXPECT_TRUE(std::isnan(z[i]));
        continue;
      }
      // At or just above the water level: the gradient on flats is tiny.
      EXPECT_GE(z[i], w[i]) << "cell " << i;
      EXPECT_LE(z[i], w[i] + 1e-3) << "cell " << i;
      EXPECT_GE(z[i], t.z[i]);
    }

    const std::vector<int16_t>& p = x.p;
    std::vector<int32_t> plainArea(z.size(), -1);
    for (size_t i = 0; i < z.size(); ++i)
      if (p[i] >= 0) plainArea[i] = 0;
    for (size_t i = 0; i < z.size(); ++i) {
      if (std::isnan(z[i])) {
        EXPECT_EQ(p[i], -1);
        continue;
      }
      ASSERT_GE(p[i], 1);
      ASSERT_LE(p[i], 8);
      // Steepest descent: no neighbour falls more steeply than the chosen one.
      const int64_t d = ct::terrain::downstream(g, p, i);
      const double chosen = d < 0 ? 0 : (z[i] - static_cast<double>(z[static_cast<size_t>(d)])) / stepLength(g, p[i]);
      if (d >= 0) {
        EXPECT_GT(chosen, 0);
      }
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = ct::d8Neighbour(g, i, k);
        if (j >= 0 && !std::isnan(z[static_cast<size_t>(j)])) {
          EXPECT_LE((z[i] - static_cast<double>(z[static_cast<size_t>(j)])) / stepLength(g, k), chosen);
        }
      }
      if (d < 0) {
        EXPECT_TRUE(edgeOfData(g, z, i)) << "cell " << i << " drains nowhere";
      }
      const std::vector<size_t> path = flowPath(g, p, i);
      ASSERT_FALSE(path.empty()) << "cell " << i << " is on a loop";
      for (size_t c : path) ++plainArea[c];
    }
    const auto area = ct::terrain::contributingArea(g, p);
    EXPECT_EQ(std::vector<int32_t>(area.begin(), area.end()), plainArea);
  }
}

TEST(DemnetRandom, BasinIsTheCellsWhosePathReachesTheOutlet) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Derived x = derive(seed);
    const GridGeometry& g = x.t.g;
    // A cell drawn at random, and the cell of the largest area.
    std::mt19937 rng(seed);
    const auto ad8 = ct::terrain::contributingArea(g, x.p);
    for (const size_t outlet : {std::uniform_int_distribution<size_t>(0, g.cells() - 1)(rng),
                                static_cast<size_t>(std::max_element(ad8.begin(), ad8.end()) - ad8.begin())}) {
      if (x.p[outlet] < 0) continue;
      const std::vector<bool> basin = ct::terrain::basinOf(g, x.p, outlet);
      for (size_t i = 0; i < g.cells(); ++i) {
        const std::vector<size_t> path = flowPath(g, x.p, i);
        EXPECT_EQ(basin[i], std::find(path.begin(), path.end(), outlet) != path.end()) << "cell " << i;
      }
    }
  }
}

TEST(DemnetRandom, NetworkIsTheChannelCellsDrainingToTheOutlet) {
  int built = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Derived x = derive(seed);
    const Terrain& t = x.t;
    const GridGeometry& g = t.g;
    const std::vector<float>& z = x.z;
    const std::vector<int16_t>& p = x.p;
    const auto ad8 = ct::terrain::contributingArea(g, p);
    const auto net = ct::terrain::buildNetwork(g, z, p, ad8, t.threshold);

    // Plain rule for the outlet: the largest area among cells off the ring
    // whose next cell is on the ring or outside the data, first in index order.
    int64_t outlet = -1;
    for (size_t i = 0; i < z.size(); ++i) {
      if (p[i] < 0 || g.onRing(i)) continue;
      const int64_t d = ct::terrain::downstream(g, p, i);
      if ((d < 0 || g.onRing(static_cast<size_t>(d))) && (outlet < 0 || ad8[i] > ad8[static_cast<size_t>(outlet)]))
        outlet = static_cast<int64_t>(i);
    }
    EXPECT_EQ(net.outlet, outlet);
    if (outlet < 0 || ad8[static_cast<size_t>(outlet)] < t.threshold) {
      EXPECT_TRUE(net.links.empty());
      continue;
    }
    ++built;
    ct::test::expectNetworkInvariants(net.links, net.points, g.cellsize);

    // The channel cells: area at the threshold, with a flow path that
    // reaches the outlet before the ring; each appears once, a junction of k
    // branches 2k - 2 more times.
    std::map<size_t, double> channel;  // cell -> distance to the outlet
    for (size_t i = 0; i < z.size(); ++i) {
      if (p[i] < 0 || ad8[i] < t.threshold) continue;
      const std::vector<size_t> path = flowPath(g, p, i);
      double distance = 0;
      for (size_t q = 0; q < path.size() && !g.onRing(path[q]); ++q) {
        if (path[q] == static_cast<size_t>(outlet)) {
          channel[i] = distance;
          break;
        }
        distance += stepLength(g, p[path[q]]);
      }
    }
    std::map<size_t, int> seen;
    for (const ct::PointRecord& pt : net.points) {
      const int32_t c = static_cast<int32_t>(std::floor((pt.x - g.bndbox[0]) / g.cellsize));
      const int32_t r = static_cast<int32_t>(std::floor((g.bndbox[3] - pt.y) / g.cellsize));
      const size_t i = g.index(c, r);
      ++seen[i];
      ASSERT_TRUE(channel.count(i)) << "point in cell " << i << " is not a channel cell of the outlet";
      EXPECT_FLOAT_EQ(pt.distance, static_cast<float>(channel[i]));
      EXPECT_EQ(pt.elevation, z[i]);
      EXPECT_FLOAT_EQ(pt.area, static_cast<float>(ad8[i] * 100.0));
    }
    EXPECT_EQ(seen.size(), channel.size());
    for (const auto& [cell, count] : seen) {
      int branches = 0;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = ct::d8Neighbour(g, cell, k);
        if (j >= 0 && channel.count(static_cast<size_t>(j)) &&
            ct::terrain::downstream(g, p, static_cast<size_t>(j)) == static_cast<int64_t>(cell))
          ++branches;
      }
      EXPECT_EQ(count, branches >= 2 ? 2 * branches - 1 : 1) << "cell " << cell;
    }
  }
  EXPECT_GT(built, 50);  // the seeds do make networks
}

}  // namespace
