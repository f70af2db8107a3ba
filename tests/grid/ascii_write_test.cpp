// The ASCII grid writer: the stated examples, and byte-identical output
// with a plain fprintf writer on random grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/ascii.h"
#include "grid/grid.h"
#include "tests/support/plain_grid.h"
#include "tests/support/support.h"

namespace {

#ifdef CT_LONG_TESTS
constexpr unsigned kRandomGrids = 10000;
#else
// Seeds run from 1 to this count and the datatype is 1 + seed % 3, so 120 seeds give each of the
// three cell types 40 grids.
constexpr unsigned kRandomGrids = 120;
#endif

// A matrix from row-major cells.
template <class T>
void** makeMatrix(const std::vector<T>& cells, int ncols, int nrows, int datatype) {
  // The matrix is indexed column first, m[c][r], while cells run row by row. With 3 columns,
  // cells[3] is row 1, column 0 and lands in m[0][1]. T has to be the cell type that datatype
  // names, since the cast below is unchecked. The caller releases the result with ct::freeMatrix.
  void** m = matalloc(ncols, nrows, datatype);
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) static_cast<T*>(m[c])[r] = cells[size_t(r) * ncols + c];
  return m;
}

// Runs gridwrite with square cells, passing cell as both spacings and as the cell size, and
// returns its status. Messages on stdout are captured even when output is null, which keeps them
// out of the test log. googletest allows one stdout capture at a time, so a call must not sit
// inside another capture.
int write(const std::string& path, void** m, int datatype, int ncols, int nrows, double box[4], float cell,
          float nodata, std::string* output = nullptr) {
  testing::internal::CaptureStdout();
  const int status = gridwrite(path.c_str(), m, datatype, ncols, nrows, cell, cell, box, cell, nodata, GRID_ASCII);
  const std::string out = testing::internal::GetCapturedStdout();
  if (output) *output = out;
  return status;
}

TEST(AsciiGridWrite, ThreeByTwoGridAndBack) {
  ct::test::TempDir dir;
  // The box is lower-left x and y, then upper-right x and y. The header gives the centre of the
  // lower-left cell, half a cell inside the corner: 100 + 10 / 2 = 105 and 200 + 5 = 205.
  double box[4] = {100, 200, 130, 220};
  void** m = makeMatrix<int32_t>({1, 2, 3, 4, 5, 6}, 3, 2, GRID_INT);
  std::string out;
  ASSERT_EQ(write(dir / "g.asc", m, GRID_INT, 3, 2, box, 10, -1, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ct::test::readFile(dir / "g.asc"),
            "ncols\t3\nnrows\t2\nxllcenter\t105.000000\nyllcenter\t205.000000\ncellsize\t10.000000\n"
            "nodata_value\t-1\n1 2 3 \n4 5 6 \n");

  void** back = nullptr;
  int nx, ny, filetype;
  float dx, dy, nodata;
  double bb[4], cs;
  ASSERT_EQ(gridread((dir / "g.asc").c_str(), &back, GRID_INT, &nx, &ny, &dx, &dy, bb, &cs, &nodata, &filetype), 0);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 2);
  EXPECT_EQ(nodata, -1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bb[i], box[i]);
  // One comparison covers all six cells because the columns follow each other in a single block
  // that starts at column 0.
  EXPECT_EQ(std::memcmp(back[0], m[0], 6 * sizeof(int32_t)), 0);
  ct::freeMatrix(m);
  ct::freeMatrix(back);
}

// The break after the fortieth value and the one at the row end are independent. A row of 40 or 80
// values therefore ends in two line ends, leaving an empty line, while 41 values put a lone one on
// the second line.
TEST(AsciiGridWrite, LineEndAfterEveryFortiethValueAndAtRowEnd) {
  for (int ncols : {40, 41, 80}) {
    ct::test::TempDir dir;
    std::vector<int16_t> cells(static_cast<size_t>(ncols), 7);
    void** m = makeMatrix(cells, ncols, 1, GRID_SHORT);
    double box[4] = {0, 0, double(ncols), 1};
    ASSERT_EQ(write(dir / "g", m, GRID_SHORT, ncols, 1, box, 1, -9999), 0);
    const std::string text = ct::test::readFile(dir / "g");
    // 19 is the length of the searched text: 12 for the name, 1 for the tab, 5 for -9999 and 1 for
    // the line end.
    const std::string data = text.substr(text.find("nodata_value\t-9999\n") + 19);
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "7 ";
    const std::string want = ncols == 40 ? forty + "\n\n" : ncols == 41 ? forty + "\n7 \n" : forty + "\n" + forty + "\n\n";
    EXPECT_EQ(data, want) << ncols;
    ct::freeMatrix(m);
  }
}

