// The subnetwork walk of pellor and quonder (stop at N = 25000), its indexed
// pick against the plain scan of the whole candidate list, on generated
// networks with every source above the threshold. Both walks are first
// checked to build the same Subnetwork; the run ends with the ratios
// plain / indexed at each size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "network/walk.h"
#include "tests/support/plain_walk.h"
#include "tools/netgen/netgen.h"

namespace {

const ct::GeneratedNetwork& network(int32_t sources) {
  static std::map<int32_t, ct::GeneratedNetwork> cache;
  auto it = cache.find(sources);
  if (it == cache.end()) {
    ct::NetgenOptions o;
    o.seed = 2024;
    o.sources = sources;
    o.areaQuantum = 1000;  // many tied keys, as in real networks at the support area
    it = cache.emplace(sources, ct::generateNetwork(o)).first;
  }
  return it->second;
}

ct::WalkParams pellorParams() {
  ct::WalkParams p;
  p.maxMagnitude = ct::MAX_MAGNITUDE;
  p.capacity = 2 * ct::MAX_MAGNITUDE;
  return p;
}

bool sameSubnetwork(const ct::Subnetwork& a, const ct::Subnetwork& b) {
  return a.IT == b.IT && a.N == b.N && a.links.size() == b.links.size() &&
         std::memcmp(a.links.data(), b.links.data(), a.links.size() * sizeof a.links[0]) == 0;
}

template <bool Plain>
void BM_Walk(benchmark::State& state) {
  const auto& g = network(static_cast<int32_t>(state.range(0)));
  const ct::WalkParams p = pellorParams();
  int32_t n = 0;
  for (auto _ : state) {
    const ct::Subnetwork s = Plain ? ct::test::plainWalk(g.links, g.points, p) : ct::walk(g.links, g.points, p);
    n = s.N;
    benchmark::DoNotOptimize(s.links.data());
  }
  state.counters["N"] = n;
}

BENCHMARK(BM_Walk<false>)->Name("indexed")->Arg(1000)->Arg(5000)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk<true>)->Name("plain")->Arg(1000)->Arg(5000)->Arg(25000)->Unit(benchmark::kMillisecond);

// Prints the usual table, then one ratio per size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      perIteration_[name.substr(0, slash)][std::stoi(name.substr(slash + 1))] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [size, indexed] : perIteration_["indexed"]) {
      const auto& plain = perIteration_["plain"];
      if (auto it = plain.find(size); it != plain.end())
        std::printf("sources %d: plain / indexed = %.1f\n", size, it->second / indexed);
    }
  }

 private:
  std::map<std::string, std::map<int, double>> perIteration_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int32_t sources : {1000, 5000, 25000}) {
    const auto& g = network(sources);
    if (!sameSubnetwork(ct::walk(g.links, g.points, pellorParams()),
                        ct::test::plainWalk(g.links, g.points, pellorParams()))) {
      std::printf("the indexed and the plain walk differ at %d sources\n", sources);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
