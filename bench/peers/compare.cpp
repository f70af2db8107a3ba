// peers_compare <dem> <our p> <our tree.dat> <our coord.dat> <grass drainage> <grass stream> <x> <y>:
// demnet's D8 directions beside those of GRASS r.watershed on the same DEM,
// over the cells that demnet's fill leaves at their own height, and the
// Strahler streams per order of both networks in the basin of one outlet.
// GRASS has no stream order in its core modules, so the order of its stream
// cells is taken here over its own directions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "grid/grid.h"
#include "network/network.h"
#include "terrain/terrain.h"

namespace {

// GRASS codes 1..8 turn counter-clockwise from north-east; ours from east.
// A negative code marks water leaving the region, in the same direction.
int16_t fromGrass(int16_t g) {
  const int a = std::abs(g);
  return a >= 1 && a <= 8 ? static_cast<int16_t>(a % 8 + 1) : 0;
}

// Strahler streams per order over a cell graph: each cell with its
// downstream cell (-1: none) and whether it is a stream cell.
std::map<int, int64_t> strahlerStreams(const std::vector<int64_t>& down, const std::vector<bool>& stream) {
  const size_t n = down.size();
  std::vector<int32_t> inflows(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (stream[i] && down[i] >= 0 && stream[static_cast<size_t>(down[i])])
      ++inflows[static_cast<size_t>(down[i])];
  std::vector<int> order(n, 0), top(n, 0), topCount(n, 0);
  std::vector<size_t> ready;
  for (size_t i = 0; i < n; ++i)
    if (stream[i] && inflows[i] == 0) ready.push_back(i);
  while (!ready.empty()) {
    const size_t i = ready.back();
    ready.pop_back();
    order[i] = top[i] == 0 ? 1 : top[i] + (topCount[i] >= 2 ? 1 : 0);
    const int64_t d = down[i];
    const bool continues = d >= 0 && stream[static_cast<size_t>(d)];
    if (!continues) continue;
    const size_t j = static_cast<size_t>(d);
    if (order[i] > top[j])
      top[j] = order[i], topCount[j] = 1;
    else if (order[i] == top[j])
      ++topCount[j];
    if (--inflows[j] == 0) ready.push_back(j);
  }
  // Streams end where the order changes downstream; count those ends.
  std::map<int, int64_t> ends;
  for (size_t i = 0; i < n; ++i) {
    if (!stream[i] || order[i] == 0) continue;
    const int64_t d = down[i];
    if (d < 0 || !stream[static_cast<size_t>(d)] || order[static_cast<size_t>(d)] != order[i]) ++ends[order[i]];
  }
  return ends;
}

int compare(int argc, char** argv) {
  if (argc != 9)
    throw ct::Fatal(
        "usage: peers_compare <dem> <our p> <our tree.dat> <our coord.dat> <grass drainage> <grass stream> <x> <y>");
  const ct::Grid<float> dem = ct::readGrid<float>(argv[1]);
  const ct::Grid<int16_t> ours = ct::readGrid<int16_t>(argv[2]);
  const ct::Grid<int16_t> grass = ct::readGrid<int16_t>(argv[5]);
  const ct::Grid<float> grassStream = ct::readGrid<float>(argv[6]);
  const ct::GridGeometry& g = dem.geometry;
  if (ours.geometry.cells() != g.cells() || grass.geometry.cells() != g.cells() ||
      grassStream.geometry.cells() != g.cells())
    throw ct::Fatal("peers_compare: the grids are not all of the DEM's size");
  const size_t n = g.cells();

  std::vector<float> z(dem.values().begin(), dem.values().end());
  for (float& v : z)
    if (v == g.nodata) v = std::nanf("");
  const std::vector<float> before = z;
  ct::terrain::fillDepressions(g, z, ct::terrain::Fill::Level);

  int64_t compared = 0, same = 0, filled = 0, all = 0, sameAll = 0;
  for (size_t i = 0; i < n; ++i) {
    const int16_t a = ours.data()[i], b = fromGrass(grass.data()[i]);
    if (a < 1 || a > 8 || b == 0) continue;
    ++all;
    sameAll += a == b;
    if (z[i] != before[i]) {
      ++filled;
      continue;
    }
    ++compared;
    same += a == b;
  }
  std::printf("d8_cells=%lld d8_same=%lld d8_share=%.4f filled_cells=%lld all_cells=%lld all_same_share=%.4f\n",
              static_cast<long long>(compared), static_cast<long long>(same),
              compared ? static_cast<double>(same) / static_cast<double>(compared) : 0.0,
              static_cast<long long>(filled), static_cast<long long>(all),
              all ? static_cast<double>(sameAll) / static_cast<double>(all) : 0.0);

  // Ours: Strahler streams from the network's own orders (a stream ends
  // where the link below has another order, or at the outlet).
  const std::vector<ct::LinkRecord> links = ct::loadWholeNetwork(argv[3], argv[4]).links;
  std::map<int, int64_t> ourStreams;
  for (const ct::LinkRecord& l : links) {
    const bool ends = l.downstreamLink < 0 || links[static_cast<size_t>(l.downstreamLink)].order != l.order;
    if (ends) ++ourStreams[l.order];
  }

  // GRASS: its stream cells in the basin of the outlet cell, by its directions.
  const double x = std::atof(argv[7]), y = std::atof(argv[8]);
  const int32_t oc = static_cast<int32_t>(std::floor((x - g.bndbox[0]) / g.cellsize));
  const int32_t orow = static_cast<int32_t>(std::floor((g.bndbox[3] - y) / g.cellsize));
  if (oc < 0 || orow < 0 || oc >= g.ncols || orow >= g.nrows)
    throw ct::Fatal("peers_compare: the outlet is outside the grid");
  std::vector<int64_t> down(n, -1);
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const int16_t k = fromGrass(grass.at(c, r));
      if (k) down[g.index(c, r)] = ct::d8Neighbour(g, c, r, k);
    }
  std::vector<bool> inBasin(n, false);
  const size_t outlet = g.index(oc, orow);
  // Cells drain into the outlet when their path meets it: follow each path
  // once, remembering the answer (0 unknown, 1 yes, 2 no).
  std::vector<uint8_t> known(n, 0);
  known[outlet] = 1;
  std::vector<size_t> path;
  for (size_t i = 0; i < n; ++i) {
    path.clear();
    size_t j = i;
    uint8_t answer = 2;
    for (size_t steps = 0; steps <= n; ++steps) {
      if (known[j]) {
        answer = known[j];
        break;
      }
      path.push_back(j);
      if (down[j] < 0) break;
      j = static_cast<size_t>(down[j]);
    }
    for (size_t p : path) known[p] = answer;
  }
  std::vector<bool> stream(n, false);
  for (size_t i = 0; i < n; ++i) {
    inBasin[i] = known[i] == 1;
    const float s = grassStream.data()[i];
    stream[i] = inBasin[i] && std::isfinite(s) && s > 0 && s != grassStream.geometry.nodata;
  }
  down[outlet] = -1;
  const std::map<int, int64_t> grassStreams = strahlerStreams(down, stream);
  int top = 0;
  for (const auto& [k, v] : ourStreams) top = std::max(top, k);
  for (const auto& [k, v] : grassStreams) top = std::max(top, k);
  for (int k = 1; k <= top; ++k) {
    const auto count = [k](const std::map<int, int64_t>& m) {
      const auto it = m.find(k);
      return static_cast<long long>(it == m.end() ? 0 : it->second);
    };
    std::printf("order=%d ours=%lld grass=%lld\n", k, count(ourStreams), count(grassStreams));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ct::runMain(compare, argc, argv); }
