// demnet's network records on hand-made direction and area grids, and the
// record files read back by the network programs' loader.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "network/network.h"
#include "tests/support/support.h"
#include "tests/terrain/grids.h"
#include "terrain/terrain.h"
#include "tools/demnet/demnet.h"

namespace {

using ct::LinkRecord;
using ct::PointRecord;
using ct::GridGeometry;

using ct::test::columnMajor;

// 7 x 7 cells of 10 map units, lower-left corner at (0, 0).
GridGeometry shape7() { return ct::test::gridShape(7, 7, 10); }

// Elevation 10 r + c, so each point's elevation tells its cell.
std::vector<float> elevations(const GridGeometry& g) {
  std::vector<float> z(g.cells());
  for (int c = 0; c < g.ncols; ++c)
    for (int r = 0; r < g.nrows; ++r) z[g.index(c, r)] = static_cast<float>(10 * r + c);
  return z;
}

// A cross of channels meeting at column 3, row 3 and leaving south; the east
// arm comes in diagonally from the north-east. Cells off the cross have no
// data. Areas follow the directions (worked out by hand).
const std::vector<int16_t> kCrossP = {
    -1, -1, -1, 7,  -1, -1, -1,  //
    -1, -1, -1, 7,  -1, -1, 6,   //
    -1, -1, -1, 7,  -1, 6,  -1,  //
    1,  1,  1,  7,  5,  -1, -1,  //
    -1, -1, -1, 7,  -1, -1, -1,  //
    -1, -1, -1, 7,  -1, -1, -1,  //
    -1, -1, -1, 7,  -1, -1, -1};
const std::vector<int32_t> kCrossAd8 = {
    -1, -1, -1, 1,  -1, -1, -1,  //
    -1, -1, -1, 2,  -1, -1, 1,   //
    -1, -1, -1, 3,  -1, 2,  -1,  //
    1,  2,  3,  10, 3,  -1, -1,  //
    -1, -1, -1, 11, -1, -1, -1,  //
    -1, -1, -1, 12, -1, -1, -1,  //
    -1, -1, -1, 13, -1, -1, -1};

void expectLinks(const std::vector<LinkRecord>& got, const std::vector<LinkRecord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("link " + std::to_string(k));
    const LinkRecord &a = got[k], &b = want[k];
    EXPECT_EQ(a.firstValue, b.firstValue);
    EXPECT_EQ(a.startPoint, b.startPoint);
    EXPECT_EQ(a.endPoint, b.endPoint);
    EXPECT_EQ(a.downstreamLink, b.downstreamLink);
    EXPECT_EQ(a.upstreamLink1, b.upstreamLink1);
    EXPECT_EQ(a.upstreamLink2, b.upstreamLink2);
    EXPECT_EQ(a.order, b.order);
  }
}

void expectPoints(const std::vector<PointRecord>& got, const std::vector<PointRecord>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("point " + std::to_string(k));
    EXPECT_FLOAT_EQ(got[k].x, want[k].x);
    EXPECT_FLOAT_EQ(got[k].y, want[k].y);
    EXPECT_FLOAT_EQ(got[k].distance, want[k].distance);
    EXPECT_FLOAT_EQ(got[k].elevation, want[k].elevation);
    EXPECT_FLOAT_EQ(got[k].area, want[k].area);
  }
}

