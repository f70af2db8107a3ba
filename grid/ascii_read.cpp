// The ASCII grid reader: a keyword header read line by line, then the cell
// values, in pieces that threads read and parse side by side, giving what
// fscanf's "%hd", "%d" and "%f" give for every value those formats read
// (integers beyond their type are refused instead of wrapped). The words
// are found from masks of their bytes; one-digit words are stored straight
// from them (a step of nothing else 32 at a time), short decimals converted
// a word of digits at a time, the rest by fast_float and the special cases
// of "%f".
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "grid/ascii.h"
#include "grid/grid.h"

namespace ct::ascii {
namespace {

// The characters isspace accepts in the C locale, which fscanf skips.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Asks for huge pages under a large block that is about to be filled: one
// fault for each 2 MiB in place of 512, which for the matrix of a large grid
// is a good part of the reading. Only a hint; the whole 2 MiB steps inside.
void preferHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{1} << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block, (void)bytes;
#endif
}

template <class T>
[[gnu::always_inline]] inline const char* parseInteger(const char* p, const char* end, T& value, ValueStatus& status) {
  // Decimal only, as "%d": a "0x" prefix stops after the 0.
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !isDigit(*p)) {
    status = ValueStatus::Unreadable;
    return p;
  }
  // fscanf would wrap a value beyond the type's range; such a value is
  // refused instead, as it cannot be the grid's.
  constexpr uint64_t kCap = uint64_t{1} << 40;
  uint64_t magnitude = 0;
  while (p != end && isDigit(*p)) {
    if (magnitude < kCap) magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  const uint64_t limit = negative ? uint64_t{1} << (sizeof(T) * 8 - 1) : (uint64_t{1} << (sizeof(T) * 8 - 1)) - 1;
  if (magnitude > limit) {
    status = ValueStatus::OutOfRange;
    return p;
  }
  const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  value = static_cast<T>(signedValue);
  status = ValueStatus::Ok;
  return p;
}

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text at p begins with word (lower case), in any case.
bool startsWith(const char* p, const char* end, const char* word) {
  for (; *word; ++word, ++p)
    if (p == end || lower(*p) != *word) return false;
  return true;
}

// "%f" takes an exponent letter (and a sign after it) once it has seen a
// digit, and keeps the number read so far when no exponent digit follows:
// "1e" is 1 with both characters read.
const char* takeBareExponent(const char* start, const char* after, const char* end, char letter) {
  if (after == end || lower(*after) != letter) return after;
  for (const char* q = start; q != after; ++q)
    if (lower(*q) == letter) return after;
  ++after;
  if (after != end && (*after == '+' || *after == '-')) ++after;
  return after;
}

// strtof on a copy of the text up to the next blank (hex numbers, and
// decimals out of from_chars' range, which "%f" rounds to infinity, zero or
// a subnormal).
const char* strtofCopy(const char* start, const char* end, float& value) {
  const char* stop = start;
  while (stop != end && !isBlank(*stop)) ++stop;
  const std::string text(start, stop);
  char* after = nullptr;
  value = std::strtof(text.c_str(), &after);
  return start + (after - text.c_str());
}

// The common case of a decimal with at most 7 significant digits and a
// small power of ten (Clinger's fast path): the digits and the power are
// both exact floats, so one float multiplication or division rounds the
// value correctly. Returns null for anything else, which from_chars takes.
const char* parseShortDecimal(const char* p, const char* end, float& value) {
  static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  uint64_t digits = 0;
  int significant = 0, scale = 0;
  bool any = false;
  for (; p != end && isDigit(*p); ++p) {
    any = true;
    if (digits == 0 && *p == '0') continue;
    if (++significant > 19) return nullptr;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (p != end && *p == '.') {
    ++p;
    for (; p != end && isDigit(*p); ++p) {
      any = true;
      --scale;
      if (digits == 0 && *p == '0') continue;
      if (++significant > 19) return nullptr;
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  if (!any) return nullptr;
  if (p != end && lower(*p) == 'e') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != end && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    if (q != end && isDigit(*q)) {
      int exponent = 0;
      for (; q != end && isDigit(*q); ++q) {
        if (exponent > 1000) return nullptr;
        exponent = exponent * 10 + (*q - '0');
      }
      scale += negativeExponent ? -exponent : exponent;
      p = q;
    }
  }
  if (digits > (uint64_t{1} << 24) || scale < -10 || scale > 10) return nullptr;
  const float w = static_cast<float>(digits);
  value = scale < 0 ? w / kPowers[-scale] : w * kPowers[scale];
  return p;
}

}  // namespace

const char* parseShort(const char* p, const char* end, int16_t& value, ValueStatus& status) {
  return parseInteger(p, end, value, status);
}

const char* parseInt(const char* p, const char* end, int32_t& value, ValueStatus& status) {
  return parseInteger(p, end, value, status);
}

const char* parseFloat(const char* p, const char* end, float& value, ValueStatus& status) {
  const char* start = p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  status = ValueStatus::Unreadable;
  if (p == end) return start;
  const char c = lower(*p);
  if (c == 'i') {
    // "inf" or "infinity"; anything between the two is not a number.
    if (!startsWith(p, end, "inf")) return start;
    const char* q = p + 3;
    if (startsWith(q, end, "inity")) {
      q += 5;
    } else if (q != end && lower(*q) == 'i') {
      return start;
    }
    value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    status = ValueStatus::Ok;
    return q;
  }
  if (c == 'n') {
    // "%f" reads the three letters only, never a "(...)" after them.
    if (!startsWith(p, end, "nan")) return start;
    value = negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
    status = ValueStatus::Ok;
    return p + 3;
  }
  if (c == '0' && end - p > 1 && lower(p[1]) == 'x') {
    float v = 0;
    const char* after = strtofCopy(start, end, v);
    // "0x" without a hex digit after it is not a number.
    if (after <= p + 2) return start;
    value = v;
    status = ValueStatus::Ok;
    return takeBareExponent(p, after, end, 'p');
  }
  if (!isDigit(c) && c != '.') return start;
  // Negating the magnitude afterwards is exact because rounding to nearest
  // is symmetric.
  float v = 0;
  if (const char* after = parseShortDecimal(p, end, v)) {
    value = negative ? -v : v;
    status = ValueStatus::Ok;
    return takeBareExponent(p, after, end, 'e');
  }
  // fast_float takes no "+"; it is past the sign here. It rounds as
  // from_chars does, and out-of-range decimals to infinity, zero or a
  // subnormal as strtof does.
  auto [after, ec] = fast_float::from_chars(p, end, v, fast_float::chars_format::general);
  if (ec == std::errc::invalid_argument) return start;
  if (ec == std::errc::result_out_of_range) {
    after = strtofCopy(start, end, v);
    value = v;
  } else {
    value = negative ? -v : v;
  }
  status = ValueStatus::Ok;
  return takeBareExponent(p, after, end, 'e');
}

namespace {

// The data section's text, from fp's position to the end of the file. A
// regular file is read with pread, so that each thread copies its own
// pieces out of the page cache straight into a buffer that stays in its
// cache; any other stream is read whole first.
class DataText {
 public:
  explicit DataText(std::FILE* fp) {
    struct stat st;
    const int fd = fileno(fp);
    const long at = std::ftell(fp);
    if (fd >= 0 && at >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      fd_ = fd;
      start_ = at;
      size_ = st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
      return;
    }
    std::vector<char> chunk(size_t{1} << 16);
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), fp)) > 0;) whole_.append(chunk.data(), got);
    size_ = whole_.size();
  }

  uint64_t size() const { return size_; }

  // Copies up to n bytes from offset on to to; fewer only where the text
  // ends (a read error ends it there too).
  size_t copy(uint64_t offset, char* to, size_t n) const {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (fd_ < 0) {
      std::memcpy(to, whole_.data() + offset, n);
      return n;
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t got = pread(fd_, to + done, n - done, static_cast<off_t>(start_ + offset + done));
      if (got > 0) {
        done += static_cast<size_t>(got);
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    return done;
  }

 private:
  int fd_ = -1;
  uint64_t start_ = 0, size_ = 0;
  std::string whole_;
};


template <class T>
inline const char* parseValue(const char* p, const char* end, T& value, ValueStatus& status) {
  if constexpr (std::is_same_v<T, float>)
    return parseFloat(p, end, value, status);
  else
    return parseInteger(p, end, value, status);
}

// What the words of one piece gave: how many values, and whether they
// ended in a text that is not one (a cache line each, as threads fill them
// side by side).
struct alignas(64) PieceResult {
  size_t count = 0;
  DataResult::Kind kind = DataResult::Kind::Complete;
};

// A thread's buffers, reused for each piece it reads so that they stay in
// its cache: the piece's text (grown for a word longer than a piece) and
// its values (a value takes a character and a blank, but the last, so half
// the text's length and one more hold them; the pages are only touched as
// filled).
template <class T>
struct Scratch {
  // Room before and after the text, for the word-wide loads around a word.
  static constexpr size_t kPad = 64;
  std::vector<char> text;  // kPad bytes, then the text, then kPad bytes
  std::unique_ptr<T[]> values;
  size_t capacity = 0;

  T* valuesFor(size_t textLength) {
    const size_t most = textLength / 2 + 2;
    if (capacity < most) {
      values.reset();
      values.reset(new T[most]);
      capacity = most;
    }
    return values.get();
  }
};


// What the 64 bytes at p hold, a bit for each (bit i for p[i]).
struct ByteMasks {
  uint64_t blank, digit, dot, minus;
  uint64_t other;  // what no short decimal holds: set by parsePiece
};

[[gnu::always_inline]] inline ByteMasks byteMasks(const char* p) {
#if defined(__SSE2__)
  ByteMasks m{0, 0, 0, 0, 0};
  auto bits = [](__m128i b) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))); };
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // A blank is ' ' or '\t' .. '\r': x - 9 at most 4, unsigned; a digit
    // x - '0' at most 9.
    const __m128i control = _mm_sub_epi8(x, _mm_set1_epi8(9));
    const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(control, _mm_set1_epi8(4)), control),
                                       _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
    const int shift = 16 * i;
    m.blank |= bits(blank) << shift;
    m.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit)) << shift;
    m.dot |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('.'))) << shift;
    m.minus |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('-'))) << shift;
  }
  return m;
