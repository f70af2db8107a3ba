// The real wenlode: ASCII grid in, ASCII grid out, console and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// 5 x 5 cells of 10 from (100, 200); every interior cell drains to (2,3).
const char* const kDraining =
    "ncols 5\nnrows 5\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n"
    "8 7 7 7 6\n1 8 7 6 5\n1 8 7 6 5\n1 1 7 5 5\n3 3 3 3 3\n";

// The input gives the lower left corner (100, 200), the output the centre of that cell: half a
// cell of 10 further, at (105, 205).
const char* const kHeader = "ncols\t5\nnrows\t5\nxllcenter\t105.000000\nyllcenter\t205.000000\ncellsize\t10.000000\n"
                            "nodata_value\t-1\n";

// The draining grid and a one-link network whose outlet lies in cell (2,3).
void writeOneLinkBasin(const TempDir& dir, const std::string& grid, const std::string& tree,
                       const std::string& coord) {
  writeFile(dir / grid, kDraining);
  // A single link from point 0 to point 1 with order 1. The -1 entries mean no link downstream and
  // none upstream.
  writeFile(dir / tree, "0 0 1 -1 -1 -1 1\n");
  // The grid's top edge is at 200 + 5 x 10 = 250. The end point (125, 215) gives column (125 -
  // 100) / 10 = 2.5 and row (250 - 215) / 10 = 3.5, cut to cell (2,3); the start point falls in
  // cell (2,1).
  writeFile(dir / coord, "125 235 0 0 1\n125 215 0 0 2\n");
}

