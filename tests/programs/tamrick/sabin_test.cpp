// Collection, binning and both tables on small in-memory grids whose answers
// are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "common/fatal.h"
#include "common/output.h"
#include "programs/tamrick/tamrick.h"
#include "tests/support/support.h"

namespace {

using ct::test::readFile;

// Column-major grids as gridread hands them over; the border holds values
// that must never show up in a table.
struct Grids {
  int ncols, nrows;
  std::vector<float> area, slope;
  Grids(int c, int r) : ncols(c), nrows(r), area(size_t(c) * r, 99.0f), slope(size_t(c) * r, 9.0f) {}
  void set(int c, int r, float a, float s) {
    area[size_t(c) * nrows + r] = a;
    slope[size_t(c) * nrows + r] = s;
  }
};

// Interior row of a 9 x 3 grid, column 1 to 7: areas 2 0 3 1 -9999 2 2 with
// slopes 2 7 5 1 8 3 4. The cells with area 0 and -9999 give no pair, so the
// pairs are, in visiting order, (2,2) (3,5) (1,1) (2,3) (2,4).
Grids fivePairs() {
  Grids g(9, 3);
  const float a[] = {2, 0, 3, 1, -9999, 2, 2};
  const float s[] = {2, 7, 5, 1, 8, 3, 4};
  for (int c = 1; c <= 7; ++c) g.set(c, 1, a[c - 1], s[c - 1]);
  return g;
}

// The settings sabin reads: the two table names, method and number_of_points.
ct::TamrickSettings tables(const std::string& binned, const std::string& raw, int32_t method, int32_t np) {
  ct::TamrickSettings s;
  s.binnedTable = binned;
  s.rawTable = raw;
  s.method = method;
  s.number_of_points = np;
  return s;
}

struct Tables {
  std::string console, raw, binned;
};

Tables runSabin(const Grids& g, int32_t np, int32_t method = 1, float cell = 1.0f) {
  ct::test::TempDir dir;
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(g.ncols, g.nrows));
  std::ostringstream console;
  EXPECT_EQ(ct::sabin({g.area.data(), g.slope.data(), g.ncols, g.nrows, cell, cell, pairs.data()},
                      tables(dir / "t_sa.dat", dir / "t_saraw.dat", method, np), console),
            0);
  return {console.str(), readFile(dir / "t_saraw.dat"), readFile(dir / "t_sa.dat")};
}

const char* kBinHeader = " no area slope svar\n";
const char* kEmptyBin = "        0   0.000000E+00   0.000000E+00   0.000000E+00\n";

TEST(TamrickSabin, GridsWithoutInteriorCellsGiveNoPairs) {
  for (auto [c, r] : {std::pair{2, 5}, {5, 2}, {2, 2}, {1, 1}}) {
    Grids g(c, r);
    const Tables t = runSabin(g, 100);
    EXPECT_EQ(t.console, " Error no data to sort\n") << c << "x" << r;
    EXPECT_EQ(t.raw, " area slope\n");
    EXPECT_EQ(t.binned, std::string(kBinHeader) + kEmptyBin);
  }
}

TEST(TamrickSabin, OnlyPositiveAreasArePaired) {
  Grids g(4, 4);
  g.set(1, 1, 0.0f, 1);
  g.set(1, 2, -1.0f, 1);
  g.set(2, 1, NAN, 1);
  g.set(2, 2, -9999.0f, 1);
  const Tables t = runSabin(g, 3);
  EXPECT_EQ(t.console, " Error no data to sort\n");
  EXPECT_EQ(t.binned, std::string(kBinHeader) + kEmptyBin);
}

TEST(TamrickSabin, RawTableInHeapsortOrder) {
  // The heapsort worked by hand on (2,2) (3,5) (1,1) (2,3) (2,4) ends with
  // the three area-2 pairs in the slope order 2 3 4.
  const Tables t = runSabin(fivePairs(), 2);
  EXPECT_EQ(t.console, "");
  EXPECT_EQ(t.raw, " area slope\n 1 1\n 2 2\n 2 3\n 2 4\n 3 5\n");
}

TEST(TamrickSabin, BinsForEachNumberOfPoints) {
  // Sorted areas 1 2 2 2 3 with slopes 1 2 3 4 5.
  const std::string bin1222 = "        4   0.168179E+01   0.250000E+01   0.166667E+01\n";  // 2^(3/4), var 5/3
  const std::string bin3 = "        1   0.300000E+01   0.500000E+01   0.000000E+00\n";
  const std::string bin1 = "        1   0.100000E+01   0.100000E+01   0.000000E+00\n";
  const std::string bin222 = "        3   0.200000E+01   0.300000E+01   0.100000E+01\n";
  const std::string all = "        5   0.188818E+01   0.300000E+01   0.250000E+01\n";  // 24^(1/5), var 10/4
  const struct {
    int32_t np;
    std::string records;
  } cases[] = {
      {1, bin1 + bin222 + bin3},
      {2, bin1222 + bin3},  // threshold 2 takes every area 2; the last bin keeps its one pair
      {4, bin1222 + bin3},
      {5, all},
      {6, all},
      {1000000, all},
      {INT32_MAX, all},
  };
  for (const auto& c : cases) EXPECT_EQ(runSabin(fivePairs(), c.np).binned, kBinHeader + c.records) << c.np;
}