TEST(AsciiGridWrite, FloatsWithSixSignificantDigits) {
  ct::test::TempDir dir;
  // The values cover both styles of "%g": 100000 has six digits and stays fixed, while 1e6 needs a
  // seventh and becomes 1e+06. Trailing zeros are dropped, so 0.5 stays short.
  void** m = makeMatrix<float>({1234.5678f, 0.5f, -1e-5f, 1234567.0f, 100000.0f, 1e6f}, 6, 1, GRID_FLOAT);
  double box[4] = {0.25, -3, 6.25, -2};
  ASSERT_EQ(write(dir / "g", m, GRID_FLOAT, 6, 1, box, 1, -3.5f), 0);
  EXPECT_EQ(ct::test::readFile(dir / "g"),
            "ncols\t6\nnrows\t1\nxllcenter\t0.750000\nyllcenter\t-2.500000\ncellsize\t1.000000\n"
            "nodata_value\t-3.5\n1234.57 0.5 -1e-05 1.23457e+06 100000 1e+06 \n");
  ct::freeMatrix(m);
}

TEST(AsciiGridWrite, UnopenableFileAndUnknownDatatype) {
  ct::test::TempDir dir;
  void** m = makeMatrix<float>({1}, 1, 1, GRID_FLOAT);
  double box[4] = {0, 0, 1, 1};
  std::string out;
  const std::string bad = dir / "no/such/folder/g";
  EXPECT_EQ(write(bad, m, GRID_FLOAT, 1, 1, box, 1, 0, &out), 4);
  EXPECT_EQ(out, "\nERROR: Cannot open output file (" + bad + ").\n\n");

  // An unknown datatype is reported on stdout, yet the status stays 0 and the file keeps a
  // complete header with no data rows.
  EXPECT_EQ(write(dir / "g", m, 9, 1, 1, box, 1, 0, &out), 0);
  EXPECT_EQ(out, "\nERROR: unknown datatype (9).\n\n");
  EXPECT_EQ(ct::test::readFile(dir / "g"),
            "ncols\t1\nnrows\t1\nxllcenter\t0.500000\nyllcenter\t0.500000\ncellsize\t1.000000\nnodata_value\t0\n");
  ct::freeMatrix(m);
}

TEST(AsciiGridWrite, FailedWriteIsReported) {
  // /dev/full opens, and every write to it fails as on a full disk.
  if (!ct::test::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Each row is 1000 two-byte values plus 26 line ends, so the grid comes to about 405 KB of text,
  // more than a usual stdio buffer holds before its first flush.
  void** m = makeMatrix<int32_t>(std::vector<int32_t>(200000, 1), 1000, 200, GRID_INT);
  double box[4] = {0, 0, 1000, 200};
  std::string out;
  EXPECT_EQ(write("/dev/full", m, GRID_INT, 1000, 200, box, 1, -1, &out), 4);
  EXPECT_EQ(out, "\nERROR: Cannot write output file (/dev/full).\n\n");
  ct::freeMatrix(m);
}

// Cases 0 to 3 each take a tenth of the draws, and the remaining six tenths are ordinary values
// within 2000 of zero.
float randomFloat(std::mt19937& rng) {
  const int k = std::uniform_int_distribution<int>(0, 9)(rng);
  switch (k) {
    case 0: {
      static const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                      -std::numeric_limits<float>::quiet_NaN(), 1e-45f, -1.17549435e-38f,
                                      3.40282347e38f, 999999.5f, 9.999995e-5f, 0.0001f, 123456.5f};
      // The upper bound is the last index of the 13 entries above and has to change along with the
      // list.
      return special[std::uniform_int_distribution<int>(0, 12)(rng)];
    }
    case 1: {
      // Any bit pattern.
      uint32_t bits = std::uniform_int_distribution<uint32_t>()(rng);
      float v;
      // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
      // cast would.
      std::memcpy(&v, &bits, 4);
      return v;
    }
    // Whole numbers up to ten million go past six digits, so some print plainly and others, such
    // as 1234567, as 1.23457e+06.
    case 2: return static_cast<float>(std::uniform_int_distribution<int>(-10000000, 10000000)(rng));
    // Rounds to three decimals, so 12.3456 becomes 12.346, up to float precision.
    case 3: return std::round(std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng) * 1000) / 1000;
    default: return std::uniform_real_distribution<float>(-2000, 2000)(rng);
  }
}

