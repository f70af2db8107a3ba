// The ASCII grid writer: six header lines, then the cells formatted with
// std::to_chars and an exact six-digit formatter, byte for byte what
// "%hd ", "%d " and "%g " give.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/parallel.h"
#include "grid/ascii.h"
#include "grid/grid.h"

namespace ct::ascii {
namespace {

// The longest value with its blank: "%g" of a float ("-1.17549e-38 ") or a
// 32-bit integer ("-2147483648 "); the formatting may store up to 8 bytes
// beyond a value, which the next one overwrites.
constexpr size_t kMaxValue = 14;
constexpr size_t kSlack = 16;

inline char* formatValue(char* p, char* end, int16_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char* end, int32_t v) { return std::to_chars(p, end, v).ptr; }
inline char* formatValue(char* p, char*, float v) { return formatFloat(p, v); }

using u128 = unsigned __int128;

constexpr auto kPowersOfTen = [] {
  std::array<u128, 39> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// Digit pairs "00" .. "99".
constexpr auto kPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The six digits of q (100000 .. 999999) as the bytes of a word, the first
// digit lowest.
inline uint64_t sixDigits(uint32_t q) {
  char text[8] = {};
  std::memcpy(text, &kPairs[2 * (q / 10000)], 2);
  std::memcpy(text + 2, &kPairs[2 * (q / 100 % 100)], 2);
  std::memcpy(text + 4, &kPairs[2 * (q % 100)], 2);
  uint64_t word;
  std::memcpy(&word, text, 8);
  return word;
}

// The digits of word with a point after the first `at` (1 .. 6) of them.
inline uint64_t withPoint(uint64_t word, int at) {
  const int shift = 8 * at;
  const uint64_t low = word & ((uint64_t{1} << shift) - 1);
  return low | (uint64_t{'.'} << shift) | ((word >> shift) << (shift + 8));
}

// The six significant digits of the positive finite value m * 2^e2, rounded
// to nearest with ties to even as printf rounds, and its decimal exponent;
// false where the exact arithmetic would leave 128 bits.
bool sixSignificant(uint32_t m, int e2, uint32_t& digits, int& exponent) {
  const int bits = 32 - std::countl_zero(m);
  // floor(log10(2) * (e2 + bits - 1)), the exponent of the leading power of
  // two, is the decimal exponent or one below it.
  int k = ((e2 + bits - 1) * 1233) >> 12;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int s = 5 - k;
    if (s > 30 || -s > 38) return false;
    // q: the value over 10^(k - 5) truncated; the rest, doubled, against
    // the divisor decides the rounding.
    u128 q, twiceRest, divisor;
    if (s >= 0) {
      const u128 n = static_cast<u128>(m) * kPowersOfTen[static_cast<size_t>(s)];
      if (e2 >= 0) {
        q = n << e2, twiceRest = 0, divisor = 1;
      } else {
        if (-e2 >= 127) return false;
        const int shift = -e2;
        q = n >> shift;
        twiceRest = (n & ((u128{1} << shift) - 1)) << 1;
        divisor = u128{1} << shift;
      }
    } else {
      u128 n = static_cast<u128>(m);
      divisor = kPowersOfTen[static_cast<size_t>(-s)];
      if (e2 >= 0) {
        n <<= e2;
      } else {
        divisor <<= -e2;
      }
      q = n / divisor;
      twiceRest = (n - q * divisor) << 1;
    }
    if (q >= 1000000) {
      ++k;
      continue;
    }
    if (q < 100000) {
      --k;
      continue;
    }
    if (twiceRest > divisor || (twiceRest == divisor && (q & 1) != 0)) ++q;
    if (q == 1000000) q = 100000, ++k;
    digits = static_cast<uint32_t>(q);
    exponent = k;
    return true;
  }
  return false;
}

}  // namespace

char* formatFloat(char* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  if (bits >> 31) *p++ = '-';
  bits &= 0x7fffffffu;
  if (bits >= 0x7f800000u) {
    // glibc's spellings; the sign is written above, "-nan" included.
    std::memcpy(p, bits == 0x7f800000u ? "inf" : "nan", 3);
    return p + 3;
  }
  if (bits == 0) {
    *p = '0';
    return p + 1;
  }
  const bool subnormal = bits < 0x00800000u;
  const uint32_t m = subnormal ? bits : (bits & 0x007fffffu) | 0x00800000u;
  const int e2 = subnormal ? -149 : static_cast<int>(bits >> 23) - 150;
  uint32_t q;
  int x;
  if (!sixSignificant(m, e2, q, x)) {
    // printf promotes a float argument to double; "%g" is precision 6.
    return std::to_chars(p, p + kMaxValue, std::fabs(static_cast<double>(v)), std::chars_format::general, 6).ptr;
  }
  const uint64_t word = sixDigits(q);
  // The significant digits without trailing zeros: the zero bytes above the
  // last digit other than '0' (bytes 6 and 7 are zero).
  const int digits = 8 - (std::countl_zero(word ^ 0x0000303030303030u) >> 3);
  if (x >= -4 && x < 6) {
    if (x >= 0) {
      // "123.45", "100000", "1.5": a point after x + 1 digits when more follow.
      const uint64_t text = withPoint(word, x + 1);
      std::memcpy(p, &text, 8);
      return p + (digits > x + 1 ? digits + 1 : x + 1);
    }
    // "0.000123": the zeros after the point, then the digits.
    std::memcpy(p, "0.000000", 8);
    std::memcpy(p + 1 - x, &word, 8);
    return p + 1 - x + digits;
  }
  // "1.5e-07", "2e+10".
  const uint64_t text = withPoint(word, 1);
  std::memcpy(p, &text, 8);
  p += digits > 1 ? digits + 1 : 1;
  p[0] = 'e';
  p[1] = x < 0 ? '-' : '+';
  std::memcpy(p + 2, &kPairs[2 * static_cast<size_t>(x < 0 ? -x : x)], 2);
  return p + 4;
}

namespace {

// The text of rows r0 .. r0 + rows - 1. They are first gathered from the
// column-major block, so that every column is read a run of cells at a time.
template <class T>
void formatRows(void* const* matrix, int ncols, int r0, int rows, std::vector<T>& stage, std::vector<char>& out) {
  const size_t cols = static_cast<size_t>(ncols);
  stage.resize(cols * static_cast<size_t>(rows));
  for (size_t c = 0; c < cols; ++c) {
    const T* column = static_cast<const T*>(matrix[c]) + r0;
    for (int rr = 0; rr < rows; ++rr) stage[static_cast<size_t>(rr) * cols + c] = column[rr];
  }
  out.resize(static_cast<size_t>(rows) * (cols * kMaxValue + cols / 40 + 1) + kSlack);
  char* p = out.data();
  char* const end = out.data() + out.size();
  for (int rr = 0; rr < rows; ++rr) {
    const T* row = stage.data() + static_cast<size_t>(rr) * cols;
    for (size_t c = 0; c < cols; ++c) {
      p = formatValue(p, end, row[c]);
      *p++ = ' ';
      if ((c + 1) % 40 == 0) *p++ = '\n';
    }
    *p++ = '\n';
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

// Tasks of rows are formatted side by side into a ring of slots and written
// in order as they complete, so that the writing overlaps the formatting:
// the thread that completes the next task to be written writes it (and any
// ready after it), and a thread waits for its slot only while the task a
// round of slots back is still unwritten.
template <class T>
void writeTyped(std::FILE* fp, void* const* matrix, int ncols, int nrows) {
  // At least 16 rows a task where the rows allow, so that every column is
  // read a cache line at a time.
  constexpr size_t kValuesPerTask = size_t{1} << 16;
  const size_t total = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
  const size_t threads = total < (size_t{1} << 16) ? 1 : threadCount();
  const int rowsPerTask = static_cast<int>(std::max<size_t>(1, kValuesPerTask / static_cast<size_t>(ncols)));
  const size_t taskCount = static_cast<size_t>((nrows + rowsPerTask - 1) / rowsPerTask);
  struct alignas(64) Slot {
    std::vector<T> stage;
    std::vector<char> text;
    size_t task = SIZE_MAX;  // the task whose text the slot holds
  };
  auto format = [&](size_t t, Slot& slot) {
    const int first = static_cast<int>(t) * rowsPerTask;
    formatRows(matrix, ncols, first, std::min(rowsPerTask, nrows - first), slot.stage, slot.text);
  };
  if (threads == 1 || taskCount == 1) {
    Slot slot;
    for (size_t t = 0; t < taskCount; ++t) {
      format(t, slot);
      std::fwrite(slot.text.data(), 1, slot.text.size(), fp);
    }
    return;
  }
  // A slot for each thread and half as many again for finished tasks that
  // wait for the one before them: the text held stays below what batches of
  // four tasks a thread held.
  std::vector<Slot> slots(threads + (threads + 1) / 2);
  std::mutex lock;
  std::condition_variable changed;
  size_t written = 0;
  bool failed = false;
  onThreads(threads, taskCount, [&](size_t t) {
    Slot& slot = slots[t % slots.size()];
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return failed || t < written + slots.size(); });
    if (failed) return;
    hold.unlock();
    try {
      format(t, slot);
    } catch (...) {
      hold.lock();
      failed = true;
      changed.notify_all();
      throw;
    }
    hold.lock();
    slot.task = t;
    if (t != written) return;
    // This thread writes until it reaches a task not yet formatted.
    while (written < taskCount && slots[written % slots.size()].task == written) {
      Slot& next = slots[written % slots.size()];
      hold.unlock();
      std::fwrite(next.text.data(), 1, next.text.size(), fp);
      hold.lock();
      ++written;
      changed.notify_all();
    }
  });
}

}  // namespace

void writeValues(std::FILE* fp, void* const* matrix, int datatype, int ncols, int nrows) {
  if (ncols <= 0 || nrows <= 0) return;
  switch (datatype) {
    case GRID_SHORT: writeTyped<int16_t>(fp, matrix, ncols, nrows); break;
    case GRID_INT: writeTyped<int32_t>(fp, matrix, ncols, nrows); break;
    default: writeTyped<float>(fp, matrix, ncols, nrows); break;
  }
}

void writeHeader(std::FILE* fp, const GridGeometry& geo) {
  std::fprintf(fp, "ncols\t%d\n", geo.ncols);
  std::fprintf(fp, "nrows\t%d\n", geo.nrows);
  std::fprintf(fp, "xllcenter\t%f\n", geo.bndbox[0] + geo.dx * 0.5);
  std::fprintf(fp, "yllcenter\t%f\n", geo.bndbox[1] + geo.dy * 0.5);
  std::fprintf(fp, "cellsize\t%f\n", geo.cellsize);
  std::fprintf(fp, "nodata_value\t%g\n", static_cast<double>(geo.nodata));
}

int writeGrid(const char* file, void* const* data, int datatype, const GridGeometry& geo, std::string& message) {
  // The grid takes the place of an earlier one only once it is whole.
  AtomicFile fp;
  if (fp.open(file, AtomicFile::Mode::Replace) != 0) {
    message = std::string("\nERROR: Cannot open output file (") + file + ").\n\n";
    return 4;
  }
  writeHeader(fp.get(), geo);
  const bool known = datatype == GRID_SHORT || datatype == GRID_INT || datatype == GRID_FLOAT;
  if (known) writeValues(fp.get(), data, datatype, geo.ncols, geo.nrows);
  // A file cut short (a full disk) must not be reported as written.
  if (fp.commit() != 0) {
    message = std::string("\nERROR: Cannot write output file (") + file + ").\n\n";
    return 4;
  }
  if (!known) message = "\nERROR: unknown datatype (" + std::to_string(datatype) + ").\n\n";
  return 0;
}

}  // namespace ct::ascii
