// sabin on random grids and pairsort on random pairs: the heapsort must move
// every pair exactly as the literal rule does (compared bit for bit), and the
// tables must be written whatever the values (NaN, infinities, negatives):
// one raw line per interior cell with an area above 0, and bins whose counts
// add up to the same number (one empty bin when there is none).
#include <cstring>
#include <fstream>
#include <string>
#include <sstream>
#include <vector>

#include "common/fatal.h"
#include "programs/tamrick/tamrick.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/plain_heapsort.h"

namespace {

float value(ct::fuzz::Bytes& b) {
  const uint8_t sel = b.u8();
  if (sel < 200) return static_cast<float>(sel % 8) - 1.0f;  // ties, zero, a negative
  return b.f32();
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string binned = ct::fuzz::scratchPath("sa.dat");
  static const std::string raw = ct::fuzz::scratchPath("saraw.dat");
  ct::fuzz::Bytes b(data, size);
  const uint8_t mode = b.u8();
  if (mode & 1) {
    const size_t K = b.u8() % 64;
    std::vector<ct::SlopeAreaPair> pairs(K);
    std::vector<float> area(K), slope(K);
    for (size_t i = 0; i < K; ++i) {
      area[i] = pairs[i].area = value(b);
      slope[i] = pairs[i].slope = b.f32();
    }
    ct::pairsort(pairs.data(), K);
    ct::test::plainPairsort(area, slope);
    for (size_t i = 0; i < K; ++i)
      if (!sameBits(pairs[i].area, area[i]) || !sameBits(pairs[i].slope, slope[i])) __builtin_trap();
    return 0;
  }
  const int32_t ncols = b.u8() % 12;
  const int32_t nrows = b.u8() % 12;
  const int32_t method = static_cast<int32_t>(b.u8() % 4);
  const int32_t number_of_points = 1 + b.u8() % 40;
  const float dx = (mode & 2) ? b.f32() : static_cast<float>(1 + b.u8() % 30);
  const size_t cells = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
  std::vector<float> area(cells), slope(cells);
  for (size_t i = 0; i < cells; ++i) {
    area[i] = value(b);
    slope[i] = value(b);
  }
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(ncols, nrows) + 1);
  std::ostringstream console;
  ct::TamrickSettings settings;
  settings.binnedTable = binned;
  settings.rawTable = raw;
  settings.method = method;
  settings.number_of_points = number_of_points;
  size_t K = 0;
  for (int32_t c = 1; c + 1 < ncols; ++c)
    for (int32_t r = 1; r + 1 < nrows; ++r)
      if (area[static_cast<size_t>(c) * static_cast<size_t>(nrows) + static_cast<size_t>(r)] > 0) ++K;
  if (ct::sabin({area.data(), slope.data(), ncols, nrows, dx, dx, pairs.data()}, settings, console) != 0)
    __builtin_trap();
  if (lines(raw).size() != K + 1) __builtin_trap();
  const std::vector<std::string> bins = lines(binned);
  if (bins.size() < 2) __builtin_trap();
  size_t counted = 0;
  for (size_t i = 1; i < bins.size(); ++i) {
    if (bins[i].size() != 1 + 8 + 3 * 15) __builtin_trap();
    counted += static_cast<size_t>(std::stol(bins[i].substr(1, 8)));
  }
  if (counted != K || (K == 0 && bins.size() != 2)) __builtin_trap();
  return 0;
}
