// The ASCII grid reader on arbitrary file contents, for one datatype
// (CT_FUZZ_DATATYPE). Either it refuses with a status other than 0, or every
// cell of the matrix it returns is readable (the sanitizer sees any read of
// memory that was never set when the whole block is summed). When the header
// and the values are plain, the matrix is also checked against the plain
// rule: the values in file order, row 0 first; too few values, anything after
// the last one and a size that is no whole number are refused; a first row
// that begins with "nan" or "inf" is data. Inputs that begin with 0xFD have
// their data section repeated (the byte after gives the count) up to 128 KiB,
// so that grids of the reader's many-thread size occur; the pieces that
// threads parse side by side are forced small below rather than made by
// texts past the reader's 512 KiB piece, which would cost some 100 ms an
// input under the sanitizers and the coverage hooks. A header may
// promise any size: the reader refuses one its file is too short for before
// allocating. The whole text is also read as a data section alone, in small
// pieces and in pieces of whole steps, on one thread or three, and checked
// against the plain fscanf rule.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/fatal.h"
#include "grid/ascii.h"
#include "grid/grid.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/plain_grid.h"

namespace {

constexpr size_t kRepeatedBytes = size_t{1} << 17;

// "nan", "inf" and "infinity" in any case: numbers spelt in letters.
bool letterNumber(std::string_view t) {
  if (t.size() != 3 && t.size() != 8) return false;
  char lower[8];
  for (size_t i = 0; i < t.size(); ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
  const std::string_view word(lower, t.size());
  return word == "nan" || word == "inf" || word == "infinity";
}

// Digits with a sign and a point (real); letters: also the spelt numbers.
bool plainNumber(const std::string& t, bool real, size_t maxDigits, bool letters = false) {
  size_t i = t[0] == '-' ? 1 : 0, digits = 0, point = 0;
  if (letters && letterNumber(std::string_view(t).substr(i))) return true;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      ++digits;
    else if (t[i] == '.' && real && !point)
      ++point;
    else
      return false;
  }
  return digits > 0 && digits <= maxDigits;
}

struct PlainGrid {
  int ncols = 0, nrows = 0;
  bool complete = false;
  std::vector<uint32_t> values;  // bits of each value read, in file order, widened to 32
};

// The plain rule on a plain header (known keywords with plain numbers) and
// plain values separated by blanks, tabs and line ends; nothing otherwise.
std::optional<PlainGrid> plainGrid(const std::string& text) {
  // One search per character (memchr) rather than one pass comparing each
  // byte with all of them, which the coverage hooks make slow on long texts.
  for (const char c : {'\r', '\f', '\v', '\0'})
    if (text.find(c) != std::string::npos) return std::nullopt;
  PlainGrid g;
  bool cols = false, rows = false, x = false, y = false, cell = false;
  size_t pos = 0;
  while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::istringstream line(text.substr(pos, end - pos));
    std::string word, number, extra;
    if (!(line >> word)) return std::nullopt;
    if (letterNumber(word)) break;
    pos = end + 1;
    if (!(line >> number) || (line >> extra) || !plainNumber(number, true, 6)) return std::nullopt;
    const double v = std::strtod(number.c_str(), nullptr);
    if (word == "ncols" || word == "nrows") {
      if (v < 1 || v > 4096) return std::nullopt;
      // "2.0" is a size, "2.5" is refused at its line.
      if (v != std::floor(v)) return g;
      (word == "ncols" ? g.ncols : g.nrows) = static_cast<int>(v);
      (word == "ncols" ? cols : rows) = true;
    } else if (word == "xllcorner" || word == "xllcenter") {
      x = true;
    } else if (word == "yllcorner" || word == "yllcenter") {
      y = true;
    } else if (word == "cellsize") {
      // A cell size of 0 or less is refused by the reader's own choice.
      if (v <= 0) return std::nullopt;
      cell = true;
    } else if (word != "NODATA_value") {
      return std::nullopt;
    }
  }
  if (!(cols && rows && x && y && cell)) return std::nullopt;
  const size_t cells = static_cast<size_t>(g.ncols) * static_cast<size_t>(g.nrows);
  std::istringstream data(pos < text.size() ? text.substr(pos) : std::string());
  const bool real = CT_FUZZ_DATATYPE == GRID_FLOAT;
  const size_t digits = CT_FUZZ_DATATYPE == GRID_SHORT ? 4 : CT_FUZZ_DATATYPE == GRID_INT ? 9 : 7;
  bool surplus = false;
  for (std::string t; data >> t;) {
    if (g.values.size() == cells) {
      surplus = true;
      break;
    }
    if (!plainNumber(t, real, digits, real)) return std::nullopt;
    uint32_t bits;
    if (real) {
      const float f = std::strtof(t.c_str(), nullptr);
      std::memcpy(&bits, &f, 4);
    } else {
      bits = static_cast<uint32_t>(std::strtol(t.c_str(), nullptr, 10));
    }
    g.values.push_back(bits);
  }
  g.complete = g.values.size() == cells && !surplus;
  return g;
}