TEST(TamrickSabin, OnePairScaledByMethod) {
  // Area value 10 in cells of 30: D8 scales by the cell area, D-infinity by
  // the cell size. 0.1 has no exact square, yet one pair has no variance.
  Grids g(3, 3);
  g.set(1, 1, 10.0f, 0.1f);
  const struct {
    int32_t method;
    const char* raw;
    const char* record;
  } cases[] = {
      {2, " area slope\n 9000 0.1\n", "        1   0.900000E+04   0.100000E+00   0.000000E+00\n"},
      {1, " area slope\n 300 0.1\n", "        1   0.300000E+03   0.100000E+00   0.000000E+00\n"},
      {3, " area slope\n 300 0.1\n", "        1   0.300000E+03   0.100000E+00   0.000000E+00\n"},
      {0, " area slope\n 300 0.1\n", "        1   0.300000E+03   0.100000E+00   0.000000E+00\n"},
  };
  for (const auto& c : cases) {
    const Tables t = runSabin(g, 100, c.method, 30.0f);
    EXPECT_EQ(t.raw, c.raw) << c.method;
    EXPECT_EQ(t.binned, kBinHeader + std::string(c.record)) << c.method;
  }
}

TEST(TamrickSabin, ScaleFactor) {
  EXPECT_EQ(ct::scaleFactor(2, 30.0f, 30.0f), 900.0);
  EXPECT_EQ(ct::scaleFactor(1, 30.0f, 30.0f), 30.0);
  EXPECT_EQ(ct::scaleFactor(7, 0.1f, 0.1f), double(0.1f));
  // The D8 cell area is the exact double product of the two floats.
  EXPECT_EQ(ct::scaleFactor(2, 0.1f, 0.1f), double(0.1f) * double(0.1f));
}

TEST(TamrickSabin, CollectsColumnByColumn) {
  // 4 columns x 4 rows: interior cells (1,1) (1,2) (2,1) (2,2); visiting
  // order is down column 1, then down column 2.
  Grids g(4, 4);
  g.set(1, 1, 1, 11);
  g.set(1, 2, 2, 12);
  g.set(2, 1, 3, 21);
  g.set(2, 2, 4, 22);
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(4, 4));
  ASSERT_EQ(pairs.size(), 4u);
  ASSERT_EQ(ct::collectPairs(g.area.data(), g.slope.data(), 4, 4, 1.0, pairs.data()), 4u);
  const float slopes[] = {11, 12, 21, 22};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pairs[k].slope, slopes[k]) << k;
}

TEST(TamrickSabin, GeographicGridsScaleEachRowByItsOwnCellSize) {
  // Row r's scale is 10 r: the cell sizes in metres, not the degrees of dx.
  Grids g(4, 4);
  g.set(1, 1, 2, 11);
  g.set(1, 2, 3, 12);
  g.set(2, 1, 0, 21);
  g.set(2, 2, 5, 22);
  const double rowScale[4] = {0, 10, 20, 30};
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(4, 4));
  ASSERT_EQ(ct::collectPairs(g.area.data(), g.slope.data(), 4, 4, 0.001, pairs.data(), rowScale), 3u);
  EXPECT_EQ(pairs[0].area, 20.0f);
  EXPECT_EQ(pairs[1].area, 60.0f);
  EXPECT_EQ(pairs[2].area, 100.0f);
}

TEST(TamrickSabin, SlopeIsTakenUnchanged) {
  // No-data slopes are not filtered: the pair keeps them.
  Grids g(3, 3);
  g.set(1, 1, 5.0f, -9999.0f);
  EXPECT_EQ(runSabin(g, 1).raw, " area slope\n 5 -9999\n");
}