// The basin covers the 3 x 3 interior cells. Border cells stay 0, which is not the no-data value
// -1 of the header. One reach of two points without children uses two reach numbers, hence the
// highest number 2. The output file takes over the prefix's extension, or has none.
TEST(WenlodeProgram, SingleLinkNetworkIsOneBasin) {
  struct Case {
    const char* prefix;
    const char *grid, *out;
  } cases[] = {{"basin.asc", "basinp.asc", "basinw.asc"}, {"basin", "basinp", "basinw"}};
  for (const Case& c : cases) {
    TempDir dir;
    writeOneLinkBasin(dir, c.grid, "basintree.dat", "basincoord.dat");
    const auto run = runProgram("wenlode", {c.prefix, "1"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "Number of basins 1\n Highest reach number 2\n");
    EXPECT_EQ(readFile(dir / c.out), std::string(kHeader) +
                                         "0 0 0 0 0 \n0 1 1 1 0 \n0 1 1 1 0 \n0 1 1 1 0 \n0 0 0 0 0 \n")
        << c.prefix;
  }
}

// Column (120 - 100) / 10 and row (250 - 230) / 10 are both exactly 2, so a point on a cell edge
// goes to the column east and the row south of it. The start point lies in cell (2,1), which stays
// 0: the fill begins at the link's end point. The grid is placed by its cell centre here and must
// land in the same spot as one placed by its corner.
TEST(WenlodeProgram, PointOnAColumnBoundaryBelongsToTheEasternColumn) {
  TempDir dir;
  // No cell drains anywhere: the fill paints its start cell only.
  writeFile(dir / "bp.asc",
            "ncols 5\nnrows 5\nxllcenter 105\nyllcenter 205\ncellsize 10\n"
            "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
  writeFile(dir / "btree.dat", "0 0 1 -1 -1 -1 1\n");
  writeFile(dir / "bcoord.dat", "125 235 0 0 1\n120 230 0 0 2\n");  // x = 120: columns 1 | 2; y = 230: rows 1 | 2
  const auto run = runProgram("wenlode", {"b.asc", "1"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readFile(dir / "bw.asc"), std::string(kHeader) +
                                          "0 0 0 0 0 \n0 0 0 0 0 \n0 0 1 0 0 \n0 0 0 0 0 \n0 0 0 0 0 \n");
}

// Typed names are used as they are, without an added p or w. The questions and the results go to
// the same output, so the comparison also fixes their order.
TEST(WenlodeProgram, Dialogue) {
  TempDir dir;
  writeOneLinkBasin(dir, "d8.asc", "t.txt", "c.txt");
  const auto run = runProgram("wenlode", {}, dir.path(), "d8.asc t.txt c.txt 1 sub.asc\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "\nTo avoid manual file name entry this program may\nbe used with the following command\n"
            "wenlode <filename_prefix orderthresh> \n"
            "Input existing D8 flow directions file name (ends with p suffix)\n"
            "Input existing channel network tree file (ends with tree.dat)\n"
            "Input existing channel network coordinates file (ends with coord.dat)\n"
            "Input order threshold for subbasin delineation\n"
            "Input file name for subbasin grid output (ends with w)\n"
            "Number of basins 1\n Highest reach number 2\n");
  EXPECT_TRUE(ct::test::fileExists(dir / "sub.asc"));
}

// The output must equal the one message exactly, so no result line may come before it, and no
// subbasin grid may be left behind. An empty link file opens without trouble and is refused for
// holding no links, unlike one that is absent.
TEST(WenlodeProgram, FailuresEndWithNonZeroStatus) {
  // The three flags say which inputs exist; treeText matters only when tree is true.
  struct Case {
    bool grid, tree, coord;
    const char* treeText;
    std::string output;
  } cases[] = {
      {true, false, true, "", "Unable to open treefile\n"},
      {true, true, false, "0 0 1 -1 -1 -1 1\n", "Unable to open coordfile\n"},
      {true, true, true, "", "Link file 'basintree.dat' holds no links: there is no outlet link\n"},
      {true, true, true, "0 0 1 -1 -1\n", "Link file 'basintree.dat' runs out of values: its 1 lines need 7 "
                                         "(7 per line), it holds 5\n"},
      {false, true, true, "0 0 1 -1 -1 -1 1\n", "\nERROR: Cannot open input file (basinp.asc).\n\n"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that an input written for one cannot stand in for the one
    // absent in the next.
    TempDir dir;
    if (c.grid) writeFile(dir / "basinp.asc", kDraining);
    if (c.tree) writeFile(dir / "basintree.dat", c.treeText);
    if (c.coord) writeFile(dir / "basincoord.dat", "125 235 0 0 1\n125 215 0 0 2\n");
    const auto run = runProgram("wenlode", {"basin.asc", "1"}, dir.path());
    EXPECT_NE(run.status, 0) << c.output;
    EXPECT_EQ(run.output, c.output);
    EXPECT_FALSE(ct::test::fileExists(dir / "basinw.asc"));
  }
}

// The folder of the output name does not exist. Both result lines come before the error, which
// shows that the write is tried only after the basins are numbered. The text is searched, not
// compared whole, because the dialogue precedes it.
TEST(WenlodeProgram, WriteFailureIsTheExitStatus) {
  TempDir dir;
  writeOneLinkBasin(dir, "d8.asc", "t.txt", "c.txt");
  const auto run = runProgram("wenlode", {}, dir.path(), "d8.asc t.txt c.txt 1 missing/sub.asc\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.output.find("Number of basins 1\n Highest reach number 2\n\nERROR: Cannot open output file "
                            "(missing/sub.asc).\n\n"),
            std::string::npos)
      << run.output;
}

TEST(WenlodeProgram, MoreThan32767BasinsAreWrittenWith32BitCells) {
  // A main stem of 16385 links with a side link at each of its 16384
  // junctions: 32769 reaches of two points each, all starting in cell (2,2)
  // of a grid where nothing drains. The last fill in pre-order (the last
  // side link, basin 32769) is what the cell keeps.
  const int K = 16384;
  std::string tree, coord;
  // Link id owns points 2 id and 2 id + 1, so link 3 runs from point 6 to point 7. This holds only
  // while the loop below adds exactly two coordinate lines per link, in order of id.
  auto addLink = [&](int id, int down, int up1, int up2) {
    tree += "0 " + std::to_string(2 * id) + " " + std::to_string(2 * id + 1) + " " + std::to_string(down) + " " +
            std::to_string(up1) + " " + std::to_string(up2) + " 1\n";
  };
  // The ids 0 to 32768 hold 16385 even ones for the stem and 16384 odd ones for the side links.
  for (int id = 0; id <= 2 * K; ++id) {
    // Main stem link k is 2k, the side link at its top 2k + 1 ... numbered
    // so that link 2k flows into 2k - 2 and side link 2k - 1 into 2k - 2.
    const bool main = id % 2 == 0;
    // Links 1 and 2 both flow into link 0, links 3 and 4 both into link 2, and so on; link 0 is
    // the outlet.
    const int down = id == 0 ? -1 : main ? id - 2 : id - 1;
    // Link 2K is the top of the stem and has no children, because ids above it do not exist.
    if (main && id < 2 * K)
      addLink(id, down, id + 2, id + 1);
    else
      addLink(id, down, -1, -1);
    // Stem areas fall going upstream but never below 1000000 - 32768 = 967232, so at each junction
    // the stem far outweighs the side link's 1.
    const int area = main ? 1000000 - id : 1;
    coord += "125 225 0 0 " + std::to_string(area) + "\n125 225 0 0 " + std::to_string(area) + "\n";
  }
  TempDir dir;
  writeFile(dir / "bp.asc", "ncols 5\nnrows 5\nxllcorner 100\nyllcorner 200\ncellsize 10\n"
                            "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
  writeFile(dir / "btree.dat", tree);
  writeFile(dir / "bcoord.dat", coord);
  const auto run = runProgram("wenlode", {"b.asc", "1"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  // 2 x 32769 reach numbers, plus one junction number for each of the 16384
  // reaches with children.
  EXPECT_EQ(run.output,
            "Number of basins 32769\n Highest reach number 81922\n"
            "Subbasin numbers exceed 32767: the subbasin grid is written with 32-bit cells\n");
  // 32769 does not fit a signed 16-bit cell, so reading the exact number back shows that the wider
  // cells were really written.
  EXPECT_EQ(readFile(dir / "bw.asc"), std::string(kHeader) +
                                          "0 0 0 0 0 \n0 0 0 0 0 \n0 0 32769 0 0 \n0 0 0 0 0 \n0 0 0 0 0 \n");
}

TEST(WenlodeProgram, RasterInGivesRasterOut) {
  const std::string plugin = ct::test::binDir() + "/" + ct::kGridIOPluginName;
  // The raster plug-in and gdal_translate are optional on a build machine; without either the test
  // is skipped, not failed.
  if (!ct::test::fileExists(plugin)) GTEST_SKIP() << "no raster plug-in built";
  TempDir dir;
  writeFile(dir / "d8.asc", kDraining);
  // The name bp.tif is what the prefix b.tif leads to, so the program finds the raster by the same
  // naming rule as an ASCII grid.
  const std::string translate = "gdal_translate -q -of GTiff -ot Int16 " + (dir / "d8.asc") + " " + (dir / "bp.tif");
  if (std::system(translate.c_str()) != 0) GTEST_SKIP() << "gdal_translate is not available";
  writeFile(dir / "btree.dat", "0 0 1 -1 -1 -1 1\n");
  writeFile(dir / "bcoord.dat", "125 235 0 0 1\n125 215 0 0 2\n");
  const auto run = runProgram("wenlode", {"b.tif", "1"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;

  void** m = nullptr;
  int ncols = 0, nrows = 0, filetype = -1;
  float dx = 0, dy = 0, nodata = 0;
  double box[4] = {0, 0, 0, 0}, cellsize = 0;
  // The result is read back through the plug-in as GRID_INT, which is why the cells are viewed as
  // int32_t below. The matrix it hands over in m is released with freeMatrix.
  ASSERT_EQ(ct::gridReadWith(ct::pluginGridIO(plugin), (dir / "bw.tif").c_str(), &m, GRID_INT, &ncols, &nrows, &dx,
                             &dy, box, &cellsize, &nodata, &filetype),
            0);
  EXPECT_EQ(filetype, GRID_ARCVIEW);
  EXPECT_EQ(ncols, 5);
  EXPECT_EQ(nrows, 5);
  EXPECT_EQ(cellsize, 10.0);
  // Left edge 100 and top edge 200 + 5 x 10 = 250: the raster has to keep the place of the input
  // grid.
  EXPECT_EQ(box[0], 100.0);
  EXPECT_EQ(box[3], 250.0);
  // The cells lie in one block from m[0], column after column with 5 rows each, so cell (2,3) is
  // at 2 x 5 + 3 = 13.
  const int32_t* cells = static_cast<const int32_t*>(m[0]);
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(cells[c * 5 + r], c > 0 && c < 4 && r > 0 && r < 4 ? 1 : 0) << c << " " << r;
  ct::freeMatrix(m);
}

}  // namespace