#else
  ByteMasks m{0, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    m.blank |= static_cast<uint64_t>(isBlank(p[i])) << i;
    m.digit |= static_cast<uint64_t>(isDigit(p[i])) << i;
    m.dot |= static_cast<uint64_t>(p[i] == '.') << i;
    m.minus |= static_cast<uint64_t>(p[i] == '-') << i;
  }
  return m;
#endif
}

// The lowest set bit of a mask known not to be 0: the compiler then needs
// no check for 0 around the instruction.
[[gnu::always_inline]] inline int firstBit(uint64_t mask) {
  if (mask == 0) __builtin_unreachable();
  return std::countr_zero(mask);
}

// The word whose first byte is bit start (a single bit) of the step at
// base and whose end (the blank after it) is bit stop, when it is an
// optional "-" and 1 to 8 digits with at most one point among them, not
// last (1 to 7 digits after it for a float, none for an integer): its value
// into value, true. Its length and the place of its point come from the
// masks, so the digits are only gathered: the 8 bytes that end the word,
// those below the point taken from one byte earlier so that the point drops
// out, give the digits as one word, converted at once. The text may be read
// up to 9 bytes before the word. No branch on the point or the sign, as a
// grid's values have them or not at random.
template <class T>
[[gnu::always_inline]] inline bool maskedValue(const char* base, uint64_t start, uint64_t stop, const ByteMasks& m,
                                               T& value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  const uint64_t word = stop - start;
  const uint64_t dot = word & m.dot;
  const uint64_t sign = word & m.minus;  // the first byte or none, where taken
  const unsigned e = static_cast<unsigned>(firstBit(stop));
  // The word's digits, which is all it holds but a sign and a point where
  // it is taken at all.
  const int digits = std::popcount(word & m.digit);
  // Decimals: 0 without a point (the last character stands in for it).
  const int fraction = static_cast<int>(e) - 1 - firstBit(dot | (stop >> 1));
  bool ok = ((word & m.other) | (dot & (dot - 1)) | (dot & (stop >> 1))) == 0;
  // fraction is never below 0: 1 to 8 digits and at most 7 of them after
  // the point in one unsigned comparison.
  if constexpr (std::is_same_v<T, float>)
    ok &= (static_cast<unsigned>(digits - 1) | static_cast<unsigned>(fraction)) < 8;
  else
    ok &= (static_cast<unsigned>(digits - 1) < 8) & (dot == 0);
  if (!ok) return false;
  const char* end = base + e;
  uint64_t after, before;
  std::memcpy(&after, end - 8, 8);
  std::memcpy(&before, end - 9, 8);
  // The bytes above the point come from after, the rest from before; all
  // of them from after without a point (fraction 0: a shift of 64, taken
  // as 0).
  const uint64_t upper = ~uint64_t{0} << ((64 - 8 * fraction) & 63);
  uint64_t w = ((after & upper) | (before & ~upper)) ^ 0x3030303030303030u;
  w &= ~uint64_t{0} << (8 * (8 - digits));
  w = w * 10 + (w >> 8);
  w = (((w & 0x000000ff000000ffu) * 0x000f424000000064u) + (((w >> 16) & 0x000000ff000000ffu) * 0x0000271000000001u)) >>
      32;
  if constexpr (std::is_same_v<T, float>) {
    static constexpr double kInverse[] = {1,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                          -1, -1e-1, -1e-2, -1e-3, -1e-4, -1e-5, -1e-6, -1e-7};
    // w / 10^f with w at most 2^24 and f at most 7 is never a float's
    // midpoint (f = 0: an exact float), and lies at least 2^-41 of its size
    // from one; the product with the double nearest 10^-f is within 2^-52
    // of it, so rounding that to a float rounds the quotient correctly,
    // without a division. The sign comes with the factor, which is exact as
    // rounding to nearest is symmetric ("-0" gives -0.0f as well).
    if (w > (uint64_t{1} << 24)) return false;
    value = static_cast<float>(static_cast<double>(w) * kInverse[fraction + 8 * std::popcount(sign)]);
  } else {
    if (w > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    const int64_t negative = -static_cast<int64_t>(std::popcount(sign));
    value = static_cast<T>((static_cast<int64_t>(w) ^ negative) - negative);
  }
  return true;
}

// The 32 values of a step that holds a single digit at every even byte and
// a blank at every odd one, as direction, order and code grids nearly all
// do: the digits less '0' are the values, whatever the type ("%f" of "3" is
// 3.0f), so they are widened and stored without looking at words.
template <class T>
[[gnu::always_inline]] inline void digitRun(const char* base, T* out) {
#if defined(__SSE2__)
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16 * i));
    // The odd bytes are blanks; masking them off leaves 16-bit digits.
    const __m128i d = _mm_and_si128(_mm_sub_epi8(x, _mm_set1_epi8('0')), _mm_set1_epi16(0x00ff));
    if constexpr (sizeof(T) == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), d);
    } else {
      __m128i lo = _mm_unpacklo_epi16(d, _mm_setzero_si128()), hi = _mm_unpackhi_epi16(d, _mm_setzero_si128());
      if constexpr (std::is_same_v<T, float>) {
        _mm_storeu_ps(out + 8 * i, _mm_cvtepi32_ps(lo));
        _mm_storeu_ps(out + 8 * i + 4, _mm_cvtepi32_ps(hi));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i + 4), hi);
      }
    }
  }