void compareWithFprintf(unsigned seed, int datatype, int ncols, int nrows);

TEST(AsciiGridWrite, SameBytesAsFprintfOnRandomGrids) {
  for (unsigned seed = 1; seed <= kRandomGrids; ++seed) {
    std::mt19937 rng(seed);
    const int ncols = std::uniform_int_distribution<int>(1, 130)(rng);
    const int nrows = std::uniform_int_distribution<int>(1, 30)(rng);
    // A failed ASSERT inside the helper returns from the helper only, so the loop goes on with the
    // next seed.
    compareWithFprintf(seed, 1 + static_cast<int>(seed % 3), ncols, nrows);
  }
}

TEST(AsciiGridWrite, LargeGridsFormattedInPiecesMatchFprintf) {
  // Large enough to be formatted side by side in tasks of rows, also with
  // rows longer than a task and a last batch cut short.
  struct Case {
    // The row counts 71, 5003 and 997 are primes, so no batch of several rows divides them evenly.
    // The 70001-column grid supplies the very long rows.
    int datatype, ncols, nrows;
  } cases[] = {{GRID_FLOAT, 1234, 71}, {GRID_SHORT, 41, 5003}, {GRID_INT, 70001, 2}, {GRID_FLOAT, 333, 997}};
  unsigned seed = 1000;
  for (const Case& c : cases) compareWithFprintf(seed++, c.datatype, c.ncols, c.nrows);
}

// Builds one random grid from the seed and requires gridwrite and the plain writer to produce the
// same bytes. Datatypes 1, 2 and 3 select shorts, ints and floats.
void compareWithFprintf(unsigned seed, int datatype, int ncols, int nrows) {
  {
    std::mt19937 rng(seed);
    const size_t n = size_t(ncols) * nrows;
    std::vector<int16_t> shorts(n);
    std::vector<int32_t> ints(n);
    std::vector<float> floats(n);
    // All three arrays are filled whatever the datatype, so the draws that follow for cell, nodata
    // and box depend only on the seed and the number of cells.
    for (size_t i = 0; i < n; ++i) {
      shorts[i] = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
      ints[i] = std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
      floats[i] = randomFloat(rng);
    }
    void** m = datatype == 1 ? makeMatrix(shorts, ncols, nrows, 1)
               : datatype == 2 ? makeMatrix(ints, ncols, nrows, 2)
                               : makeMatrix(floats, ncols, nrows, 3);
    // The plain writer reads the row-major array and gridwrite the column-first matrix, so swapped
    // rows and columns would show up as differing bytes.
    const void* cells = datatype == 1 ? static_cast<const void*>(shorts.data())
                        : datatype == 2 ? static_cast<const void*>(ints.data())
                                        : static_cast<const void*>(floats.data());
    // Cell size and nodata may be infinite, NaN or zero, which puts the header's number formatting
    // to the test as well.
    const float cell = randomFloat(rng);
    const float nodata = randomFloat(rng);
    // Braces evaluate their elements left to right, so the two draws come in a fixed order and a
    // seed always gives the same box.
    double box[4] = {std::uniform_real_distribution<double>(-1e6, 1e6)(rng), randomFloat(rng), 0, 0};
    ct::test::TempDir dir;
    ASSERT_EQ(write(dir / "g", m, datatype, ncols, nrows, box, cell, nodata), 0);
    ASSERT_EQ(ct::test::readFile(dir / "g"),
              ct::test::plainWriteGrid(cells, datatype, ncols, nrows, cell, box, cell, nodata))
        << "seed " << seed;
    ct::freeMatrix(m);
  }
}

