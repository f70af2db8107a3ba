// tamrick's stages on the same generated grids: reading both grids,
// collecting the pairs, the pair heapsort beside std::sort on the same pairs
// (the price of its fixed order of equal areas), and writing both tables.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/tamrick/terrain.h"
#include "common/output.h"
#include "grid/grid.h"
#include "programs/tamrick/tamrick.h"

namespace {

namespace fs = std::filesystem;

// Grids are generated once per size and shared: terrain() keeps them in memory, gridPrefix()
// writes them to the scratch folder on first use, and collected() rebuilds the unsorted pairs from
// them on each call. The stage benchmarks prepare those inputs before their timed loop, so the
// loop holds one step of the program, while BM_WholeRun starts from the files and runs the whole
// of it. The references handed out stay valid as sizes are added, because std::map does not move
// its elements.
const ct::bench::Terrain& terrain(int n) {
  static std::map<int, ct::bench::Terrain> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, ct::bench::makeTerrain(n, n)).first;
  return it->second;
}

std::vector<ct::SlopeAreaPair> collected(int n) {
  const auto& t = terrain(n);
  // Sized for every interior cell, then cut to the count that collectPairs returns.
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(n, n));
  pairs.resize(ct::collectPairs(t.area.data(), t.slope.data(), n, n, ct::scaleFactor(2, 30.0f, 30.0f), pairs.data()));
  return pairs;
}

// A scratch folder for the grid files and tables, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string name = "bench_tamrick_";
    // The process id keeps simultaneous runs out of each other's folder.
    name += std::to_string(::getpid());
    dir = fs::temp_directory_path() / name;
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The error_code form reports a failed removal without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& scratch() {
  static const Scratch s;
  return s.dir;
}

std::string gridPrefix(int n) {
  std::string name = "g";  // appended, not "g" + ..., which GCC 12 mis-warns about
  name += std::to_string(n);
  const std::string prefix = (scratch() / name).string();
  // One name stands for both files, since writeD8Grids writes the two in one call.
  if (!fs::exists(prefix + "ad8.asc")) ct::bench::writeD8Grids(prefix, terrain(n));
  return prefix;
}

void BM_ReadGrids(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string prefix = gridPrefix(n);
  for (auto _ : state) {
    for (const char* suffix : {"sd8.asc", "ad8.asc"}) {
      const ct::Grid<float> grid = ct::readGrid<float>(prefix + suffix);
      benchmark::DoNotOptimize(grid.data());
    }
  }
  // Two grids per pass, so n = 1000 counts 2,000,000 cells.
  state.SetItemsProcessed(state.iterations() * 2 * int64_t(n) * n);
}

void BM_Collect(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto& t = terrain(n);
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(n, n));
  for (auto _ : state)
    benchmark::DoNotOptimize(ct::collectPairs(t.area.data(), t.slope.data(), n, n, 900.0, pairs.data()));
  state.SetItemsProcessed(state.iterations() * int64_t(n) * n);
}

template <typename Sort>
void sortBench(benchmark::State& state, Sort sort) {
  const auto input = collected(static_cast<int>(state.range(0)));
  std::vector<ct::SlopeAreaPair> pairs;
  for (auto _ : state) {
    state.PauseTiming();
    // The sort works in place: without a fresh copy, each pass after the first would get input
    // already in order.
    pairs = input;
    state.ResumeTiming();
    sort(pairs);
    benchmark::DoNotOptimize(pairs.data());
  }
  state.counters["pairs"] = double(input.size());
  state.SetItemsProcessed(state.iterations() * int64_t(input.size()));
}

void BM_Pairsort(benchmark::State& state) {
  sortBench(state, [](std::vector<ct::SlopeAreaPair>& p) { ct::pairsort(p.data(), p.size()); });
}

void BM_StdSort(benchmark::State& state) {
  sortBench(state, [](std::vector<ct::SlopeAreaPair>& p) {
    std::sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.area < b.area; });
  });
}

void BM_WriteTables(benchmark::State& state) {
  auto pairs = collected(static_cast<int>(state.range(0)));
  ct::pairsort(pairs.data(), pairs.size());
  const std::string binned = (scratch() / "w_sa.dat").string(), raw = (scratch() / "w_saraw.dat").string();
  for (auto _ : state) {
    // Opening and closing both tables is part of the measured time.
    ct::OutputFile b(binned), r(raw);
    ct::writeTables(b, r, pairs.data(), pairs.size(), 100);
    b.close();
    r.close();
  }
  state.counters["raw_bytes"] = double(fs::file_size(raw));
  state.SetItemsProcessed(state.iterations() * int64_t(pairs.size()));
}

void BM_WholeRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // gridPrefix writes any missing grid files here, before the timing starts.
  const auto s = ct::settingsFromCommandLine({gridPrefix(n) + ".asc", "-m", "2"});
  std::ostringstream console;
  for (auto _ : state) benchmark::DoNotOptimize(ct::runTamrick(s, console));
}

// Wall-clock time includes waiting for the disk, which CPU time would leave out. The pass count is
// fixed at three for every stage and size.
#define STAGE(fn) BENCHMARK(fn)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
STAGE(BM_ReadGrids);
STAGE(BM_Collect);
STAGE(BM_Pairsort);
STAGE(BM_StdSort);
STAGE(BM_WriteTables);
STAGE(BM_WholeRun);

}  // namespace

BENCHMARK_MAIN();
