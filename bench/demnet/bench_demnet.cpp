// demnet's steps on the same generated DEMs, in memory: the priority-flood
// fill, D8 directions, contributing area, slope and the network of the
// largest basin.
#include <benchmark/benchmark.h>

#include <map>

#include "bench/demnet/terrain.h"
#include "tools/demnet/demnet.h"

namespace {

using ct::demnet::GridShape;

struct Prepared {
  GridShape g;
  std::vector<float> dem, filled;
  std::vector<int16_t> p;
  std::vector<int32_t> ad8;
};

const Prepared& prepared(int n) {
  static std::map<int, Prepared> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Prepared x;
  x.g.ncols = x.g.nrows = n;
  x.g.cellsize = 30;
  x.g.bndbox[2] = x.g.bndbox[3] = 30.0 * n;
  x.dem = ct::bench::makeDem(n, n);
  x.filled = x.dem;
  ct::demnet::fillDepressions(x.g, x.filled);
  x.p = ct::demnet::flowDirections(x.g, x.filled);
  x.ad8 = ct::demnet::contributingArea(x.g, x.p);
  return cache.emplace(n, std::move(x)).first->second;
}

void BM_Fill(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> z = x.dem;
    state.ResumeTiming();
    ct::demnet::fillDepressions(x.g, z);
    benchmark::DoNotOptimize(z.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Directions(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::demnet::flowDirections(x.g, x.filled));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Area(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::demnet::contributingArea(x.g, x.p));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Slope(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::demnet::slopes(x.g, x.filled, x.p));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

void BM_Network(benchmark::State& state) {
  const Prepared& x = prepared(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ct::demnet::buildNetwork(x.g, x.filled, x.p, x.ad8, 100));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.g.cells()));
}

}  // namespace

BENCHMARK(BM_Fill)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Directions)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Area)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slope)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Network)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