#else
  for (int i = 0; i < 32; ++i) out[i] = static_cast<T>(base[2 * i] - '0');
#endif
}

// Parses values one after the other from p to end.
template <class T>
PieceResult parseSequential(const char* p, const char* end, T* first, T* out) {
  for (;;) {
    while (p != end && isBlank(*p)) ++p;
    if (p == end) break;
    ValueStatus status;
    p = parseValue(p, end, *out, status);
    if (status != ValueStatus::Ok)
      return {static_cast<size_t>(out - first),
              status == ValueStatus::OutOfRange ? DataResult::Kind::OutOfRange : DataResult::Kind::Unreadable};
    ++out;
  }
  return {static_cast<size_t>(out - first), DataResult::Kind::Complete};
}

// Parses the values from begin (after a blank or at the start of the data)
// to end into out, which holds them all; stops at the first text that is
// not a value. The words are found 64 bytes at a time from masks of their
// bytes, so that each value is read from a start and an end known before
// the value ahead of it is read: the values are read side by side by the
// processor, not each waiting for the end of the one before. Each step
// begins after a blank, at the word the step before could not see the end
// of, so that a word is always seen whole but one longer than a step. A
// word that is more than one value to "%f" ("1.5-2") leaves the rest of the
// piece to the plain sequence.
template <class T>
[[gnu::always_inline]] inline PieceResult parsePieceOn(const char* begin, const char* end, T* const first) {
  T* out = first;
  const char* base = begin;
  while (base < end) {
    ByteMasks m = byteMasks(base);
    const size_t left = static_cast<size_t>(end - base);
    // Steps of single digits among blanks (direction, order and code grids
    // nearly all of them): each digit is a value.
    if (left >= 64 && (m.digit | m.blank) == ~uint64_t{0} && (m.digit & (m.digit << 1)) == 0) {
      constexpr uint64_t kEven = 0x5555555555555555u;
      if (m.digit == kEven) {
        digitRun(base, out);
        out += 32;
        base += 64;
        continue;
      }
      // A digit in the last byte may begin a longer word: the next step
      // begins there.
      const uint64_t last = m.digit >> 63;
      for (uint64_t d = m.digit & ~(last << 63); d; d &= d - 1) *out++ = static_cast<T>(base[firstBit(d)] - '0');
      base += 64 - last;
      continue;
    }
    if (left < 64) m.blank |= ~uint64_t{0} << left;
    uint64_t starts = ~m.blank & ((m.blank << 1) | 1);
    uint64_t ends = m.blank & ~((m.blank << 1) | 1);
    // A "-" is a sign only as a word's first byte.
    m.other = ~(m.digit | m.blank | m.dot | (m.minus & starts));
    // The words of one digit first, each to its place among the step's
    // words (the count of words before it), a few instructions each; then
    // the other words seen whole in one loop, and the one cut at the step's
    // end. Two loop exits to mispredict a step, none for each word.
    const uint64_t ranked = starts;
    const uint64_t singles = starts & (ends >> 1) & m.digit;
    for (uint64_t d = singles; d; d &= d - 1)
      out[std::popcount(ranked & ~d & (d - 1))] = static_cast<T>(base[firstBit(d)] - '0');
    starts ^= singles;
    T* const after = out + std::popcount(ends);
    for (ends ^= singles << 1; ends; ends &= ends - 1) {
      const uint64_t start = starts & -starts;
      starts ^= start;
      T* at = out + std::popcount(ranked & (start - 1));
      if (maskedValue(base, start, ends & -ends, m, *at)) continue;
      const char* word = base + firstBit(start);
      ValueStatus status;
      const char* stop = parseValue(word, end, *at, status);
      if (status != ValueStatus::Ok || (stop != end && !isBlank(*stop))) return parseSequential(word, end, first, at);
    }
    out = after;
    const char* next = base + 64;
    if (starts) {
      const char* word = base + firstBit(starts);
      if (word == base) {
        // A word longer than the step: the next step begins after it.
        ValueStatus status;
        const char* after = parseValue(word, end, *out, status);
        if (status != ValueStatus::Ok || (after != end && !isBlank(*after)))
          return parseSequential(word, end, first, out);
        ++out;
        word = after;
      }
      next = word;
    }
    base = next;
  }
  return {static_cast<size_t>(out - first), DataResult::Kind::Complete};
}

