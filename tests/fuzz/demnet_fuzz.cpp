// demnet's whole computation, in the order of its run, on DEMs of 1 to 64
// cells a side decoded from fuzz bytes (as many rows as the bytes fill):
// few levels (flats and ties), holes without data, infinities and extreme
// values, any 32-bit value; any cell size; the level or the epsilon fill; an
// outlet of its own or one snapped near a point. No step may crash or break
// its sanitizers; every cell drains to the edge of the data, and the network
// is one tree over its own points. On grids of up to 256 cells every step
// that has a plain rule in tests/support gives exactly its result: the level
// fill, the flats' directions, the D8 area and, where every drop is a finite
// number, the D-infinity flow and its area.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/fatal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/grids.h"
#include "tests/support/plain_routing.h"
#include "terrain/terrain.h"
#include "terrain/routing.h"

namespace {

// The relaxations of the plain rules take many sweeps on larger grids.
constexpr size_t kPlainCells = 256;

constexpr float kExtremes[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               3.4028235e38f, -3.4028235e38f, 1e30f, -1e30f, 1.1754944e-38f, 1e-45f, -0.0f, 8848.0f};
constexpr double kCellSizes[] = {1, 10, 30, 0.5, 75, 1e-3, 1e6, 1e30, 1e-30, 0.1};

float cellValue(ct::fuzz::Bytes& b) {
  const uint8_t sel = b.u8();
  if (sel < 150) return static_cast<float>(sel % 8);                                   // flats and ties
  if (sel < 200) return static_cast<float>(sel % 8) + static_cast<float>(b.u8()) / 64;  // slopes
  if (sel < 225) return std::numeric_limits<float>::quiet_NaN();                       // no data
  if (sel < 245) return kExtremes[sel % std::size(kExtremes)];
  return b.f32();
}

// Equal cells, NaN matching NaN.
template <class A, class B>
void sameCells(const A& got, const B& want) {
  if (got.size() != want.size()) __builtin_trap();
  for (size_t i = 0; i < got.size(); ++i) {
    const double x = static_cast<double>(got[i]), y = static_cast<double>(want[i]);
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) __builtin_trap();
  }
}

template <class T, class A>
std::vector<T> plainOf(const std::vector<T, A>& v) {
  return std::vector<T>(v.begin(), v.end());
}

// Every cell with data has a code, and its path leaves the data: each path
// is followed until it meets a cell known to drain, so a loop is met on the
// path being followed.
void drains(const ct::GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p) {
  enum : uint8_t { kUnknown, kOnPath, kDrains };
  std::vector<uint8_t> state(g.cells(), kUnknown);
  std::vector<size_t> path;
  for (size_t i = 0; i < g.cells(); ++i) {
    if (std::isnan(z[i]) != (p[i] == -1)) __builtin_trap();
    path.clear();
    for (int64_t j = static_cast<int64_t>(i); j >= 0 && state[static_cast<size_t>(j)] != kDrains;
         j = ct::terrain::downstream(g, p, static_cast<size_t>(j))) {
      if (state[static_cast<size_t>(j)] == kOnPath) __builtin_trap();
      state[static_cast<size_t>(j)] = kOnPath;
      path.push_back(static_cast<size_t>(j));
    }
    for (const size_t c : path) state[c] = kDrains;
  }
}

// Links numbered upstream from link 0, each a run of its own points, the
// upstream links in pairs that point back down.
void oneTree(const ct::terrain::Network& net) {
  const int64_t links = static_cast<int64_t>(net.links.size()), points = static_cast<int64_t>(net.points.size());
  if (links == 0) return;
  if (net.links[0].downstreamLink != -1) __builtin_trap();
  std::vector<int> owner(static_cast<size_t>(points), -1);
  int32_t sources = 0;
  for (int64_t k = 0; k < links; ++k) {
    const ct::LinkRecord& l = net.links[static_cast<size_t>(k)];
    if (l.startPoint < 0 || l.startPoint > l.endPoint || l.endPoint >= points) __builtin_trap();
    for (int32_t q = l.startPoint; q <= l.endPoint; ++q) {
      if (owner[static_cast<size_t>(q)] != -1) __builtin_trap();
      owner[static_cast<size_t>(q)] = static_cast<int>(k);
    }
    if ((l.upstreamLink1 > 0) != (l.upstreamLink2 > 0)) __builtin_trap();
    if (l.upstreamLink1 <= 0) {
      ++sources;
      continue;
    }
    for (const int32_t u : {l.upstreamLink1, l.upstreamLink2})
      if (u <= k || u >= links || net.links[static_cast<size_t>(u)].downstreamLink != k) __builtin_trap();
  }
  for (int o : owner)
    if (o == -1) __builtin_trap();
  if (sources != net.sources) __builtin_trap();
}