TEST(AsciiGridWrite, WrittenFloatsReadBackToTheirSixDigitValues) {
  // Writing rounds to six significant digits, reading parses that text:
  // the round trip equals strtof of the "%g" text.
  std::mt19937 rng(5);
  const int ncols = 57, nrows = 33;
  std::vector<float> cells(size_t(ncols) * nrows);
  for (float& v : cells) v = std::uniform_real_distribution<float>(-5000, 5000)(rng);
  void** m = makeMatrix(cells, ncols, nrows, GRID_FLOAT);
  double box[4] = {10, 20, 10 + ncols * 2.0, 20 + nrows * 2.0};
  ct::test::TempDir dir;
  ASSERT_EQ(write(dir / "g", m, GRID_FLOAT, ncols, nrows, box, 2, -9999), 0);
  void** back = nullptr;
  int nx, ny, filetype;
  float dx, dy, nodata;
  double bb[4], cs;
  ASSERT_EQ(gridread((dir / "g").c_str(), &back, GRID_FLOAT, &nx, &ny, &dx, &dy, bb, &cs, &nodata, &filetype), 0);
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", cells[size_t(r) * ncols + c]);
      EXPECT_EQ(static_cast<float*>(back[c])[r], std::strtof(text, nullptr));
    }
  // Exact equality is possible because the written centres, 11 and 21, lose nothing in six
  // decimals, and half of the cell size 2 leads back to the corner.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bb[i], box[i]);
  ct::freeMatrix(m);
  ct::freeMatrix(back);
}

}  // namespace

namespace {

std::string printfG(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// The string is bounded by what formatFloat returns, so the comparison does not depend on a
// terminating zero in text.
std::string formatted(float v) {
  char text[64];
  return std::string(text, ct::ascii::formatFloat(text, v));
}

TEST(AsciiGridWrite, FloatFormatterIsPercentGOnEveryKindOfFloat) {
  // Bit patterns spread over every exponent, both signs, NaNs and
  // subnormals included.
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float v;
    std::memcpy(&v, &b, 4);
    ASSERT_EQ(formatted(v), printfG(v)) << "bits " << b;
  }
  // Random values of the sizes grids hold.
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    // Scaling by a random power of two spreads the values over many magnitudes, up to about
    // 1.07e9.
    const float v = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng),
                               std::uniform_int_distribution<int>(-30, 30)(rng));
    ASSERT_EQ(formatted(v), printfG(v)) << v;
  }
}

TEST(AsciiGridWrite, FloatFormatterAtItsEdges) {
  // Examples of the ties: 1024.125 goes down to 1024.12 and 1024.375 up to 1024.38, while 123456.5
  // gives 123456 and 123457.5 gives 123458. 999999.5 carries into a seventh digit and prints as
  // 1e+06.
  std::vector<float> edges = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                              // Values that round up to the next power of ten, ties to even at six
                              // digits (exact binary fractions), and 2^24 and beyond.
                              999999.5f, 999999.4f, 9999995.0f, 0.5f, 1024.125f, 1024.375f, 2.5f, 16777216.0f,
                              16777217.0f, 123456.5f, 123457.5f};
  // Both sides of every power of ten a float reaches, where "%g" turns
  // between its fixed and exponent styles and the digits carry over.
  for (int e = -45; e <= 38; ++e) {
    const float p = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    // This is the halfway point between 9.99999 and 10 at the scale below, so its neighbours fall
    // on either side of rounding up to the power of ten.
    const float rounded = std::strtof(("9.999995e" + std::to_string(e - 1)).c_str(), nullptr);
    for (float base : {p, rounded}) {
      float v = base;
      // Three steps down, then seven values upwards, cover the base and three neighbours on each
      // side. Near the smallest subnormal the descent stops at zero, and the run starts there
      // instead.
      for (int i = 0; i < 3; ++i) v = std::nextafter(v, 0.0f);
      for (int i = 0; i < 7; ++i, v = std::nextafter(v, std::numeric_limits<float>::infinity())) edges.push_back(v);
    }
  }
  for (float v : edges) {
    EXPECT_EQ(formatted(v), printfG(v)) << v;
    // Negating each edge tests both signs without listing them twice.
    EXPECT_EQ(formatted(-v), printfG(-v)) << -v;
  }
}

}  // namespace