// parsePieceOn built for processors with popcnt and the BMI bit
// instructions, which most of its instructions are, and for any other; the
// first where the processor has them.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
template <class T>
[[gnu::target("popcnt,bmi,bmi2")]] PieceResult parsePieceBmi(const char* begin, const char* end, T* first) {
  return parsePieceOn(begin, end, first);
}
#endif

template <class T>
PieceResult parsePiece(const char* begin, const char* end, T* first, bool portable) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  static const bool bmi =
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bmi && !portable) return parsePieceBmi(begin, end, first);
#else
  (void)portable;
#endif
  return parsePieceOn(begin, end, first);
}

// Reads into s.text what piece [lo, hi) of the data needs: the words that
// begin in it, the last one to its end beyond hi, and the byte before lo,
// which tells whether the first word began in the piece before (whose it
// is). Returns the words' text as [begin, end) in s.text. A last word longer
// than kMaxWord is no number (a file of NUL bytes is one such word): it is
// left out and cut set, so that no piece grows with it.
constexpr size_t kMaxWord = size_t{1} << 20;

template <class T>
std::pair<const char*, const char*> pieceText(const DataText& in, uint64_t lo, uint64_t hi, Scratch<T>& s,
                                              bool& cut) {
  cut = false;
  // Most last words end within this much past hi.
  constexpr size_t kReach = 256;
  const uint64_t from = lo == 0 ? 0 : lo - 1;
  constexpr size_t kPad = Scratch<T>::kPad;
  size_t want = static_cast<size_t>(hi - from) + kReach;
  if (s.text.size() < want + 2 * kPad) s.text.resize(want + 2 * kPad);
  size_t got = in.copy(from, s.text.data() + kPad, want);
  size_t begin = static_cast<size_t>(lo - from);
  size_t limit = std::min(static_cast<size_t>(hi - from), got);
  const char* t = s.text.data() + kPad;
  if (lo != 0 && begin <= got && !isBlank(t[begin - 1]))
    while (begin < limit && !isBlank(t[begin])) ++begin;
  size_t end = limit;
  if (begin < end && !isBlank(t[end - 1])) {
    size_t wordStart = end - 1;
    while (wordStart > begin && !isBlank(t[wordStart - 1])) --wordStart;
    for (;;) {
      while (end < got && !isBlank(t[end])) ++end;
      if (end < got || got < want) break;
      if (end - wordStart > kMaxWord) {
        end = wordStart;
        cut = true;
        break;
      }
      // A word longer than what was read: read on.
      want *= 2;
      s.text.resize(want + 2 * kPad);
      got += in.copy(from + got, s.text.data() + kPad + got, want - got);
      t = s.text.data() + kPad;
    }
  }
  std::memset(s.text.data() + kPad + got, 0, kPad);
  begin = std::min(begin, end);
  return {t + begin, t + end};
}