// Whether every drop over a cell's width is a finite float: where it is not
// (an infinite elevation, extremes a cell apart), a facet's slope is no
// number, and the plain D-infinity rule and the fast one may pick different
// facets of slope infinity; slopes that no grid could hold are left out of
// the comparison.
bool finiteDrops(const std::vector<float>& z, double cellsize) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const float v : z) {
    if (std::isnan(v)) continue;
    if (!std::isfinite(v)) return false;
    lo = std::min<double>(lo, v);
    hi = std::max<double>(hi, v);
  }
  return !(hi > lo) || (hi - lo) / cellsize < 1e30;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::Bytes b(data, size);
  const uint8_t mode = b.u8();
  const int32_t ncols = 1 + b.u8() % 64;
  const int32_t wanted = 1 + b.u8() % 64;
  const double cellsize = kCellSizes[b.u8() % std::size(kCellSizes)];
  const double threshold = 1 + b.u8() % 16;
  // As many rows as the bytes left give a value to each cell, so that large
  // grids come from long inputs and no grid ends in a flat of zeros.
  const int32_t nrows = std::clamp<int32_t>(static_cast<int32_t>(b.left() / static_cast<size_t>(ncols)), 1, wanted);
  const ct::GridGeometry g = ct::test::geometryOf(ncols, nrows, 1000, 2000 + nrows * cellsize, cellsize);
  std::vector<float> raw(g.cells());
  for (float& v : raw) v = cellValue(b);
  const bool small = g.cells() <= kPlainCells;
  const bool epsilon = (mode & 1) != 0;
  try {
    std::vector<float> z = raw;
    ct::terrain::fillDepressions(g, z, epsilon ? ct::terrain::Fill::Epsilon : ct::terrain::Fill::Level);
    for (size_t i = 0; i < z.size(); ++i)
      if (std::isnan(raw[i]) != std::isnan(z[i]) || z[i] < raw[i]) __builtin_trap();
    if (!epsilon && small) sameCells(z, ct::test::plainLevelFill(g, raw));

    std::vector<int16_t> p = ct::terrain::flowDirections(g, z);
    if (!epsilon) {
      const std::vector<int16_t> d8 = p;
      ct::terrain::drainFlats(g, z, p, ct::terrain::flatSplit(g));
      if (small) sameCells(p, ct::test::plainFlatDirections(g, z, d8, ct::test::plainFlatMask(g, z, d8)));
    }
    drains(g, z, p);
    const ct::terrain::Cells<int32_t> ad8 = ct::terrain::contributingArea(g, p);
    if (small) sameCells(plainOf(ad8), ct::test::plainD8Area(g, p));

    int64_t outlet = -1;
    if (mode & 2) {
      const double x = g.bndbox[0] + (b.u8() % (ncols + 2) - 1) * cellsize;
      const double y = g.bndbox[1] + (b.u8() % (nrows + 2) - 1) * cellsize;
      outlet = ct::terrain::snapOutlet(g, ad8, x, y, b.u8() % 5);
    }
    const ct::terrain::Network net = ct::terrain::buildNetwork(g, z, p, ad8, threshold, outlet);
    oneTree(net);
    if (!net.links.empty()) ct::terrain::networkText(net);
    if (net.outlet >= 0 && (mode & 4)) ct::terrain::basinOf(g, p, static_cast<size_t>(net.outlet));
    ct::terrain::slopes(g, z, p);

    const ct::terrain::DinfFlow f = ct::terrain::dinfFlow(g, z, p);
    if (small && finiteDrops(z, cellsize)) {
      const ct::terrain::DinfFlow plain = ct::test::plainDinfFlow(g, z, p);
      sameCells(f.first, plain.first);
      sameCells(f.second, plain.second);
      sameCells(f.share, plain.share);
      sameCells(f.slope, plain.slope);
      sameCells(ct::terrain::dinfCells(g, f), ct::test::plainDinfCells(g, f));
    }
    ct::terrain::dinfArea(g, f);
  } catch (const ct::Fatal&) {
  }
  return 0;
}
