// wenlode's basinfill alone: one fill of the largest basin of a generated DEM
// (bench/demnet's terrain, filled and given D8 codes by demnet's steps), per
// cell painted, with 16-bit and 32-bit subbasin cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "bench/demnet/terrain.h"
#include "programs/wenlode/wenlode.h"
#include "terrain/terrain.h"

namespace {

struct Terrain {
  ct::GridGeometry shape;
  ct::Grid<int16_t> flow;  // the D8 codes
  int32_t col = 0, row = 0;  // the outlet of the largest basin
  int64_t cells = 0;         // cells that drain to it
};

const Terrain& terrain(int n) {
  static std::map<int, Terrain> cache;
  if (auto it = cache.find(n); it != cache.end()) return it->second;
  Terrain t;
  t.shape.ncols = t.shape.nrows = n;
  t.shape.cellsize = 30;
  t.shape.bndbox[2] = t.shape.bndbox[3] = 30.0 * n;
  std::vector<float> z = ct::bench::makeDem(n, n);
  ct::terrain::fillDepressions(t.shape, z);
  const std::vector<int16_t> codes = ct::terrain::flowDirections(t.shape, z);
  t.flow = ct::Grid<int16_t>(t.shape);
  std::copy(codes.begin(), codes.end(), t.flow.data());
  const auto area = ct::terrain::contributingArea(t.shape, codes);
  // The fill never starts on the outer ring; the largest area off it.
  size_t best = 0;
  for (size_t i = 0; i < area.size(); ++i)
    if (!t.shape.onRing(i) && area[i] > area[best]) best = i;
  t.col = t.shape.column(best);
  t.row = t.shape.row(best);
  t.cells = area[best];
  return cache.emplace(n, std::move(t)).first->second;
}

template <class Cell>
void BM_Fill(benchmark::State& state) {
  const Terrain& t = terrain(static_cast<int>(state.range(0)));
  ct::Grid<Cell> basin(t.flow.geometry);
  ct::FillWork work;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill_n(basin.data(), basin.cells(), Cell{0});
    state.ResumeTiming();
    ct::basinfill(t.flow, basin, t.col, t.row, Cell{1}, work);
    benchmark::DoNotOptimize(basin.data());
  }
  state.counters["cells"] = static_cast<double>(t.cells);
  state.SetItemsProcessed(state.iterations() * t.cells);
}

BENCHMARK(BM_Fill<int16_t>)->Name("basinfill/int16")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill<int32_t>)->Name("basinfill/int32")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