// Stores values that start at file-order index first into the column-major
// block. Whole rows go a tile of rows at a time, so that each column gets
// a run of neighbouring cells instead of one scattered store per value.
template <class T>
void scatter(const T* values, size_t count, int64_t first, T* block, int ncols, int nrows) {
  const size_t cols = static_cast<size_t>(ncols), rows = static_cast<size_t>(nrows);
  size_t r = static_cast<size_t>(first / ncols), c = static_cast<size_t>(first % ncols);
  size_t i = 0;
  auto one = [&] {
    block[c * rows + r] = values[i++];
    if (++c == cols) c = 0, ++r;
  };
  while (i < count && c != 0) one();
  constexpr size_t kTileRows = 16;
  while (count - i >= cols) {
    const size_t tile = std::min(kTileRows, (count - i) / cols);
    size_t col = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 4) {
      // 4 x 4 blocks turned with shuffles: four loads and four stores move
      // 16 values. The bits are moved as they are, whatever T is.
      if (tile == kTileRows)
        for (; col + 4 <= cols; col += 4)
          for (size_t rr = 0; rr < kTileRows; rr += 4) {
            const float* from = reinterpret_cast<const float*>(values + i + rr * cols + col);
            __m128 a = _mm_loadu_ps(from), b = _mm_loadu_ps(from + cols), c = _mm_loadu_ps(from + 2 * cols),
                   d = _mm_loadu_ps(from + 3 * cols);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            float* to = reinterpret_cast<float*>(block + col * rows + r + rr);
            _mm_storeu_ps(to, a);
            _mm_storeu_ps(to + rows, b);
            _mm_storeu_ps(to + 2 * rows, c);
            _mm_storeu_ps(to + 3 * rows, d);
          }
    } else if constexpr (sizeof(T) == 2) {
      // 8 x 8 blocks: rows interleaved by 16, 32 and 64 bits give columns.
      if (tile == kTileRows)
        for (; col + 8 <= cols; col += 8)
          for (size_t rr = 0; rr < kTileRows; rr += 8) {
            const T* from = values + i + rr * cols + col;
            __m128i a[8];
            for (size_t k = 0; k < 8; ++k) a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * cols));
            __m128i t[8], u[8];
            for (size_t k = 0; k < 4; ++k) {
              t[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
              t[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
            }
            for (size_t k = 0; k < 8; k += 4) {
              u[k] = _mm_unpacklo_epi32(t[k], t[k + 2]);
              u[k + 1] = _mm_unpackhi_epi32(t[k], t[k + 2]);
              u[k + 2] = _mm_unpacklo_epi32(t[k + 1], t[k + 3]);
              u[k + 3] = _mm_unpackhi_epi32(t[k + 1], t[k + 3]);
            }
            T* to = block + col * rows + r + rr;
            for (size_t k = 0; k < 4; ++k) {
              _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k * rows), _mm_unpacklo_epi64(u[k], u[k + 4]));
              _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (2 * k + 1) * rows), _mm_unpackhi_epi64(u[k], u[k + 4]));
            }
          }
    }