TEST(DemnetNetwork, ThreeWayJunctionIsSplitByASinglePointLink) {
  const GridGeometry g = shape7();
  const auto net = ct::terrain::buildNetwork(g, elevations(g), columnMajor(g, kCrossP), columnMajor(g, kCrossAd8), 2);
  // Outlet: row 5, the last cell before the edge row. Branches join highest
  // order, then largest area, then westernmost-northernmost first: west and
  // north in link 1 (one point at the junction), east with them in link 0.
  expectLinks(net.links, {{0, 0, 2, -1, 1, 2, 2},
                          {1, 3, 3, 0, 3, 4, 2},
                          {2, 4, 6, 0, -1, -1, 1},
                          {3, 7, 9, 1, -1, -1, 1},
                          {4, 10, 12, 1, -1, -1, 1}});
  const float diag = static_cast<float>(30 + 10 * std::sqrt(2.0));
  expectPoints(net.points, {{35, 35, 20, 33, 1000},  // link 0: junction, row 4, outlet
                            {35, 25, 10, 43, 1100},
                            {35, 15, 0, 53, 1200},
                            {35, 35, 20, 33, 1000},  // link 1: the junction alone
                            {55, 45, diag, 25, 200},  // link 2: east arm
                            {45, 35, 30, 34, 300},
                            {35, 35, 20, 33, 1000},
                            {15, 35, 40, 31, 200},  // link 3: west arm
                            {25, 35, 30, 32, 300},
                            {35, 35, 20, 33, 1000},
                            {35, 55, 40, 13, 200},  // link 4: north arm
                            {35, 45, 30, 23, 300},
                            {35, 35, 20, 33, 1000}});
  EXPECT_EQ(net.sources, 3);
  EXPECT_EQ(net.basinCells, 12);
}

TEST(DemnetNetwork, BinaryJunctionAndThresholds) {
  // Without the east arm: a plain junction of the west and north arms.
  const GridGeometry g = shape7();
  std::vector<int16_t> p = kCrossP;
  std::vector<int32_t> ad8 = kCrossAd8;
  for (int i : {13, 19, 25}) p[static_cast<size_t>(i)] = -1, ad8[static_cast<size_t>(i)] = -1;
  for (int i : {24, 31, 38, 45}) ad8[static_cast<size_t>(i)] -= 3;
  const auto z = elevations(g);
  const auto net = ct::terrain::buildNetwork(g, z, columnMajor(g, p), columnMajor(g, ad8), 2);
  expectLinks(net.links, {{0, 0, 2, -1, 1, 2, 2}, {1, 3, 5, 0, -1, -1, 1}, {2, 6, 8, 0, -1, -1, 1}});

  struct ThresholdCase {
    double threshold;
    size_t links, points;
  };
  // 3.5: only the stem from the junction down; 9: the outlet and the cell
  // above it; 10: no cell of the basin (9 cells) qualifies.
  for (const ThresholdCase& t : {ThresholdCase{3.5, 1, 3}, ThresholdCase{8.5, 1, 1}, ThresholdCase{10, 0, 0}}) {
    SCOPED_TRACE(t.threshold);
    const auto n = ct::terrain::buildNetwork(g, z, columnMajor(g, p), columnMajor(g, ad8), t.threshold);
    EXPECT_EQ(n.links.size(), t.links);
    EXPECT_EQ(n.points.size(), t.points);
    EXPECT_EQ(n.basinCells, 9);
  }
}

TEST(DemnetNetwork, StrahlerOrderSurvivesTheSplit) {
  // Three arms into one junction, the west one of order 2: 2, 1, 1 meet as
  // order 2, not 3. The west arm is column 2, row 3, fed diagonally by
  // column 1, rows 2 and 4, each fed by the edge cell to its west.
  const GridGeometry g = shape7();
  std::vector<int16_t> p = kCrossP;
  std::vector<int32_t> ad8 = kCrossAd8;
  for (int i : {21, 22}) p[static_cast<size_t>(i)] = -1, ad8[static_cast<size_t>(i)] = -1;
  p[14] = 1, ad8[14] = 1;  // column 0, row 2
  p[15] = 8, ad8[15] = 2;  // column 1, row 2 flows south-east
  p[28] = 1, ad8[28] = 1;  // column 0, row 4
  p[29] = 2, ad8[29] = 2;  // column 1, row 4 flows north-east
  ad8[23] = 5, ad8[24] = 12, ad8[31] = 13, ad8[38] = 14, ad8[45] = 15;
  const auto net = ct::terrain::buildNetwork(g, elevations(g), columnMajor(g, p), columnMajor(g, ad8), 2);
  // Link 0 takes link 1 (west arm with the north arm) and link 2 (east);
  // link 3 is the west arm (one step), which takes links 5 and 6 at its fork.
  ASSERT_EQ(net.links.size(), 7u);
  EXPECT_EQ(net.links[0].order, 2);
  EXPECT_EQ(net.links[1].order, 2);
  EXPECT_EQ(net.links[1].upstreamLink1, 3);
  EXPECT_EQ(net.links[3].order, 2);
  EXPECT_EQ(net.links[3].upstreamLink1, 5);
  EXPECT_EQ(net.links[1].upstreamLink2, 4);
  EXPECT_EQ(net.links[0].upstreamLink2, 2);
  EXPECT_EQ(net.links[3].endPoint - net.links[3].startPoint, 1);
  EXPECT_EQ(net.sources, 4);
}

