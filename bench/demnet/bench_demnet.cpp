// demnet's steps on the same generated DEMs, in memory: the priority-flood
// fill, +epsilon and level (beside the same flood on a binary heap, the
// plain form), breaching with the level fill after it, D8 directions,
// contributing area, slope and the network of the largest basin.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <queue>

#include "bench/demnet/terrain.h"
#include "terrain/breach.h"
#include "terrain/terrain.h"

namespace {

using ct::GridGeometry;

// Times the terrain steps one by one on square generated DEMs. prepared builds the inputs for a
// grid size once and keeps them, and the benchmarks share them read-only. The fills work in place,
// so they take a fresh copy of the raw DEM for each iteration, while the later steps read the
// stored results of the steps before them. The registrations at the end choose the grid sizes and
// the variants.
struct Prepared {
  GridGeometry g;
  std::vector<float> dem, filled;
  std::vector<int16_t> p;
  ct::terrain::Cells<int32_t> ad8;
};

// Benchmarks call this before their timed loop, so the set-up is not measured. References into a
// std::map stay valid when other sizes are added, so the returned one can be held.
const Prepared& prepared(int n) {
  static std::map<int, Prepared> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Prepared x;
  x.g.ncols = x.g.nrows = n;
  x.g.cellsize = 30;
  // Sized to n cells of 30: for n = 1000 both values are 30000.
  x.g.bndbox[2] = x.g.bndbox[3] = 30.0 * n;
  x.dem = ct::bench::makeDem(n, n);
  x.filled = x.dem;
  // The order matters: directions are taken from the filled surface, and area from the directions.
  ct::terrain::fillDepressions(x.g, x.filled);
  x.p = ct::terrain::flowDirections(x.g, x.filled);
  x.ad8 = ct::terrain::contributingArea(x.g, x.p);
  return cache.emplace(n, std::move(x)).first->second;
}

// Level is demnet's default, on tiles side by side; Epsilon on one thread.
template <ct::terrain::Fill fill>
void BM_Fill(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Copied with the clock stopped. Without a new copy, every iteration after the first would
    // time a surface that is already filled.
    std::vector<float> z = x.dem;
    state.ResumeTiming();
    ct::terrain::fillDepressions(x.g, z, fill);
    // Keeps the compiler from dropping work whose result is not otherwise used.
    benchmark::DoNotOptimize(z.data());
  }
  // Makes the reported rate cells per second; a grid of side 1000 counts 1,000,000 cells per
  // iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

// -fill breach at its defaults: the channels, then the level fill; with
// the pits searched one after another on one thread for the comparison.
template <bool oneThread>
void BM_FillBreach(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> z = x.dem;
    state.ResumeTiming();
    // oneThread is a template constant, so the choice costs nothing in the timed loop.
    if (oneThread)
      ct::terrain::breachDepressionsSplit(x.g, z, {}, 1, 1);
    else
      ct::terrain::breachDepressions(x.g, z);
    // Inside the timed part, so both variants measure breaching and fill together.
    ct::terrain::fillDepressions(x.g, z, ct::terrain::Fill::Level);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

// The flood of fillDepressions on std::priority_queue, for the comparison.
void binaryHeapFill(const GridGeometry& g, std::vector<float>& z) {
  std::vector<uint8_t> seen(g.cells(), 0);
  using Entry = std::pair<float, uint32_t>;
  // std::greater puts the lowest elevation on top; equal elevations come out by smaller cell
  // index.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  // The edge cells are the outlets: they start the flood and keep their elevation.
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r)
      if (c == 0 || r == 0 || c == g.ncols - 1 || r == g.nrows - 1) {
        seen[g.index(c, r)] = 1;
        open.emplace(z[g.index(c, r)], static_cast<uint32_t>(g.index(c, r)));
      }
  while (!open.empty()) {
    const size_t i = open.top().second;
    open.pop();
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = ct::d8Neighbour(g, i, k);
      if (j < 0 || seen[static_cast<size_t>(j)]) continue;
      // Marked when pushed, not when popped, so each cell enters the heap once.
      seen[static_cast<size_t>(j)] = 1;
      float& v = z[static_cast<size_t>(j)];
      // A neighbour no higher than the popped cell is raised to the next float above it, flats
      // included, so water can always step down towards the edge. From a cell at 10, a neighbour
      // at 8 becomes about 10.000001, and one at 12 stays. This must come before the push, as the
      // heap orders by the raised value.
      if (v <= z[i]) v = std::nextafter(z[i], std::numeric_limits<float>::infinity());
      open.emplace(v, static_cast<uint32_t>(j));
    }
  }
}

void BM_FillBinaryHeap(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> z = x.dem;
    state.ResumeTiming();
    binaryHeapFill(x.g, z);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

// The inputs are only read, so no copy or pause is needed; creating and freeing the result is part
// of the time.
void BM_Directions(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::terrain::flowDirections(x.g, x.filled));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Area(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::terrain::contributingArea(x.g, x.p));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Slope(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::terrain::slopes(x.g, x.filled, x.p));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

// Needs the filled surface, directions and areas together. The rate counts the cells of the whole
// grid, not those of the network.
void BM_Network(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::terrain::buildNetwork(x.g, x.filled, x.p, x.ad8, 100));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

}  // namespace

// Name replaces the template spelling in the report. The arguments are grid sides, so 4000 has 16
// times the cells of 1000, and comparing the two rates shows how a step scales.
BENCHMARK(BM_Fill<ct::terrain::Fill::Epsilon>)->Name("BM_Fill")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill<ct::terrain::Fill::Level>)->Name("BM_FillLevel")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBreach<false>)->Name("BM_FillBreach")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBreach<true>)->Name("BM_FillBreachOneThread")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBinaryHeap)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Directions)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Area)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slope)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Network)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