// The text at path as a data section of about as many cells as it has
// words (shape picks fewer, as many or more, one or two rows and the piece
// length), read in pieces side by side, gives what fscanf gives.
void checkValues(const std::string& path, const std::string& text, uint8_t shape) {
  int64_t words = 0;
  bool inWord = false;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c));
    words += !blank && !inWord;
    inWord = !blank;
  }
  if (words == 0) return;
  const int64_t count = std::max<int64_t>(1, words + shape % 3 - 1);
  const int nrows = count % 2 == 0 && (shape & 4) ? 2 : 1;
  const int ncols = static_cast<int>(count / nrows);
  std::FILE* fp = std::fopen(path.c_str(), "r");
  if (!fp) __builtin_trap();
  const ct::test::PlainValues plain = ct::test::plainReadValues(fp, CT_FUZZ_DATATYPE, count);
  std::fclose(fp);
  // Pieces shorter than a 64-byte step, then longer ones, in which whole
  // steps (runs of single digits among them) are read; by the parse built
  // for any processor on some shapes; on three threads on others. One thread
  // takes the pieces in turn, and the threads hand each piece's count to the
  // next: at most 64 pieces on one thread and 8 on three, as a hand-over
  // waits for a thread to be woken, which on a busy machine costs more than
  // the rest of the input.
  const size_t threads = (shape & 16) ? 3 : 1;
  const size_t least = text.size() / (threads == 1 ? 64 : 8);
  for (const size_t pieceBytes : {std::max(least, 1 + size_t{shape} % 61), std::max(least, 64 + size_t{shape} * 7)}) {
    std::vector<uint32_t> block(static_cast<size_t>(count));
    fp = std::fopen(path.c_str(), "r");
    if (!fp) __builtin_trap();
    const ct::ascii::DataResult fast =
        ct::ascii::readValues(fp, block.data(), CT_FUZZ_DATATYPE, ncols, nrows, {threads, pieceBytes, (shape & 8) != 0});
    std::fclose(fp);
    if (static_cast<int>(fast.kind) != static_cast<int>(plain.kind) || fast.index != plain.index) __builtin_trap();
    if (fast.kind != ct::ascii::DataResult::Kind::Complete) continue;
    const size_t size = CT_FUZZ_DATATYPE == GRID_SHORT ? 2 : 4;
    for (int r = 0; r < nrows; ++r)
      for (int c = 0; c < ncols; ++c) {
        uint32_t got = 0;
        std::memcpy(&got, reinterpret_cast<const char*>(block.data()) + (size_t(c) * nrows + r) * size, size);
        const uint32_t want = plain.raw[size_t(r) * ncols + c] & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
        if (got != want) __builtin_trap();
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ct::fuzz::scratchPath("grid.asc");
  std::string text;
  if (size >= 2 && data[0] == 0xFD) {
    const std::string grid(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t header = 0;
    while (header < grid.size() && std::isalpha(static_cast<unsigned char>(grid[header])))
      header = std::min(grid.find('\n', header), grid.size() - 1) + 1;
    text = grid.substr(0, header);
    const std::string section = grid.substr(header) + "\n";
    text.reserve(kRepeatedBytes + section.size() + header);
    for (int i = 0; i < 1 + data[1] * 4 && text.size() < kRepeatedBytes; ++i) text += section;
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  ct::fuzz::writeScratch(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const std::optional<PlainGrid> plain = plainGrid(text);
  void** matrix = nullptr;
  int ncols = 0, nrows = 0, filetype = -1;
  float dx = 0, dy = 0, nodata = 0;
  double bndbox[4] = {0, 0, 0, 0}, cellsize = 0;
  try {
    const int status = gridread(path.c_str(), &matrix, CT_FUZZ_DATATYPE, &ncols, &nrows, &dx, &dy, bndbox,
                                &cellsize, &nodata, &filetype);
    if (plain) {
      if ((status == 0 && matrix != nullptr) != plain->complete) __builtin_trap();
      if (plain->complete && (ncols != plain->ncols || nrows != plain->nrows)) __builtin_trap();
    }
    if (status == 0 && matrix) {
      if (ncols <= 0 || nrows <= 0) __builtin_trap();
      const size_t cells = static_cast<size_t>(ncols) * static_cast<size_t>(nrows);
      const size_t bytes = cells * (CT_FUZZ_DATATYPE == GRID_SHORT ? 2 : 4);
      // Touch the whole block and its column pointers.
      volatile unsigned char sink = 0;
      const unsigned char* block = static_cast<const unsigned char*>(matrix[0]);
      for (size_t i = 0; i < bytes; ++i) sink = sink ^ block[i];
      for (int c = 0; c < ncols; ++c)
        if (static_cast<const unsigned char*>(matrix[c]) !=
            block + static_cast<size_t>(c) * static_cast<size_t>(nrows) * (bytes / cells))
          __builtin_trap();
      if (plain && plain->complete) {
        for (int r = 0; r < nrows; ++r)
          for (int c = 0; c < ncols; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(ncols) + static_cast<size_t>(c);
            uint32_t bits;
            if (CT_FUZZ_DATATYPE == GRID_SHORT) {
              bits = static_cast<uint32_t>(static_cast<int32_t>(static_cast<const int16_t*>(matrix[c])[r]));
            } else {
              std::memcpy(&bits, static_cast<const char*>(matrix[c]) + 4 * static_cast<size_t>(r), 4);
            }
            if (bits != plain->values[i]) __builtin_trap();
          }
      }
    }
  } catch (const ct::Fatal&) {
  }
  checkValues(path, text, size ? data[size - 1] : 0);
  // The module has no free: the matrix is two plain allocations.
  if (matrix) {
    std::free(matrix[0]);
    std::free(matrix);
  }
  return 0;
}