TEST(DemnetNetwork, RecordFilesReadBackThroughTheLoader) {
  const GridGeometry g = shape7();
  const auto net = ct::terrain::buildNetwork(g, elevations(g), columnMajor(g, kCrossP), columnMajor(g, kCrossAd8), 2);
  ct::test::TempDir dir;
  ct::demnet::writeNetwork(net, dir / "xtree.dat", dir / "xcoord.dat");
  auto loaded = std::make_unique<ct::ChannelNetwork>();
  std::ostringstream console;
  ct::loadNetwork(dir / "xtree.dat", dir / "xcoord.dat", *loaded, ct::linesTo(console));
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(loaded->linkCount, 5);
  EXPECT_EQ(loaded->pointCount, 13);
  expectLinks(std::vector<LinkRecord>(loaded->links.begin(), loaded->links.begin() + 5), net.links);
  for (size_t k = 0; k < net.points.size(); ++k) {  // exact: the text keeps every bit
    EXPECT_EQ(loaded->points[k].x, net.points[k].x);
    EXPECT_EQ(loaded->points[k].distance, net.points[k].distance);
    EXPECT_EQ(loaded->points[k].area, net.points[k].area);
  }
  // One record per line, seven and five values: the form wenlode reads.
  std::istringstream tree(ct::test::readFile(dir / "xtree.dat"));
  std::string line;
  std::getline(tree, line);
  EXPECT_EQ(line, "      0      0      2     -1      1      2      2");
}

}  // namespace

namespace {

// A network of many records, written in pieces on threads, against the
// records set down one line after another: integers right-aligned in 7
// characters (after one space when they take 7 or more), floats after a
// space in their shortest fixed form.
TEST(DemnetNetwork, TextOfALargeNetworkIsItsRecordsLineByLine) {
  std::mt19937 rng(7);
  ct::terrain::Network net;
  std::uniform_int_distribution<int32_t> anyInt(-2, 40000000);
  std::uniform_real_distribution<float> anyFloat(-1e4f, 1e7f);
  for (int k = 0; k < 4 * 4096 + 3; ++k)
    net.links.push_back(LinkRecord{k, anyInt(rng), anyInt(rng), anyInt(rng), anyInt(rng), anyInt(rng), anyInt(rng)});
  for (int k = 0; k < 5 * 4096 + 11; ++k)
    net.points.push_back(PointRecord{anyFloat(rng), anyFloat(rng), anyFloat(rng), anyFloat(rng), anyFloat(rng)});
  std::string tree, coord;
  char buf[64];
  for (const LinkRecord& l : net.links) {
    for (int32_t v : {l.firstValue, l.startPoint, l.endPoint, l.downstreamLink, l.upstreamLink1, l.upstreamLink2, l.order}) {
      std::snprintf(buf, sizeof buf, v > -100000 && v < 1000000 ? "%7d" : " %d", v);
      tree += buf;
    }
    tree += '\n';
  }
  for (const PointRecord& pt : net.points) {
    for (float v : {pt.x, pt.y, pt.distance, pt.elevation, pt.area}) {
      coord += ' ';
      coord.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
    }
    coord += '\n';
  }
  const ct::terrain::NetworkText text = ct::terrain::networkText(net);
  EXPECT_EQ(text.tree, tree);
  EXPECT_EQ(text.coord, coord);
}

}  // namespace
