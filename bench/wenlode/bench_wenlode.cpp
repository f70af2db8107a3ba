// wenlode's labelling on the same generated basins: the linear labelling
// (each cell painted once) beside the repaint rule (each fill repaints all
// land above its start cell), which must leave the same grid and console.
// Also the reach selection on a network of a million links, and the loader
// of the two network files beside one fscanf per value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "bench/wenlode/basin.h"
#include "programs/wenlode/wenlode.h"
#include "tests/support/plain_labelling.h"

namespace {

// One generated basin in the forms the two labellings take, so that both start from the same
// links, points, codes and reaches.
struct Prepared {
  ct::bench::Basin basin;
  ct::Grid<int16_t> flow;  // the basin's codes
  ct::Subnetwork reaches;
};

// Builds the basin for a size and junction count on the first request and returns the cached one
// afterwards. The reference stays valid while other sizes are added, since std::map does not move
// its elements. Callers fetch it before their timing loop, which keeps the generation out of the
// measured time.
const Prepared& prepared(int32_t n, int32_t depth) {
  static std::map<std::pair<int32_t, int32_t>, Prepared> cache;
  auto it = cache.find({n, depth});
  if (it == cache.end()) {
    Prepared p;
    p.basin = ct::bench::makeBasin(n, depth);
    const ct::bench::Basin& b = p.basin;
    ct::GridGeometry g;
    g.ncols = g.nrows = b.n;
    g.cellsize = b.cellsize;
    g.bndbox[0] = b.west;
    g.bndbox[3] = b.north;
    p.flow = ct::Grid<int16_t>(g);
    // A flat copy, so the grid takes over the column-major order of the codes: with n = 4000,
    // column 2, row 5 is element 2 * 4000 + 5 = 8005.
    std::copy(b.codes.begin(), b.codes.end(), p.flow.data());
    // makeBasin gives every link order 1, so threshold 1 makes each link a reach: 2 * depth + 1 of
    // them, 201 for 100 junctions.
    p.reaches = ct::reachselect(p.basin.links, p.basin.points, 1, "bench");
    it = cache.emplace(std::make_pair(n, depth), std::move(p)).first;
  }
  return it->second;
}

struct Linear {
  ct::Grid<int16_t> grid;
  std::string console;
};

// labelReaches first works out a plan from the network, sending its messages to the console
// stream; paintSubbasins then fills the output grid from the flow codes and that plan.
// BM_LinearLabelling times the whole call, including the setup of the input and the output grid.
Linear linear(const Prepared& p) {
  const ct::bench::Basin& b = p.basin;
  ct::LabelInput in;
  in.links = b.links;
  in.points = b.points;
  in.reaches = &p.reaches;
  in.grid = p.flow.geometry;
  std::ostringstream console;
  const ct::LabelPlan plan = ct::labelReaches(in, ct::linesTo(console));
  Linear out{ct::Grid<int16_t>(p.flow.geometry, 0), ""};
  ct::paintSubbasins(p.flow, plan, out.grid);
  // The two totals end the text in the same form as in repaint(), one space between and no
  // newline. BM_RepaintRule compares the texts whole, so both places must change together.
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
  // The temporary result lives until the end of this statement, so the pointer is still valid
  // inside DoNotOptimize.
  for (auto _ : state) benchmark::DoNotOptimize(linear(p).grid.data());
  state.counters["cells"] = static_cast<double>(p.basin.codes.size());
  state.counters["reaches"] = p.reaches.IT;
}

// Also checks the grid and console text it leaves against the linear
// labelling's (outside the timing).
void BM_RepaintRule(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  // Declared outside the loop so that the last result is still there for the comparison.
  ct::test::PlainLabelResult r;
  for (auto _ : state) {
    r = repaint(p);
    benchmark::DoNotOptimize(r.basin.data());
  }
  const Linear a = linear(p);
  // With both end iterators given, std::equal also fails when the two grids differ in length.
  if (!std::equal(a.grid.values().begin(), a.grid.values().end(), r.basin.begin(), r.basin.end()) ||
      a.console != r.console)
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
// The cost of the repaint rule grows with the junction count, as land near the top is painted
// again for each junction below it. Each size runs a single iteration, so its time is one sample.
BENCHMARK(BM_RepaintRule)->Args({4000, 25})->Args({4000, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

// Network files of 1,000,000 links and 3,000,000 points (about 38 and
// 110 MB), written once into a scratch folder.
struct NetworkFiles {
  std::string dir, tree, coord;
  NetworkFiles() {
    // The process id in the name keeps runs going on at the same time out of each other's folder.
    dir = (std::filesystem::temp_directory_path() / ("bench_wenlode_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    tree = dir + "/ntree.dat";
    coord = dir + "/ncoord.dat";
    std::FILE* f = std::fopen(tree.c_str(), "w");
    // Link i owns points 3i to 3i + 2, so the last link ends at point 2999999, the last row of the
    // coordinate file. Link 5 is written as 5 15 17 1 11 12 6.
    for (int i = 0; i < 1000000; ++i)
      std::fprintf(f, "%d %d %d %d %d %d %d\n", i, 3 * i, 3 * i + 2, i / 2 - 1, 2 * i + 1, 2 * i + 2, 1 + i % 9);
    std::fclose(f);
    f = std::fopen(coord.c_str(), "w");
    // With %.6g, areas from a million up are written with an exponent: 995625 stays as it is,
    // while 5625 * 4096 becomes 2.304e+07. The loaders therefore meet both notations.
    for (int i = 0; i < 3000000; ++i)
      std::fprintf(f, "%.3f %.3f %.2f %.4f %.6g\n", 731962.5 + i * 0.37, 4037587.5 - i * 0.21, i * 1.5,
                   300 + i % 1000 * 0.01, 5625.0 * (1 + i % 4096));
    std::fclose(f);
  }
  ~NetworkFiles() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }
};

// The files are written on the first call, shared by both loading benchmarks, and removed when the
// static is destroyed at normal exit.
const NetworkFiles& networkFiles() {
  static const NetworkFiles files;
  return files;
}

// The rule the loader replaces: count the lines, then one fscanf per value.
template <class Row, int NV>
std::vector<Row> fscanfLoad(const std::string& path, const char* format) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  const int64_t lines = ct::countLines(f);
  std::fclose(f);
  std::vector<Row> rows(static_cast<size_t>(lines));
  // Opened again to read from the first line. Each row is then filled as NV consecutive 4-byte
  // values, value k at byte 4 * k, so Row must consist of exactly such fields in file order and
  // the format must match their type. A value that cannot be read aborts the run.
  f = std::fopen(path.c_str(), "r");
  for (Row& row : rows)
    for (int k = 0; k < NV; ++k)
      if (std::fscanf(f, format, reinterpret_cast<char*>(&row) + 4 * k) != 1) std::abort();
  std::fclose(f);
  return rows;
}

void BM_LoadNetworkFiles(benchmark::State& state) {
  const NetworkFiles& files = networkFiles();
  for (auto _ : state) {
    const auto links = ct::loadTreeFile(files.tree);
    const auto points = ct::loadCoordFile(files.coord);
    benchmark::DoNotOptimize(links.data());
    benchmark::DoNotOptimize(points.data());
  }
}

// Also checks that both give the same tables.
void BM_LoadNetworkFilesFscanf(benchmark::State& state) {
  const NetworkFiles& files = networkFiles();
  std::vector<ct::LinkRecord> links;
  std::vector<ct::PointRecord> points;
  for (auto _ : state) {
    links = fscanfLoad<ct::LinkRecord, 7>(files.tree, "%d");
    points = fscanfLoad<ct::PointRecord, 5>(files.coord, "%f");
    benchmark::DoNotOptimize(links.data());
    benchmark::DoNotOptimize(points.data());
  }
  const auto ourLinks = ct::loadTreeFile(files.tree);
  const auto ourPoints = ct::loadCoordFile(files.coord);
  // The sizes are compared first, so memcmp only runs over tables of equal length. It compares
  // bits, so a coordinate rounded differently in its last place counts as a difference.
  if (ourLinks.size() != links.size() || ourPoints.size() != points.size() ||
      std::memcmp(ourLinks.data(), links.data(), links.size() * sizeof(ct::LinkRecord)) != 0 ||
      std::memcmp(ourPoints.data(), points.data(), points.size() * sizeof(ct::PointRecord)) != 0)
    state.SkipWithError("the loader's tables differ from fscanf's");
  else
    state.SetLabel("same tables as the loader");
}

// A random binary network of 2 * sources - 1 links, two points each, with
// Strahler orders and areas that grow downstream.
struct RandomNetwork {
  std::vector<ct::LinkRecord> links;
  std::vector<ct::PointRecord> points;
};

// Grows the tree from link 0, the outlet, by repeatedly giving a random leaf two upstream links,
// then fills in orders and areas from the sources down. The fixed starting state yields the same
// network in every run.
const RandomNetwork& randomNetwork(int32_t sources) {
  static std::map<int32_t, RandomNetwork> cache;
  auto it = cache.find(sources);
  if (it != cache.end()) return it->second;
  RandomNetwork net;
  // Each step adds two links and one more source: 500000 sources make 999999 links.
  const int32_t nlinks = 2 * sources - 1;
  net.links.assign(static_cast<size_t>(nlinks), ct::LinkRecord{0, 0, 0, -1, -1, -1, 1});
  // The links that have no upstream links yet. In each step the chosen leaf's slot goes to its
  // first new link and the second is appended: {0} becomes {1, 2}, and splitting link 2 then gives
  // {1, 3, 4}.
  std::vector<int32_t> leaves{0};
  uint64_t state = 12345;
  const auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (int32_t made = 1; made < nlinks; made += 2) {
    const size_t at = next() % leaves.size();
    const int32_t j = leaves[at];
    leaves[at] = made;
    leaves.push_back(made + 1);
    net.links[static_cast<size_t>(j)].upstreamLink1 = made;
    net.links[static_cast<size_t>(j)].upstreamLink2 = made + 1;
    net.links[static_cast<size_t>(made)].downstreamLink = j;
    net.links[static_cast<size_t>(made + 1)].downstreamLink = j;
  }
  std::vector<float> area(static_cast<size_t>(nlinks), 1);
  for (int32_t j = nlinks - 1; j >= 0; --j) {  // children have larger numbers
    ct::LinkRecord& l = net.links[static_cast<size_t>(j)];
    // Link 0 is the outlet and never an upstream link, and sources hold -1, so a positive number
    // means both upstream links exist.
    if (l.upstreamLink1 > 0) {
      const ct::LinkRecord& a = net.links[static_cast<size_t>(l.upstreamLink1)];
      const ct::LinkRecord& b = net.links[static_cast<size_t>(l.upstreamLink2)];
      l.order = ct::strahlerJoin(a.order, b.order);
      area[static_cast<size_t>(j)] = area[static_cast<size_t>(l.upstreamLink1)] + area[static_cast<size_t>(l.upstreamLink2)];
    }
    l.startPoint = 2 * j;
    l.endPoint = 2 * j + 1;
  }
  // Two points per link, pushed in link order to match startPoint 2j and endPoint 2j + 1. Both
  // carry the link's source count times 100 as area.
  for (int32_t j = 0; j < nlinks; ++j)
    for (int k = 0; k < 2; ++k) net.points.push_back({0, 0, 0, 0, area[static_cast<size_t>(j)] * 100.0f});
  return cache.emplace(sources, std::move(net)).first->second;
}

// Reach selection on 10^6 links: every link a reach (threshold 1), and the
// reaches of order 3 and above.
void BM_ReachSelect(benchmark::State& state) {
  const RandomNetwork& net = randomNetwork(static_cast<int32_t>(state.range(0)));
  int32_t reaches = 0;
  for (auto _ : state) reaches = ct::reachselect(net.links, net.points, static_cast<int32_t>(state.range(1)), "bench").IT;
  state.counters["links"] = static_cast<double>(net.links.size());
  state.counters["reaches"] = reaches;
}

BENCHMARK(BM_ReachSelect)->Args({500000, 1})->Args({500000, 3})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoadNetworkFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadNetworkFilesFscanf)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken the library's own flags out of argv, so whatever is left is
  // unknown and ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