TEST(TamrickSabin, NumberOfPointsBelowOneIsRefusedBeforeAnyTable) {
  for (int32_t np : {0, -1, INT32_MIN}) {
    ct::test::TempDir dir;
    Grids g = fivePairs();
    std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(g.ncols, g.nrows));
    std::ostringstream console;
    try {
      ct::sabin({g.area.data(), g.slope.data(), g.ncols, g.nrows, 1, 1, pairs.data()},
                tables(dir / "b", dir / "r", 1, np), console);
      ADD_FAILURE() << "no stop for " << np;
    } catch (const ct::Fatal& stop) {
      EXPECT_EQ(std::string(stop.what()), "Error number_of_points must be at least 1 but is " + std::to_string(np));
      EXPECT_NE(stop.status(), 0);
    }
    EXPECT_FALSE(ct::test::fileExists(dir / "b"));
    EXPECT_FALSE(ct::test::fileExists(dir / "r"));
  }
}

TEST(TamrickSabin, BinnedTableIsOpenedFirstAndNothingWrittenOnFailure) {
  ct::test::TempDir dir;
  Grids g = fivePairs();
  std::vector<ct::SlopeAreaPair> pairs(ct::interiorCells(g.ncols, g.nrows));
  std::ostringstream console;
  const std::string raw = dir / "missing/x_saraw.dat";
  try {
    ct::sabin({g.area.data(), g.slope.data(), g.ncols, g.nrows, 1, 1, pairs.data()},
              tables(dir / "x_sa.dat", raw, 1, 2), console);
    ADD_FAILURE() << "no stop";
  } catch (const ct::Fatal& stop) {
    EXPECT_NE(std::string(stop.what()).find("'" + raw + "'"), std::string::npos) << stop.what();
  }
  EXPECT_FALSE(ct::test::fileExists(dir / "x_sa.dat"));
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

TEST(TamrickSabin, ExistingTablesAreReplaced) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "b", "old old old old old old old old old old old\n");
  ct::test::writeFile(dir / "r", "old old old old old old old old old old old\n");
  Grids g(3, 3);
  g.set(1, 1, 4.0f, 0.5f);
  std::vector<ct::SlopeAreaPair> pairs(1);
  std::ostringstream console;
  ct::sabin({g.area.data(), g.slope.data(), 3, 3, 1, 1, pairs.data()}, tables(dir / "b", dir / "r", 1, 1), console);
  EXPECT_EQ(readFile(dir / "r"), " area slope\n 4 0.5\n");
  EXPECT_EQ(readFile(dir / "b"), std::string(kBinHeader) + "        1   0.400000E+01   0.500000E+00   0.000000E+00\n");
}

TEST(TamrickSabin, RawValuesReadBackExactly) {
  // Awkward floats must survive the text round trip.
  Grids g(5, 3);
  const float a[] = {1.0f / 3.0f, 123456.789f, 1e-20f};
  const float s[] = {0.1f, 1e30f, -2.5e-7f};
  for (int c = 1; c <= 3; ++c) g.set(c, 1, a[c - 1], s[c - 1]);
  std::istringstream in(runSabin(g, 10).raw);
  std::string w1, w2;
  in >> w1 >> w2;
  std::vector<std::pair<float, float>> back;
  for (std::string x, y; in >> x >> y;) back.emplace_back(std::stof(x), std::stof(y));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], std::pair(1e-20f, -2.5e-7f));
  EXPECT_EQ(back[1], std::pair(1.0f / 3.0f, 0.1f));
  EXPECT_EQ(back[2], std::pair(123456.789f, 1e30f));
}

}  // namespace

namespace {

TEST(TamrickSabin, TableNamesAreUsedWhole) {
  // Names well past 80 characters are neither cut nor refused.
  ct::test::TempDir dir;
  const std::string binned = dir / (std::string(120, 'b') + "sa.dat");
  const std::string raw = dir / (std::string(120, 'r') + "saraw.dat");
  Grids g(3, 3);
  g.set(1, 1, 2.0f, 0.5f);
  std::vector<ct::SlopeAreaPair> pairs(1);
  std::ostringstream console;
  ct::sabin({g.area.data(), g.slope.data(), 3, 3, 1, 1, pairs.data()}, tables(binned, raw, 1, 1), console);
  EXPECT_EQ(readFile(raw), " area slope\n 2 0.5\n");
  EXPECT_TRUE(ct::test::fileExists(binned));
}

TEST(TamrickSabin, RunsOfEqualAreasKeepTheirOwnText) {
  // -0 equals 0 but is written differently; equal areas in a run share a text.
  ct::test::TempDir dir;
  const ct::SlopeAreaPair pairs[] = {{-0.0f, 1}, {0.0f, 2}, {0.0f, 3}, {2.5f, 4}, {2.5f, 5}};
  {
    ct::OutputFile binned(dir / "b"), raw(dir / "r");
    ct::writeTables(binned, raw, pairs, 5, 100);
    binned.close();
    raw.close();
  }
  EXPECT_EQ(readFile(dir / "r"), " area slope\n -0 1\n 0 2\n 0 3\n 2.5 4\n 2.5 5\n");
}

}  // namespace
