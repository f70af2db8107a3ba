// wenlode's labelling on the same generated basins: the linear labelling
// (each cell painted once) beside the repaint rule (each fill repaints all
// land above its start cell), which must leave the same grid and console.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "bench/wenlode/basin.h"
#include "programs/wenlode/wenlode.h"
#include "tests/support/plain_labelling.h"

namespace {

struct Prepared {
  ct::bench::Basin basin;
  ct::Subnetwork reaches;
};

const Prepared& prepared(int32_t n, int32_t depth) {
  static std::map<std::pair<int32_t, int32_t>, Prepared> cache;
  auto it = cache.find({n, depth});
  if (it == cache.end()) {
    Prepared p;
    p.basin = ct::bench::makeBasin(n, depth);
    p.reaches = ct::reachselect(p.basin.links, p.basin.points, 1, "bench");
    it = cache.emplace(std::make_pair(n, depth), std::move(p)).first;
  }
  return it->second;
}

struct Linear {
  std::vector<int16_t> grid;
  std::string console;
};

Linear linear(const Prepared& p) {
  const ct::bench::Basin& b = p.basin;
  ct::LabelInput in;
  in.links = b.links;
  in.points = b.points;
  in.reaches = &p.reaches;
  in.grid = {b.codes.data(), b.n, b.n, b.west, b.north, b.cellsize};
  std::ostringstream console;
  const ct::LabelPlan plan = ct::reachlabel(in, 1, 0, 2 * int64_t{p.reaches.N} - 1, console);
  Linear out{std::vector<int16_t>(b.codes.size(), 0), ""};
  ct::paintSubbasins(in.grid, plan, out.grid.data());
  console << plan.basins << " " << plan.highestReach;
  out.console = console.str();
  return out;
}

ct::test::PlainLabelResult repaint(const Prepared& p) {
  const ct::bench::Basin& b = p.basin;
  ct::test::PlainLabelResult r = ct::test::plainLabelling(b.links, b.points, p.reaches,
                                                          {b.codes.data(), b.n, b.n, b.west, b.north, b.cellsize});
  r.console += std::to_string(r.basins) + " " + std::to_string(r.highestReach);
  return r;
}

void BM_LinearLabelling(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(linear(p).grid.data());
  state.counters["cells"] = static_cast<double>(p.basin.codes.size());
  state.counters["reaches"] = p.reaches.IT;
}

// Also checks the grid and console text it leaves against the linear
// labelling's (outside the timing).
void BM_RepaintRule(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  ct::test::PlainLabelResult r;
  for (auto _ : state) {
    r = repaint(p);
    benchmark::DoNotOptimize(r.basin.data());
  }
  const Linear a = linear(p);
  if (!std::equal(a.grid.begin(), a.grid.end(), r.basin.begin(), r.basin.end()) || a.console != r.console)
    state.SkipWithError("the linear labelling leaves a different grid or console text");
  else
    state.SetLabel("same grid and console as linear: " + a.console);
  state.counters["cells"] = static_cast<double>(p.basin.codes.size());
  state.counters["reaches"] = p.reaches.IT;
}

// 4000 x 4000 cells with 25 and 100 junctions on the stem for both; 400 and
// 2000 (a junction every second row) for the linear labelling only.
BENCHMARK(BM_LinearLabelling)->Args({4000, 25})->Args({4000, 100})->Args({4000, 400})->Args({4000, 2000})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RepaintRule)->Args({4000, 25})->Args({4000, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
