// The number fields against snprintf doing the same conversion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/fields.h"

namespace {

// Formats the same 4096 floats into one string per iteration, through ct::putE and ct::putF and
// through snprintf with the same widths. The generator has a fixed seed, so values() gives each
// benchmark the same numbers. An item is one number, which makes the reported rates numbers per
// second.
std::vector<float> values() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1e6f, 1e6f);
  std::vector<float> v(4096);
  for (float& x : v) x = d(rng);
  return v;
}

void BM_putE(benchmark::State& state) {
  const auto v = values();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (float x : v) ct::putE(out, x, 14, 7);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void BM_snprintfE(benchmark::State& state) {
  const auto v = values();
  std::string out;
  char buf[32];
  for (auto _ : state) {
    out.clear();
    // snprintf returns the length to append, and has filled buf before append reads it. 1234.5
    // gives two blanks and 1.234500E+03, 14 characters.
    for (float x : v) out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%14.6E", x)));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void BM_putF(benchmark::State& state) {
  const auto v = values();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (float x : v) ct::putF(out, x, 12, 5);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void BM_snprintfF(benchmark::State& state) {
  const auto v = values();
  std::string out;
  char buf[64];
  for (auto _ : state) {
    out.clear();
    // The width is a minimum: -123456.5 gives -123456.50000, 13 characters, so the length must
    // come from snprintf.
    for (float x : v) out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%12.5f", x)));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

BENCHMARK(BM_putE);
BENCHMARK(BM_snprintfE);
BENCHMARK(BM_putF);
BENCHMARK(BM_snprintfF);

}  // namespace