#endif
    for (; col < cols; ++col) {
      T* to = block + col * rows + r;
      const T* from = values + i + col;
      for (size_t rr = 0; rr < tile; ++rr) to[rr] = from[rr * cols];
    }
    i += tile * cols;
    r += tile;
  }
  while (i < count) one();
}

// The data is cut into pieces of equal length, each read and parsed on its
// own by the next free thread: a piece holds the words that begin in it. A
// piece learns the file-order index of its first value from the piece
// before it, passes its own count on, then stores its values into the
// matrix, so the pieces' reading, parsing and storing overlap; the result is
// that of one sequential pass.
template <class T>
DataResult readTyped(std::FILE* fp, T* block, int ncols, int nrows, ReadPieces how) {
  using Kind = DataResult::Kind;
  constexpr uint64_t kPieceBytes = uint64_t{1} << 19;
  const int64_t total = int64_t{ncols} * nrows;
  const DataText in(fp);
  const size_t threads = how.threads ? how.threads : total < (int64_t{1} << 16) ? 1 : threadCount();
  const uint64_t pieceBytes = how.bytes ? how.bytes : kPieceBytes;
  const size_t pieces = static_cast<size_t>(std::max<uint64_t>(1, (in.size() + pieceBytes - 1) / pieceBytes));
  std::vector<Scratch<T>> scratch(std::min(threads, pieces));
  std::vector<PieceResult> results(pieces);
  std::vector<int64_t> firsts(pieces + 1, 0);
  // Pieces whose successor knows its first index; kAborted when a piece
  // failed to run and nobody should wait any longer.
  constexpr size_t kAborted = SIZE_MAX;
  std::atomic<size_t> ordered{0};
  // The first piece after which the result is known (a text that is no
  // value, or values beyond the grid): later pieces are skipped.
  std::atomic<size_t> settled{SIZE_MAX};

  onWorkers(threads, pieces, [&](size_t k, size_t w) {
    try {
      PieceResult& r = results[k];
      Scratch<T>& s = scratch[w];
      T* values = nullptr;
      if (k <= settled.load(std::memory_order_acquire)) {
        const uint64_t lo = k * pieceBytes, hi = std::min(in.size(), lo + pieceBytes);
        bool cut = false;
        const auto [begin, end] = pieceText(in, lo, hi, s, cut);
        values = s.valuesFor(static_cast<size_t>(end - begin));
        r = parsePiece(begin, end, values, how.portable);
        if (cut && r.kind == Kind::Complete) r.kind = Kind::Unreadable;
      }
      for (size_t seen; (seen = ordered.load(std::memory_order_acquire)) != k;) {
        if (seen == kAborted || k > settled.load(std::memory_order_acquire)) return;
        ordered.wait(seen, std::memory_order_acquire);
      }
      const int64_t first = firsts[k];
      firsts[k + 1] = first + static_cast<int64_t>(r.count);
      if (r.kind != Kind::Complete || firsts[k + 1] > total) settled.store(k, std::memory_order_release);
      ordered.store(k + 1, std::memory_order_release);
      ordered.notify_all();
      if (first < total && r.count)
        scatter(values, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(r.count), total - first)), first,
                block, ncols, nrows);
    } catch (...) {
      ordered.store(kAborted, std::memory_order_release);
      ordered.notify_all();
      throw;
    }
  });

  int64_t at = 0;
  for (const PieceResult& r : results) {
    const int64_t after = at + static_cast<int64_t>(r.count);
    // A value, or a text that is none, after the grid's last value.
    if (after > total || (after == total && r.kind != Kind::Complete)) return {Kind::Surplus, total};
    if (r.kind != Kind::Complete) return {r.kind, after};
    at = after;
  }
  if (at < total) return {Kind::Ended, at};
  return {Kind::Complete, total};
}


constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

enum Key { kNcols, kNrows, kXCenter, kXCorner, kYCenter, kYCorner, kCellsize, kNodata, kNone };

Key keyOf(const char* word) {
  static const struct {
    const char* spelling;
    Key key;
  } spellings[] = {
      {"ncols", kNcols},         {"NCOLS", kNcols},         {"nrows", kNrows},
      {"NROWS", kNrows},         {"xllcenter", kXCenter},   {"XLLCENTER", kXCenter},
      {"xllcorner", kXCorner},   {"XLLCORNER", kXCorner},   {"yllcenter", kYCenter},
      {"YLLCENTER", kYCenter},   {"yllcorner", kYCorner},   {"YLLCORNER", kYCorner},
      {"cellsize", kCellsize},   {"CELLSIZE", kCellsize},   {"nodata_value", kNodata},
      {"NODATA_VALUE", kNodata}, {"NODATA_value", kNodata},
  };
  for (const auto& s : spellings)
    if (std::strcmp(word, s.spelling) == 0) return s.key;
  return kNone;
}

// The header's numbers are doubles, so that the corner of a grid far from
// the origin keeps its decimals; nodata is the float of a cell.
struct Header {
  int lines = 0;
  bool hasNcols = false, hasNrows = false, hasX = false, hasY = false, hasCellsize = false, hasNodata = false;
  int ncols = 0, nrows = 0;
  double x = 0, y = 0, cell = 0;
  float nodata = 0;
  bool xCorner = false, yCorner = false;
};

// A size must be a whole count of at least one that an int holds; "219.0"
// is one, "4.9" is not.
bool sizeFrom(double v, int& size) {
  if (!(v >= 1.0 && v < 2147483648.0 && v == std::floor(v))) return false;
  size = static_cast<int>(v);
  return true;
}

// dx and dy are floats, so the cell size must be a positive one.
bool cellFrom(double v) { return std::isfinite(v) && v > 0 && v <= FLT_MAX && static_cast<float>(v) > 0; }

// A line whose first word is a number ("nan", "inf" begin with letters)
// is a row of values.
bool startsWithNumber(const char* line) {
  const char* end = line;
  while (*end && !isBlank(*end)) ++end;
  float v;
  ValueStatus status;
  return end != line && parseFloat(line, end, v, status) == end && status == ValueStatus::Ok;
}

// The number at text as a cell value of the same spelling reads, which a
// detour through the double could round the other way.
float nodataFrom(const char* text, double v) {
  while (isBlank(*text)) ++text;
  const char* end = text + std::strlen(text);
  float f = 0;
  ValueStatus status = ValueStatus::Unreadable;
  if (text != end) parseFloat(text, end, f, status);
  if (status == ValueStatus::Ok) return f;
  return std::isfinite(v) && std::fabs(v) > FLT_MAX ? std::copysign(std::numeric_limits<float>::infinity(), v)
                                                     : static_cast<float>(v);
}

// Reads the header; false after printing why it cannot be used.
bool readHeader(std::FILE* fp, const char* file, Header& h, std::string& message) {
  char line[GRID_NAME_BUFFER];
  char word[GRID_NAME_BUFFER];
  for (;;) {
    const int rc = readline(fp, line);
    if (!isLetter(line[0]) || startsWithNumber(line)) break;
    ++h.lines;
    double v = 0;
    int wordEnd = 0;
    int got = std::sscanf(line, "%4095s%n", word, &wordEnd);
    if (got == 1) got += std::sscanf(line + wordEnd, "%lf", &v) == 1;
    const Key key = keyOf(word);
    if (key != kNone) {
      bool ok = got == 2;
      switch (key) {
        case kNcols: ok = ok && sizeFrom(v, h.ncols), h.hasNcols = true; break;
        case kNrows: ok = ok && sizeFrom(v, h.nrows), h.hasNrows = true; break;
        case kXCenter: case kXCorner: h.x = v, h.xCorner = key == kXCorner, h.hasX = true; break;
        case kYCenter: case kYCorner: h.y = v, h.yCorner = key == kYCorner, h.hasY = true; break;
        case kCellsize: ok = ok && cellFrom(v), h.cell = v, h.hasCellsize = true; break;
        case kNodata: h.nodata = nodataFrom(line + wordEnd, v), h.hasNodata = true; break;
        case kNone: break;
      }
      if (!ok) {
        message = std::string("\nERROR: Bad ") + word + " value in the header of input file (" + file + ").\n\n";
        return false;
      }
    }
    if (rc == -1) break;
  }
  const char* missing = !h.hasNcols ? "ncols"
                        : !h.hasNrows ? "nrows"
                        : !h.hasX ? "xllcenter or xllcorner"
                        : !h.hasY ? "yllcenter or yllcorner"
                        : !h.hasCellsize ? "cellsize"
                        : nullptr;
  if (missing) {
    message = std::string("\nERROR: No ") + missing + " in the header of input file (" + file + ").\n\n";
    return false;
  }
  return true;
}

}  // namespace

