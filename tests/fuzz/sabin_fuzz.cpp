// sabin on random grids and pairsort on random pairs: the heapsort must move
// every pair exactly as the literal rule does (compared bit for bit), and the
// tables must be written whatever the values (NaN, infinities, negatives).
#include <cstring>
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
  try {
    if (ct::sabin(area.data(), slope.data(), pairs.data(), number_of_points, method, binned, raw, ncols, nrows, dx,
                  dx, console) != 0)
      __builtin_trap();
  } catch (const ct::Fatal&) {
  }
  return 0;
}
