// The real demnet program: a hand-made DEM end to end, and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "grid/grid.h"
#include "tests/support/options.h"
#include "tools/demnet/demnet.h"
#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// The V-shaped valley of the step tests: z = 10 |c - 3| + 5 - r.
const char* const kValley =
    "ncols 7\nnrows 6\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
    "35 25 15 5 15 25 35\n34 24 14 4 14 24 34\n33 23 13 3 13 23 33\n"
    "32 22 12 2 12 22 32\n31 21 11 1 11 21 31\n30 20 10 0 10 20 30\n";

const char* const kHeader =
    "ncols\t7\nnrows\t6\nxllcenter\t0.500000\nyllcenter\t0.500000\ncellsize\t1.000000\n"
    "nodata_value\t-1\n";

TEST(DemnetProgram, ValleyEndToEnd) {
  TempDir dir;
  writeFile(dir / "v.asc", kValley);
  const auto run = runProgram("demnet", {"v.asc", "10"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  std::string p = kHeader;
  for (int r = 0; r < 6; ++r) p += "1 1 1 7 5 5 5 \n";
  EXPECT_EQ(readFile(dir / "vp.asc"), p);
  std::string ad8 = kHeader;
  for (int r = 0; r < 6; ++r) ad8 += "1 2 3 " + std::to_string(7 * (r + 1)) + " 3 2 1 \n";
  EXPECT_EQ(readFile(dir / "vad8.asc"), ad8);
  // Sides drop 10 over 1, the valley 1 over 1; the edge row drains out.
  std::string sd8 = kHeader;
  for (int r = 0; r < 5; ++r) sd8 += "10 10 10 1 10 10 10 \n";
  sd8 += "10 10 10 0 10 10 10 \n";
  EXPECT_EQ(readFile(dir / "vsd8.asc"), sd8);
  // D-infinity: the sides' steepest facet falls 10 across and 1 down the
  // valley, sqrt 101; the edge row has no facet to the south, so 10 across;
  // the valley 1, its edge cell no facet at all (D8 off the grid, 0).
  std::string slp = kHeader;
  for (int r = 0; r < 5; ++r) slp += "10.0499 10.0499 10.0499 1 10.0499 10.0499 10.0499 \n";
  slp += "10 10 10 0 10 10 10 \n";
  EXPECT_EQ(readFile(dir / "vslp.asc"), slp);
  // Everything drains through the valley's edge cell: 42 cells of 1 m.
  const std::string sca = readFile(dir / "vsca.asc");
  std::istringstream lastRow(sca.substr(sca.rfind('\n', sca.size() - 2) + 1));
  std::string field;
  for (int c = 0; c <= 3; ++c) lastRow >> field;
  EXPECT_EQ(field, "42");
  // Off a terminal, no progress lines.
  EXPECT_EQ(run.output.find("took"), std::string::npos) << run.output;
  // The outlet is row 4, above the edge row; rows 1 to 4 reach 10 cells.
  EXPECT_EQ(readFile(dir / "vtree.dat"), "      0      0      3     -1     -1     -1      1\n");
  EXPECT_EQ(readFile(dir / "vcoord.dat"),
            " 3.5 4.5 3 4 14\n"
            " 3.5 3.5 2 3 21\n"
            " 3.5 2.5 1 2 28\n"
            " 3.5 1.5 0 1 35\n");
}

TEST(DemnetProgram, PrefixNamesTheOutputs) {
  TempDir dir;
  writeFile(dir / "v.asc", kValley);
  const auto run = runProgram("demnet", {"v.asc", "10", "out/basin.asc"}, dir.path());
  ASSERT_NE(run.status, 0);  // the folder out/ does not exist
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(runProgram("demnet", {"v.asc", "10", "out/basin.asc"}, dir.path()).status, 0);
  for (const char* name : {"basinp.asc", "basinad8.asc", "basinsd8.asc", "basinsca.asc", "basinslp.asc", "basintree.dat",
                           "basincoord.dat"})
    EXPECT_TRUE(ct::test::fileExists(dir / ("out/" + std::string(name)))) << name;
}

const std::string kUsage =
    "Usage: demnet <dem_grid> (<threshold_cells> | -area <map_units_squared>) [<filename_prefix>]\n"
    "              [-outlet <x> <y> [-snap <cells>]]\n"
    "              [-fill level|epsilon|breach [-breach_depth <z_units>] [-breach_length <cells>]]\n"
    "              [-clip]\n";

// The valley's network by other roads: -area at its cell size of 1, an
// outlet point two cells beside the valley (snapped onto its largest cell,
// row 4), and an outlet kept on the valley cell of row 2 (-snap 0), from
// which rows 2 and 1 alone reach 10 cells.
TEST(DemnetProgram, AreaThresholdAndOutletChoice) {
  TempDir dir;
  writeFile(dir / "v.asc", kValley);
  ASSERT_EQ(runProgram("demnet", {"v.asc", "10", "whole.asc"}, dir.path()).status, 0);
  const std::string whole = readFile(dir / "wholecoord.dat");
  struct Case {
    std::vector<std::string> args;
    std::string coord;
  };
  const std::vector<Case> cases = {
      {{"v.asc", "-area", "10", "a.asc"}, whole},
      {{"v.asc", "10", "a.asc", "-outlet", "1.5", "2.5"}, whole},
      {{"-outlet", "3.5", "1.5", "v.asc", "10", "a.asc"}, whole},
      {{"v.asc", "10", "a.asc", "-outlet", "3.5", "3.5", "-snap", "0"}, " 3.5 4.5 1 4 14\n 3.5 3.5 0 3 21\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[1] + " " + k.args[2] + " " + k.args[3]);
    const auto run = runProgram("demnet", k.args, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readFile(dir / "acoord.dat"), k.coord);
  }
}

// Two valleys, z = h(c) + 5 - r with h = 20 10 0 10 20 12 2 12 22: columns 0
// to 4 drain into the valley of column 2, 5 to 8 into that of column 6, and
// row 5 drains off the grid. The larger basin's outlet is (2, 4), and its
// basin columns 0 to 4 of rows 0 to 4; -clip leaves the other cells without
// area or slope and everything else as it is.
TEST(DemnetProgram, ClipKeepsTheOutletsBasinOnly) {
  TempDir dir;
  std::string dem = "ncols 9\nnrows 6\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  const int h[9] = {20, 10, 0, 10, 20, 12, 2, 12, 22};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 9; ++c) dem += std::to_string(h[c] + 5 - r) + " ";
    dem += "\n";
  }
  writeFile(dir / "two.asc", dem);
  ASSERT_EQ(runProgram("demnet", {"two.asc", "5", "whole.asc"}, dir.path()).status, 0);
  const auto run = runProgram("demnet", {"two.asc", "5", "clip.asc", "-clip"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Area and slope grids without data outside the outlet's 25 cells\n"), std::string::npos)
      << run.output;

  const std::string header =
      "ncols\t9\nnrows\t6\nxllcenter\t0.500000\nyllcenter\t0.500000\ncellsize\t1.000000\nnodata_value\t-1\n";
  std::string ad8 = header, sd8 = header;
  for (int r = 0; r < 5; ++r) {
    ad8 += "1 2 " + std::to_string(5 * (r + 1)) + " 2 1 -1 -1 -1 -1 \n";
    sd8 += "10 10 1 10 10 -1 -1 -1 -1 \n";
  }
  ad8 += "-1 -1 -1 -1 -1 -1 -1 -1 -1 \n";
  sd8 += "-1 -1 -1 -1 -1 -1 -1 -1 -1 \n";
  EXPECT_EQ(readFile(dir / "clipad8.asc"), ad8);
  EXPECT_EQ(readFile(dir / "clipsd8.asc"), sd8);
  for (const char* grid : {"ad8", "sd8", "sca", "slp"}) {
    SCOPED_TRACE(grid);
    const auto whole = ct::readGrid<float>(dir / ("whole" + std::string(grid) + ".asc"));
    const auto clip = ct::readGrid<float>(dir / ("clip" + std::string(grid) + ".asc"));
    ASSERT_EQ(clip.geometry.cells(), whole.geometry.cells());
    for (int32_t c = 0; c < 9; ++c)
      for (int32_t r = 0; r < 6; ++r) {
        const bool inBasin = c <= 4 && r <= 4;
        EXPECT_EQ(clip.at(c, r), inBasin ? whole.at(c, r) : -1.0f) << "column " << c << ", row " << r;
        EXPECT_GE(whole.at(c, r), 0.0f) << "column " << c << ", row " << r;  // unclipped: data everywhere
      }
  }
  for (const char* name : {"p.asc", "tree.dat", "coord.dat"})
    EXPECT_EQ(readFile(dir / ("clip" + std::string(name))), readFile(dir / ("whole" + std::string(name)))) << name;
}

// A level plain: the epsilon fill drains the inner cells to the nearest edge
// cell as before; the default fill leaves it level and resolves it towards
// the edge (the cases of the step and flat tests).
TEST(DemnetProgram, FillEpsilonKeepsTheNearestSpillRouting) {
  TempDir dir;
  std::string flat = "ncols 5\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  for (int r = 0; r < 5; ++r) flat += "10 10 10 10 10\n";
  writeFile(dir / "f.asc", flat);
  const std::string header =
      "ncols\t5\nnrows\t5\nxllcenter\t0.500000\nyllcenter\t0.500000\ncellsize\t1.000000\nnodata_value\t-1\n";
  ASSERT_EQ(runProgram("demnet", {"f.asc", "1", "e.asc", "-fill", "epsilon"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir / "ep.asc"),
            header + "3 3 3 3 1 \n5 3 3 1 1 \n5 5 1 1 1 \n5 5 7 1 1 \n5 7 7 7 1 \n");
  ASSERT_EQ(runProgram("demnet", {"f.asc", "1", "l.asc"}, dir.path()).status, 0);
  EXPECT_EQ(readFile(dir / "lp.asc"),
            header + "3 3 3 3 1 \n5 2 2 1 1 \n5 4 1 1 1 \n5 4 6 1 1 \n5 7 7 7 1 \n");
}

TEST(DemnetProgram, BadInputStopsWithOneLineAndNothingWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string lastLine;  // the whole output, less the usage, for a refused command line (status 2)
    int status;
  };
  const std::vector<Case> cases = {
      {{}, "demnet: no <dem_grid> given", 2},
      {{"v.asc"}, "demnet: no <threshold_cells> or -area given", 2},
      {{"missing.asc", "10"}, "demnet: cannot open the DEM 'missing.asc': no such file", 1},
      {{"v.asc", "ten"}, "demnet: <threshold_cells> 'ten' is not a number", 2},
      {{"v.asc", "0"}, "demnet: <threshold_cells> '0' is out of range (above 0)", 2},
      {{"v.asc", "-5"}, "demnet: <threshold_cells> '-5' is out of range (above 0)", 2},
      {{"v.asc", "10x"}, "demnet: <threshold_cells> '10x' is not a number", 2},
      {{"v.asc", "nan"}, "demnet: <threshold_cells> 'nan' is not a finite number", 2},
      {{"v.asc", "10", "-bogus"}, "demnet: unknown option '-bogus'", 2},
      {{"v.asc", "10", "p.asc", "extra"}, "demnet: unexpected argument 'extra'", 2},
      {{"v.asc", "-area"}, "demnet: -area needs a value", 2},
      {{"v.asc", "-area", "0"}, "demnet: -area '0' is out of range (above 0)", 2},
      {{"v.asc", "-area", "inf"}, "demnet: -area 'inf' is not a finite number", 2},
      {{"v.asc", "10", "-area", "5"}, "demnet: <threshold_cells> '10' and -area exclude each other", 2},
      {{"v.asc", "10", "-outlet", "x", "1"}, "demnet: -outlet 'x' is not a number", 2},
      {{"v.asc", "10", "-outlet", "1"}, "demnet: -outlet needs 2 values", 2},
      {{"v.asc", "10", "-outlett", "1", "1"}, "demnet: unknown option '-outlett'", 2},
      {{"v.asc", "10", "--clip"}, "demnet: unknown option '--clip'", 2},
      {{"v.asc", "10", "-fill", "lvl"}, "demnet: -fill 'lvl' is not one of level, epsilon, breach", 2},
      {{"v.asc", "10", "-fill"}, "demnet: -fill needs a value", 2},
      {{"v.asc", "10", "-clip", "-clip"}, "demnet: -clip is given twice", 2},
      {{"v.asc", "10", "-snap", "2"}, "demnet: -snap goes with -outlet", 2},
      {{"v.asc", "10", "-outlet", "1", "1", "-snap", "-1"}, "demnet: -snap '-1' is out of range (0 or more)", 2},
      {{"v.asc", "10", "-outlet", "7.5", "1"}, "demnet: the outlet (7.5, 1) lies outside the DEM 'v.asc'", 1},
      // Row 5 is the outermost ring; nothing else lies within 0 cells.
      {{"v.asc", "10", "-outlet", "3.5", "0.5", "-snap", "0"},
       "demnet: no cell with data inside the outermost ring of 'v.asc' lies within 0 cells of the outlet (3.5, 0.5)",
       1},
      {{"v.asc", "-area", "36"},
       "demnet: no basin of 'v.asc' reaches the channel area of 36 map units squared, 36 cells (the largest drains 35)",
       1},
      {{"v.asc", "22", "-outlet", "3.5", "3.5", "-snap", "0"},
       "demnet: no basin of 'v.asc' reaches the channel threshold of 22 cells (the outlet drains 21)", 1},
      {{"small.asc", "1"}, "demnet: the DEM 'small.asc' has no cell with data inside its outermost ring of cells", 1},
      {{"v.asc", "10", "-breach_depth", "2"}, "demnet: -breach_depth goes with -fill", 2},
      {{"v.asc", "10", "-fill", "epsilon", "-breach_length", "5"}, "demnet: -breach_length goes with -fill breach", 2},
      {{"v.asc", "10", "-fill", "breach", "-breach_depth", "-1"},
       "demnet: -breach_depth '-1' is out of range (0 or more)", 2},
      {{"v.asc", "10", "-fill", "breach", "-breach_depth", "deep"}, "demnet: -breach_depth 'deep' is not a number", 2},
      {{"v.asc", "10", "-fill", "breach", "-breach_length", "0"},
       "demnet: -breach_length '0' is out of range (1 to 2147483647)", 2},
      {{"v.asc", "10", "-fill", "breach", "-breach_length", "2.5"},
       "demnet: -breach_length '2.5' is not a whole number", 2},
      // The valley's outlet (row 4) drains 35 cells.
      {{"v.asc", "36"},
       "demnet: no basin of 'v.asc' reaches the channel threshold of 36 cells (the largest drains 35)",
       1},
      // Outputs that would overflow a float: 42 cells of 1e30 cover 4.2e61;
      // a drop of 35 over 1e-37 is a slope of 3.5e38; an edge at 1e39.
      {{"huge.asc", "2"},
       "demnet: the cell size 1e+30 of the DEM 'huge.asc' is too large for its 42 cells: their area or path lengths "
       "(up to 4.2e+61) would overflow the outputs' floats",
       1},
      {{"steep.asc", "2"},
       "demnet: the elevations of the DEM 'steep.asc' span 35 over cells of 1e-37: their slopes would overflow the "
       "outputs' floats",
       1},
      {{"far.asc", "2"}, "demnet: the DEM 'far.asc' has an edge at 1e+39, a coordinate that would overflow the outputs' "
                         "floats", 1},
      {{"inf.asc", "2"}, "demnet: the DEM 'inf.asc' holds an infinite elevation at column 2, row 1", 1},
      {{"ninf.asc", "2", "-fill", "epsilon"}, "demnet: the DEM 'ninf.asc' holds an infinite elevation at column 6, row 5",
       1},
  };
  const std::string valleyRows = std::string(kValley).substr(std::string(kValley).find("35 25"));
  auto valleyWith = [&](const std::string& header, const std::string& from, const std::string& to) {
    std::string rows = valleyRows;
    if (!from.empty()) rows.replace(rows.find(from), from.size(), to);
    return "ncols 7\nnrows 6\n" + header + "NODATA_value -9999\n" + rows;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lastLine);
    TempDir dir;
    writeFile(dir / "v.asc", kValley);
    writeFile(dir / "notes.txt", "not a grid at all\n");
    writeFile(dir / "small.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n");
    writeFile(dir / "huge.asc", valleyWith("xllcorner 0\nyllcorner 0\ncellsize 1e30\n", "", ""));
    writeFile(dir / "steep.asc", valleyWith("xllcorner 0\nyllcorner 0\ncellsize 1e-37\n", "", ""));
    writeFile(dir / "far.asc", valleyWith("xllcorner 1e39\nyllcorner 0\ncellsize 1\n", "", ""));
    writeFile(dir / "inf.asc", valleyWith("xllcorner 0\nyllcorner 0\ncellsize 1\n", "24 14 4", "24 inf 4"));
    writeFile(dir / "ninf.asc", valleyWith("xllcorner 0\nyllcorner 0\ncellsize 1\n", "20 30\n", "20 -inf\n"));
    const auto run = runProgram("demnet", k.args, dir.path());
    EXPECT_EQ(run.status, k.status);
    const std::string& out = run.output;
    ASSERT_FALSE(out.empty());
    if (k.status == 2) {
      EXPECT_EQ(out, k.lastLine + "\n" + kUsage);
    } else {
      const size_t start = out.rfind('\n', out.size() - 2);
      EXPECT_EQ(out.substr(start == std::string::npos ? 0 : start + 1), k.lastLine + "\n");
    }
    for (const char* name : {"vp.asc", "vtree.dat", "notesp.txt", "missingp.asc", "smallp.asc", "hugep.asc",
                             "steepp.asc", "farp.asc", "infp.asc", "ninfp.asc"})
      EXPECT_FALSE(ct::test::fileExists(dir / name)) << name;
  }
}

// Each grid is written while the next is made: one that cannot be written
// (a folder holds its name) still stops the run with the writer's line, the
// grids before it written and none after it, nor the network.
TEST(DemnetProgram, TheHelpsDefaultsAreTheDefaults) {
  ct::test::expectStatedDefaults(ct::demnet::argumentTable(), {"v.asc", "10"},
                                 [](const std::vector<std::string>& a) { return ct::demnet::parseArguments(a); });
}

TEST(DemnetProgram, AGridThatCannotBeWrittenStopsTheRunThere) {
  const std::vector<std::string> grids = {"vp.asc", "vad8.asc", "vsd8.asc", "vslp.asc", "vsca.asc"};
  for (size_t blocked = 0; blocked < grids.size(); ++blocked) {
    SCOPED_TRACE(grids[blocked]);
    TempDir dir;
    writeFile(dir / "v.asc", kValley);
    std::filesystem::create_directory(dir / grids[blocked]);
    const auto run = runProgram("demnet", {"v.asc", "10"}, dir.path());
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.output.find("ERROR: Cannot open output file (" + grids[blocked] + ")."), std::string::npos)
        << run.output;
    for (size_t k = 0; k < grids.size(); ++k) {
      if (k == blocked) continue;
      EXPECT_EQ(ct::test::fileExists(dir / grids[k]), k < blocked) << grids[k];
    }
    for (const char* name : {"vtree.dat", "vcoord.dat"}) EXPECT_FALSE(ct::test::fileExists(dir / name)) << name;
  }
}

TEST(DemnetProgram, UnreadableDemPrintsTheReadersLineOnly) {
  TempDir dir;
  writeFile(dir / "notes.txt", "not a grid at all\n");
  const auto run = runProgram("demnet", {"notes.txt", "10"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "\nERROR: No ncols in the header of input file (notes.txt).\n\n");
  for (const char* name : {"notesp.txt", "notestree.dat"}) EXPECT_FALSE(ct::test::fileExists(dir / name)) << name;
}

}  // namespace