DataResult readValues(std::FILE* fp, void* block, int datatype, int ncols, int nrows, ReadPieces how) {
  switch (datatype) {
    case GRID_SHORT: return readTyped(fp, static_cast<int16_t*>(block), ncols, nrows, how);
    case GRID_INT: return readTyped(fp, static_cast<int32_t*>(block), ncols, nrows, how);
    default: return readTyped(fp, static_cast<float*>(block), ncols, nrows, how);
  }
}

bool startsLikeAsciiGrid(std::FILE* fp) {
  char head[32] = {0};
  const size_t n = std::fread(head, 1, sizeof head - 1, fp);
  std::rewind(fp);
  char word[sizeof head];
  size_t length = 0;
  while (length < n && (isLetter(head[length]) || head[length] == '_')) {
    word[length] = lower(head[length]);
    ++length;
  }
  // A word that runs to the end of what was read may go on beyond it.
  if (length == n) return false;
  word[length] = '\0';
  return keyOf(word) != kNone;
}

int readGrid(std::FILE* fp, const char* file, int datatype, GridGeometry& geo, MatrixPtr& matrix,
             std::string& message, const GridSizeCheck* check) {
  geo.filetype = GRID_ASCII;
  Header h;
  if (!readHeader(fp, file, h, message)) return 1;
  geo.ncols = h.ncols;
  geo.nrows = h.nrows;
  geo.dx = geo.dy = static_cast<float>(h.cell);
  geo.cellsize = h.cell;
  if (h.hasNodata) geo.nodata = h.nodata;
  const double xCentre = h.xCorner ? h.x + h.cell * 0.5 : h.x;
  const double yCentre = h.yCorner ? h.y + h.cell * 0.5 : h.y;
  double* bndbox = geo.bndbox;
  bndbox[0] = xCentre - geo.cellsize * 0.5;
  bndbox[1] = yCentre - geo.cellsize * 0.5;
  bndbox[2] = bndbox[0] + h.ncols * geo.cellsize;
  bndbox[3] = bndbox[1] + h.nrows * geo.cellsize;

  std::rewind(fp);
  char line[GRID_NAME_BUFFER];
  for (int i = 0; i < h.lines; ++i) readline(fp, line);

  if (datatype != GRID_SHORT && datatype != GRID_INT && datatype != GRID_FLOAT) {
    message = "\nERROR: unknown datatype (" + std::to_string(datatype) + ").\n\n";
    return 0;
  }
  const long long total = static_cast<long long>(h.ncols) * h.nrows;
  // Each value takes at least one character and a blank after it (but the
  // last), so a file without 2 x cells - 1 bytes after its header cannot
  // hold them: refused before the matrix is allocated.
  struct stat st;
  const long dataStart = std::ftell(fp);
  if (dataStart >= 0 && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
    const long long bytes = static_cast<long long>(st.st_size) - dataStart, needed = 2 * total - 1;
    if (bytes < needed) {
      char text[GRID_NAME_BUFFER + 200];
      std::snprintf(text, sizeof text,
                    "\nERROR: Input file (%s) is too short for its header's %d x %d = %lld values: %lld bytes after "
                    "the header, at least %lld needed.\n\n",
                    file, h.ncols, h.nrows, total, std::max(bytes, 0LL), needed);
      message = text;
      return 1;
    }
  }
  if (check && *check) (*check)(geo);
  MatrixPtr read(matalloc(h.ncols, h.nrows, datatype));
  preferHugePages(read.get()[0], static_cast<size_t>(total) * (datatype == GRID_SHORT ? 2 : 4));
  const DataResult result = readValues(fp, read.get()[0], datatype, h.ncols, h.nrows);
  if (result.kind != DataResult::Kind::Complete) {
    const int row = static_cast<int>(result.index / h.ncols), col = static_cast<int>(result.index % h.ncols);
    char text[GRID_NAME_BUFFER + 200];
    switch (result.kind) {
      case DataResult::Kind::Ended:
        std::snprintf(text, sizeof text, "\nERROR: Input file (%s) ends after %lld of %lld values.\n\n", file,
                      static_cast<long long>(result.index), total);
        break;
      case DataResult::Kind::Surplus:
        std::snprintf(text, sizeof text, "\nERROR: Input file (%s) holds more than its header's %d x %d = %lld values.\n\n",
                      file, h.ncols, h.nrows, total);
        break;
      case DataResult::Kind::OutOfRange:
        std::snprintf(text, sizeof text,
                      "\nERROR: Value of row %d, column %d of input file (%s) does not fit a %d-bit integer.\n\n",
                      row, col, file, datatype == GRID_SHORT ? 16 : 32);
        break;
      default:
        std::snprintf(text, sizeof text,
                      "\nERROR: Cannot read the value of row %d, column %d of input file (%s).\n\n", row, col, file);
        break;
    }
    message = text;
    return 1;
  }
  matrix = std::move(read);
  return 0;
}

}  // namespace ct::ascii
