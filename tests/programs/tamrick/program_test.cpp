// The real tamrick on tiny ASCII grids, answers worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.h"

namespace {

using ct::test::fileExists;
using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// Runs the tamrick executable in a fresh directory per case and compares its exit status, console
// text and two tables with literal answers. This helper writes an ASCII grid around the given
// rows, whose shape must match ncols and nrows because nothing here checks it. Most tests share
// one area grid and one slope grid, whose interior gives three pairs. The raw table lists those
// pairs by rising area, and the binned table groups them, so one change of scale or order shows in
// both.
std::string grid(int ncols, int nrows, const std::string& rows, const char* cellsize = "10") {
  return "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
         "\nxllcorner 0\nyllcorner 0\ncellsize " + cellsize + "\nNODATA_value -1\n" + rows;
}

// Interior cells, column by column: (area 1, slope 0.5), (area 0: no pair),
// (area 3, slope 0.25), (area 2, slope 0.75). The border must not count.
const std::string kArea = grid(4, 4, "5 5 5 5\n5 1 3 5\n5 0 2 5\n5 5 5 5\n");
// The 7 lies on the cell with area 0, so it must appear in no table. Cells pair by position: area
// 3 goes with 0.25 and area 2 with 0.75.
const std::string kSlope = grid(4, 4, "9 9 9 9\n9 0.5 0.25 9\n9 7 0.75 9\n9 9 9 9\n");
// Must stay above kBinsOfTwo, which is built from it: namespace-scope strings like these are
// initialised in the order of their definitions.
const std::string kBinHeader = " no area slope svar\n";
// D-infinity scales by the cell size 10.
const std::string kRawDinf = " area slope\n 10 0.5\n 20 0.75\n 30 0.25\n";
// number_of_points 2: threshold 20 takes 10 and 20 (geometric mean sqrt(200),
// mean 0.625, variance 0.8125 - 0.78125); 30 is left alone.
const std::string kBinsOfTwo = kBinHeader +
                               "        2   0.141421E+02   0.625000E+00   0.312500E-01\n"
                               "        1   0.300000E+02   0.250000E+00   0.000000E+00\n";

// Without -m the method is 1, so the sca and slp files are read. A successful run prints nothing.
TEST(TamrickProgram, DinfFromTheCommandLine) {
  TempDir dir;
  writeFile(dir / "demsca", kArea);
  writeFile(dir / "demslp", kSlope);
  const auto r = runProgram("tamrick", {"dem", "-np", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(readFile(dir / "demsaraw.dat"), kRawDinf);
  EXPECT_EQ(readFile(dir / "demsa.dat"), kBinsOfTwo);
}

TEST(TamrickProgram, TheAreaGridsCellSizeScales) {
  // The slope grid is read first; the area grid's cell size is the one left.
  TempDir dir;
  writeFile(dir / "demsca", kArea);
  // With the slope grid's cell size of 7 the areas would come out as 7, 14 and 21 instead of 10,
  // 20 and 30.
  writeFile(dir / "demslp", grid(4, 4, "9 9 9 9\n9 0.5 0.25 9\n9 7 0.75 9\n9 9 9 9\n", "7"));
  const auto r = runProgram("tamrick", {"dem", "-np", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(dir / "demsaraw.dat"), kRawDinf);
}

TEST(TamrickProgram, D8WithExtensionAndDefaultBins) {
  TempDir dir;
  writeFile(dir / "demad8.asc", kArea);
  writeFile(dir / "demsd8.asc", kSlope);
  const auto r = runProgram("tamrick", {"dem.asc", "-m", "2"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // D8 scales by the cell area 100; 100 points per bin make one bin of three:
  // geometric mean 6e6^(1/3), mean 0.5, variance (0.875 - 0.75) / 2.
  EXPECT_EQ(readFile(dir / "demsaraw.dat"), " area slope\n 100 0.5\n 200 0.75\n 300 0.25\n");
  // The three pairs are fewer than the 100 asked for, yet they still form a bin. In the variance,
  // 0.875 is the sum of the squared slopes and 0.75 is 3 * 0.5^2; the divisor is the count less
  // one.
  EXPECT_EQ(readFile(dir / "demsa.dat"), kBinHeader + "        3   0.181712E+03   0.500000E+00   0.625000E-01\n");
}

TEST(TamrickProgram, Prompts) {
  TempDir dir;
  writeFile(dir / "a.grid", kArea);
  writeFile(dir / "s.grid", kSlope);
  // The answers are method, area grid, slope grid, raw table, binned table and points per bin.
  // They ask for the same work as the command line test, so the tables must be identical.
  const auto r = runProgram("tamrick", {}, dir.path(), "1\na.grid\ns.grid\nall.txt\nbins.txt\n2\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "\nTo avoid manual input this program may\n"
            "be used with the following command\n"
            "\ntamrick <filename_prefix> [-m method(1)] [-np number_of_points(100)]\n\n"
            "Please designate a method from:\n"
            "1  Dinfinity  (files **sca and **slp will be used)\n"
            "2  D8 (files **ad8 and **sd8 will be used)\n"
            "Input existing Dinf area file name (ends with sca suffix)\n"
            "Input existing Dinf slope file name (ends with slp suffix)\n"
            "Input file name for all slope and area X,Y output (suggest ends with saraw.dat)\n"
            "Input file name for binned slope and area X,Y output (suggest ends with sa.dat)\n"
            "Input the minimum number of points per bin\n");
  EXPECT_EQ(readFile(dir / "all.txt"), kRawDinf);
  EXPECT_EQ(readFile(dir / "bins.txt"), kBinsOfTwo);
}

// A grid of 3 by 3 has one interior cell, and here its area is the NODATA value, so no pair is
// left. This is not a failure: the status is 0 and both tables are written, the binned one with a
// single row of zeros.
TEST(TamrickProgram, NoPairs) {
  TempDir dir;
  writeFile(dir / "demsca", grid(3, 3, "5 5 5\n5 -1 5\n5 5 5\n"));
  writeFile(dir / "demslp", grid(3, 3, "1 1 1\n1 1 1\n1 1 1\n"));
  const auto r = runProgram("tamrick", {"dem"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, " Error no data to sort\n");
  EXPECT_EQ(readFile(dir / "demsaraw.dat"), " area slope\n");
  EXPECT_EQ(readFile(dir / "demsa.dat"), kBinHeader + "        0   0.000000E+00   0.000000E+00   0.000000E+00\n");
}

TEST(TamrickProgram, FailuresStopWithoutTables) {
  const struct {
    const char* label;
    std::string area, slope;
    std::vector<std::string> args;
    // Only the end is compared, so a case does not depend on anything printed earlier.
    std::string message;  // the end of the output
  } cases[] = {
      {"sizes differ", grid(5, 4, "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n"), kSlope, {"dem"},
       "Incompatible grid sizes\n"},
      {"slope grid read first", "", "", {"dem"}, "\nERROR: Cannot open input file (demslp).\n\n"},
      {"area grid missing", "", kSlope, {"dem"}, "\nERROR: Cannot open input file (demsca).\n\n"},
      {"no points per bin", kArea, kSlope, {"dem", "-np", "0"},
       "Error number_of_points must be at least 1 but is 0\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // An empty string means that the grid is not written at all, which is how the missing-file
    // cases are made.
    if (!c.area.empty()) writeFile(dir / "demsca", c.area);
    if (!c.slope.empty()) writeFile(dir / "demslp", c.slope);
    const auto r = runProgram("tamrick", c.args, dir.path());
    EXPECT_NE(r.status, 0) << c.label;
    // Has to be an ASSERT: with shorter output the unsigned subtraction in the next check would
    // wrap round and substr would throw.
    ASSERT_GE(r.output.size(), c.message.size()) << c.label << ": " << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - c.message.size()), c.message) << c.label << ": " << r.output;
    // Neither table may exist after a stop, even for -np 0, where both grids are present and well
    // formed.
    EXPECT_FALSE(fileExists(dir / "demsa.dat")) << c.label;
    EXPECT_FALSE(fileExists(dir / "demsaraw.dat")) << c.label;
  }
}

// With both grids missing, only the slope grid is named, because the run stops there before it
// turns to the area grid.
TEST(TamrickProgram, UnreadableGridNamesItself) {
  TempDir dir;
  const auto r = runProgram("tamrick", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("demslp"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("demsca"), std::string::npos) << r.output;
}

TEST(TamrickProgram, TableThatCannotBeCreated) {
  TempDir dir;
  writeFile(dir / "demsca", kArea);
  writeFile(dir / "demslp", kSlope);
  // A directory holding the table's name prevents a file from being created under it, whatever
  // rights the user has.
  std::filesystem::create_directory(dir / "demsa.dat");
  const auto r = runProgram("tamrick", {"dem"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("'demsa.dat'"), std::string::npos) << r.output;
}

}  // namespace
