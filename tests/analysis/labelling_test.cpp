// Reach selection and subbasin labelling on small hand-made grids; every
// case is also checked against the repaint rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/subbasins.h"
#include "common/fatal.h"
#include "tests/support/grids.h"
#include "tests/support/plain_labelling.h"

namespace {

constexpr double kCell = 10;

// Codes drawn as one character per cell: digits are codes, x is -1, y is -2.
struct Picture {
  int32_t ncols = 0, nrows = 0;
  std::vector<int16_t> codes;  // column-major
  double north() const { return nrows * kCell; }
};

Picture picture(const std::vector<std::string>& rows) {
  Picture p;
  p.nrows = static_cast<int32_t>(rows.size());
  p.ncols = static_cast<int32_t>(rows[0].size());
  p.codes.resize(static_cast<size_t>(p.ncols * p.nrows));
  for (int32_t r = 0; r < p.nrows; ++r)
    for (int32_t c = 0; c < p.ncols; ++c) {
      const char ch = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
      p.codes[static_cast<size_t>(c * p.nrows + r)] = static_cast<int16_t>(ch == 'x' ? -1 : ch == 'y' ? -2 : ch - '0');
    }
  return p;
}

// The centre of cell (c, r).
ct::PointRecord at(const Picture& g, int c, int r, float area = 1) {
  return {static_cast<float>(c * kCell + 5), static_cast<float>(g.north() - r * kCell - 5), 0, 0, area};
}

ct::LinkRecord link(int32_t start, int32_t end, int32_t down, int32_t up1, int32_t up2, int32_t order = 1) {
  return {0, start, end, down, up1, up2, order};
}

ct::Subnetwork reachTable(const std::vector<ct::SubnetworkLink>& records, int32_t N) {
  ct::Subnetwork s;
  s.links.push_back({0, 0, 0, 0, 0});
  for (const auto& r : records) s.links.push_back(r);
  s.IT = static_cast<int32_t>(records.size());
  s.N = N;
  return s;
}

struct Result {
  std::vector<std::string> rows;  // '.' for 0, else the number's digit
  int64_t basins = 0, highest = 0;
  std::string console;
};

Result label(const Picture& g, const std::vector<ct::LinkRecord>& links, const std::vector<ct::PointRecord>& points,
             const ct::Subnetwork& reaches) {
  ct::analysis::LabelInput in;
  in.links = links;
  in.points = points;
  in.reaches = &reaches;
  const ct::Grid<int16_t> flow = ct::test::gridOf(ct::test::geometryOf(g.ncols, g.nrows, 0.0, g.north(), kCell), g.codes);
  in.grid = flow.geometry;
  in.linkFileName = "t.dat";
  in.coordFileName = "c.dat";
  std::ostringstream console;
  const ct::analysis::LabelPlan plan = ct::analysis::labelReaches(in, ct::linesTo(console));
  ct::Grid<int16_t> basinGrid(flow.geometry, 0);
  ct::analysis::paintSubbasins(flow, plan, basinGrid);
  const std::vector<int16_t> basin = ct::test::cellsOf(basinGrid);

  const ct::test::PlainLabelResult plain =
      ct::test::plainLabelling(links, points, reaches, {g.codes.data(), g.ncols, g.nrows, 0.0, g.north(), kCell});
  EXPECT_EQ(std::vector<int32_t>(basin.begin(), basin.end()), plain.basin);
  EXPECT_EQ(console.str(), plain.console);
  EXPECT_EQ(plan.basins, plain.basins);
  EXPECT_EQ(plan.highestReach, plain.highestReach);

  Result r{{}, plan.basins, plan.highestReach, console.str()};
  for (int32_t row = 0; row < g.nrows; ++row) {
    std::string line;
    for (int32_t c = 0; c < g.ncols; ++c) {
      const int16_t v = basin[static_cast<size_t>(c * g.nrows + row)];
      line += v == 0 ? '.' : static_cast<char>('0' + v);
    }
    r.rows.push_back(line);
  }
  return r;
}

Result labelSelected(const Picture& g, const std::vector<ct::LinkRecord>& links,
                     const std::vector<ct::PointRecord>& points, int32_t thresh = 1) {
  return label(g, links, points, ct::analysis::reachselect(links, points, thresh, "t.dat"));
}

TEST(WenlodeLabelling, SingleLinkNetworkIsOneBasin) {
  // Every interior cell drains to (2,3), which drains into the ring; ring
  // cells that drain inwards are never painted.
  const Picture g = picture({"87776",
                             "18765",
                             "18765",
                             "11755",
                             "33333"});
  const std::vector<ct::LinkRecord> links{link(0, 1, -1, -1, -1)};
  const std::vector<ct::PointRecord> points{at(g, 2, 1), at(g, 2, 3)};
  const Result r = labelSelected(g, links, points);
  EXPECT_EQ(r.basins, 1);
  EXPECT_EQ(r.highest, 2);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.rows, (std::vector<std::string>{".....", ".111.", ".111.", ".111.", "....."}));
}

// Row 2 flows east to (4,2); rows 1 and 3 drain into it. Link 0 ends at
// (4,2) and starts at the junction (3,2); link 1 runs (1,2) (2,2) (3,2),
// link 2 runs (3,1) (3,2).
const std::vector<std::string> kChannel = {"000000",
                                           "077770",
                                           "011110",
                                           "033330",
                                           "000000"};

std::vector<ct::LinkRecord> channelLinks() {
  return {link(0, 1, -1, 1, 2), link(2, 4, 0, -1, -1), link(5, 6, 0, -1, -1)};
}

std::vector<ct::PointRecord> channelPoints(const Picture& g, int link2Col, int link2Row) {
  return {at(g, 3, 2, 9), at(g, 4, 2, 10), at(g, 1, 2, 2), at(g, 2, 2, 3),
          at(g, 3, 2, 4), at(g, link2Col, link2Row, 1), at(g, 3, 2, 2)};
}

TEST(WenlodeLabelling, LaterSubbasinsStartOnePointAboveTheJunction) {
  const Picture g = picture(kChannel);
  const Result r = labelSelected(g, channelLinks(), channelPoints(g, 3, 1));
  EXPECT_EQ(r.basins, 3);
  EXPECT_EQ(r.highest, 7);  // 3 reaches, +2 for reach 1 and its junction, +1 each for the two sources
  // Reach 2 starts at (2,2), not at the junction (3,2), which stays with 1.
  EXPECT_EQ(r.rows, (std::vector<std::string>{"......", ".2231.", ".2211.", ".2211.", "......"}));
}

TEST(WenlodeLabelling, StartCellInTheOuterRingPaintsNothing) {
  // (2,1) drains north into the ring cell (2,0), which drains into (3,1):
  // no fill passes through the ring, and reach 3 starting at (2,0) takes
  // number 3 but paints nothing.
  std::vector<std::string> rows = kChannel;
  rows[0][2] = '8';
  rows[1][2] = '3';
  const Picture g = picture(rows);
  const Result r = labelSelected(g, channelLinks(), channelPoints(g, 2, 0));
  EXPECT_EQ(r.basins, 3);
  EXPECT_EQ(r.highest, 7);
  EXPECT_EQ(r.rows, (std::vector<std::string>{"......", ".2.11.", ".2211.", ".2211.", "......"}));
}

TEST(WenlodeLabelling, DegenerateReachTakesNoNumber) {
  // No cell drains anywhere, so each fill paints its start cell only.
  // Link 1 is a single point: its reach is degenerate, its children 4 and 5
  // take numbers 2 and 3, link 2's reach the last number 4.
  const Picture g = picture({"00000000", "00000000", "00000000"});
  const std::vector<ct::LinkRecord> links{link(0, 1, -1, 1, 2), link(2, 2, 0, 3, 4), link(3, 4, 0, -1, -1),
                                          link(5, 6, 1, -1, -1), link(7, 8, 1, -1, -1)};
  const std::vector<ct::PointRecord> points{at(g, 4, 1, 9), at(g, 1, 1, 10), at(g, 2, 1, 5),
                                            at(g, 3, 1, 1), at(g, 4, 1, 2), at(g, 5, 1, 3),
                                            at(g, 2, 1, 4), at(g, 6, 1, 3), at(g, 2, 1, 4)};
  const Result r = labelSelected(g, links, points);
  EXPECT_EQ(r.basins, 4);
  // 5 reaches; reach 1 and its junction 2, the degenerate reach 1, its two
  // sources 1 each, link 2's source 1: 5 + 2 + 1 + 1 + 1 + 1.
  EXPECT_EQ(r.highest, 11);
  EXPECT_EQ(r.rows, (std::vector<std::string>{"........", ".1.4.23.", "........"}));
}

TEST(WenlodeLabelling, CodesOneAndFiveSideBySide) {
  const Picture g = picture({"0000", "0150", "0000"});
  for (int outlet : {1, 2}) {
    const std::vector<ct::LinkRecord> links{link(0, 1, -1, -1, -1)};
    const std::vector<ct::PointRecord> points{at(g, outlet, 1), at(g, outlet, 1)};
    const Result r = labelSelected(g, links, points);
    EXPECT_EQ(r.rows, (std::vector<std::string>{"....", ".11.", "...."})) << outlet;
  }
}

TEST(WenlodeLabelling, WhatAFillEnters) {
  // Around the start (2,2): only neighbours whose code points at it are
  // entered (codes 0, -1, -2 and 9 and codes pointing elsewhere are not).
  struct Case {
    std::vector<std::string> rows;
    std::vector<std::string> painted;
  } cases[] = {
      {{"00000", "08760", "01050", "02340", "00000"}, {".....", ".111.", ".111.", ".111.", "....."}},
      {{"00000", "0x9y0", "03020", "04560", "00000"}, {".....", ".....", "..1..", ".....", "....."}},
      {{"00000", "00000", "00x00", "00000", "00000"}, {".....", ".....", ".....", ".....", "....."}},
      {{"00000", "00000", "00y00", "00000", "00000"}, {".....", ".....", "..1..", ".....", "....."}},
      // A loop of four cells through the start.
      {{"00000", "01700", "03500", "00000", "00000"}, {".....", ".11..", ".11..", ".....", "....."}},
  };
  for (const Case& c : cases) {
    const Picture g = picture(c.rows);
    const std::vector<ct::LinkRecord> links{link(0, 1, -1, -1, -1)};
    const std::vector<ct::PointRecord> points{at(g, 2, 2), at(g, 2, 2)};
    EXPECT_EQ(labelSelected(g, links, points).rows, c.painted) << c.rows[1] << c.rows[2] << c.rows[3];
  }
}

TEST(WenlodeLabelling, CellOfAPoint) {
  const ct::GridGeometry g = ct::test::geometryOf(5, 4, 100.0, 200.0, 10.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    double col, row;
    bool inside;
  } cases[] = {
      {120, 195, 2, 0, true},  // on a column boundary: the eastern column
      {119.5f, 190, 1, 1, true},  // on a row boundary: the southern row
      {100, 200, 0, 0, true},   {149.5f, 160.5f, 4, 3, true}, {150, 170, 5, 3, false},
      {99.5f, 170, -1, 3, false}, {120, 200.5f, 2, -1, false}, {120, 160, 2, 4, false},
  };
  for (const Case& c : cases) {
    const ct::analysis::PointCell p = ct::analysis::pointCell(g, {c.x, c.y, 0, 0, 0});
    EXPECT_EQ(p.col, c.col) << c.x;
    EXPECT_EQ(p.row, c.row) << c.y;
    EXPECT_EQ(p.inside, c.inside) << c.x << " " << c.y;
  }
  EXPECT_FALSE(ct::analysis::pointCell(g, {nan, 170, 0, 0, 0}).inside);
}

TEST(WenlodeLabelling, MessagesOfTheStartCellRules) {
  const Picture g = picture({"00000", "00000", "00000", "00000", "00000"});
  const ct::PointRecord in1 = at(g, 1, 1), in2 = at(g, 2, 2), in3 = at(g, 3, 3);
  const ct::PointRecord out{-50, 10, 0, 0, 0}, out2{500, 10, 0, 0, 0};
  // Reach 1 is link 0 (two points inside) unless a case says otherwise;
  // reach 2 is the case's reach, with reach 3 a plain source beside it.
  struct Case {
    const char* what;
    std::vector<ct::LinkRecord> links;
    std::vector<ct::PointRecord> points;
    std::vector<ct::SubnetworkLink> reaches;
    const char* console;
    int64_t basins, highest;
    std::vector<std::string> rows;
  } cases[] = {
      {"Error 1: the first start cell outside",
       {link(0, 1, -1, -1, -1)}, {in1, out}, {{0, 0, 0, 0, 0}},
       "Error 1: encountered coordinate outside grid\n", 1, 2, {".....", ".....", ".....", ".....", "....."}},
      {"Error 1: a later start point e - 1 outside",
       {link(0, 1, -1, 1, 2), link(2, 4, 0, -1, -1), link(5, 6, 0, -1, -1)},
       {in1, in2, in1, out, in3, in3, in1}, {{0, 0, 0, 2, 3}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}},
       "Error 1: encountered coordinate outside grid\n", 3, 7,
       {".....", ".....", "..1..", "...3.", "....."}},
      {"Errors 2 and 3 for the first reach, different cells: a basin that paints nothing",
       {link(0, 0, -1, -1, -1), link(1, 1, 0, -1, -1)}, {out, out2}, {{0, 1, 0, 0, 0}},
       "Error 2: encountered coordinate outside grid\nError 3: encountered coordinate outside grid\n", 1, 2,
       {".....", ".....", ".....", ".....", "....."}},
      {"Errors 2 and 3 for a degenerate reach",
       {link(0, 0, -1, -1, -1)}, {out}, {{0, 0, 0, 0, 0}},
       "Error 2: encountered coordinate outside grid\nError 3: encountered coordinate outside grid\n", 0, 2,
       {".....", ".....", ".....", ".....", "....."}},
      {"Error 4: the start point found down the reach outside",
       {link(0, 1, -1, 1, 2), link(2, 2, 0, 3, 3), link(5, 6, 0, -1, -1), link(1, 4, 1, -1, -1)},
       {in1, in2, in1, out, in3, in3, in1}, {{0, 0, 0, 2, 3}, {1, 3, 1, 0, 0}, {2, 2, 1, 0, 0}},
       "Error 4: encountered coordinate outside grid\n", 3, 7,
       {".....", ".....", "..1..", "...3.", "....."}},
      {"Logic error: a single reach link whose start point lies after its end point",
       {link(0, 1, -1, 1, 2), link(4, 2, 0, -1, -1), link(5, 6, 0, -1, -1)},
       {in1, in2, in1, out, in3, in3, in1}, {{0, 0, 0, 2, 3}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}},
       "Logic error in tree structure\n", 3, 7, {".....", ".....", "..1..", "...3.", "....."}},
      {"Logic error: no link down the reach has two points",
       {link(0, 1, -1, 1, 2), link(2, 2, 0, 3, 3), link(5, 6, 0, -1, -1), link(4, 4, 1, -1, -1)},
       {in1, in2, in1, out, in3, in3, in1}, {{0, 0, 0, 2, 3}, {1, 3, 1, 0, 0}, {2, 2, 1, 0, 0}},
       "Logic error in tree structure\n", 3, 7, {".....", ".....", "..1..", "...3.", "....."}},
  };
  for (const Case& c : cases) {
    const ct::Subnetwork reaches = reachTable(c.reaches, (static_cast<int32_t>(c.reaches.size()) + 1) / 2);
    const Result r = label(g, c.links, c.points, reaches);
    EXPECT_EQ(r.console, c.console) << c.what;
    EXPECT_EQ(r.basins, c.basins) << c.what;
    EXPECT_EQ(r.highest, c.highest) << c.what;
    EXPECT_EQ(r.rows, c.rows) << c.what;
  }
}

TEST(WenlodeLabelling, BrokenTablesStopNamingTheLinkFile) {
  const Picture g = picture({"000", "000", "000"});
  const ct::PointRecord p = at(g, 1, 1);
  struct Case {
    std::vector<ct::LinkRecord> links;
    std::vector<ct::SubnetworkLink> reaches;
    const char* message;
  } cases[] = {
      {{link(0, 5, -1, -1, -1)}, {{0, 0, 0, 0, 0}},
       "Link file 't.dat': link 0 refers to point 5, outside the 2 points of the coordinate file 'c.dat'"},
      // Reach 2's walk down from link 2 never meets link 1.
      {{link(0, 1, -1, 1, 1), link(0, 0, 0, -1, -1), link(1, 1, 2, -1, -1)},
       {{0, 0, 0, 2, 3}, {1, 2, 1, 0, 0}, {1, 1, 1, 0, 0}},
       "Link file 't.dat': walking down reach 2 from link 2 never reaches link 1"},
      {{link(0, 1, -1, 1, 1), link(0, 0, 0, -1, -1), link(1, 1, 7, -1, -1)},
       {{0, 0, 0, 2, 3}, {1, 2, 1, 0, 0}, {1, 1, 1, 0, 0}},
       "Link file 't.dat': reach 2 refers to link 7, outside the 3 links of the file"},
      {{link(0, 1, -1, 1, 1), link(0, 0, 0, -1, -1)}, {{0, 0, 0, 2, 9}, {1, 1, 1, 0, 0}},
       "Logic error in tree structure: reach 9 is not in the reach table"},
  };
  for (const Case& c : cases) {
    const std::vector<ct::PointRecord> points{p, {p.x + 10, p.y, 0, 0, 0}};
    const ct::Subnetwork reaches = reachTable(c.reaches, 1);
    ct::analysis::LabelInput in;
    in.links = c.links;
    in.points = points;
    in.reaches = &reaches;
    in.grid = ct::test::geometryOf(g.ncols, g.nrows, 0.0, g.north(), kCell);
    in.linkFileName = "t.dat";
    in.coordFileName = "c.dat";
    std::ostringstream console;
    try {
      ct::analysis::labelReaches(in, ct::linesTo(console));
      ADD_FAILURE() << "no stop: " << c.message;
    } catch (const ct::Fatal& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_NE(e.status(), 0);
    }
  }
}

TEST(WenlodeReachSelect, OrderThreshold) {
  // Link 0 with upstream 1 (order 2) and 2 (order 1); link 1 with upstream 3
  // and 4 (order 1 each).
  const std::vector<ct::LinkRecord> links{link(0, 1, -1, 1, 2, 2), link(2, 3, 0, 3, 4, 2),
                                          link(4, 5, 0, -1, -1, 1), link(6, 7, 1, -1, -1, 1),
                                          link(8, 9, 1, -1, -1, 1)};
  std::vector<ct::PointRecord> points(10, ct::PointRecord{0, 0, 0, 0, 1});
  struct Case {
    int32_t thresh;
    int32_t N;
    std::vector<std::pair<int32_t, int32_t>> downUp;  // per reach
  } cases[] = {
      {3, 1, {{0, 0}}},                                  // above every order: link 0 alone
      {2, 1, {{0, 1}}},                                  // only link 1 kept: the reach goes on through it
      {1, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},  // every link a reach
      {-5, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
  };
  for (const Case& c : cases) {
    const ct::Subnetwork s = ct::analysis::reachselect(links, points, c.thresh, "t.dat");
    EXPECT_EQ(s.N, c.N) << c.thresh;
    ASSERT_EQ(s.IT, static_cast<int32_t>(c.downUp.size())) << c.thresh;
    for (size_t k = 0; k < c.downUp.size(); ++k) {
      EXPECT_EQ(s[static_cast<int32_t>(k + 1)].downLink, c.downUp[k].first) << c.thresh << " reach " << k + 1;
      EXPECT_EQ(s[static_cast<int32_t>(k + 1)].upLink, c.downUp[k].second) << c.thresh << " reach " << k + 1;
    }
  }
  // Only the second upstream link reaching the threshold: the reach goes on
  // through it; its order equal to the threshold keeps it.
  std::vector<ct::LinkRecord> second = links;
  std::swap(second[0].upstreamLink1, second[0].upstreamLink2);
  const ct::Subnetwork s = ct::analysis::reachselect(second, points, 2, "t.dat");
  EXPECT_EQ(s.IT, 1);
  EXPECT_EQ(s[1].upLink, 1);
  // An outlet without upstream links is one reach whatever the threshold.
  const std::vector<ct::LinkRecord> single{link(0, 1, -1, 0, 0, 0)};
  const ct::Subnetwork one = ct::analysis::reachselect(single, points, 0, "t.dat");
  EXPECT_EQ(one.N, 1);
  EXPECT_EQ(one.IT, 1);
}

TEST(WenlodeReachSelect, CycleStopsNamingTheLinkFile) {
  const std::vector<ct::LinkRecord> links{link(0, 1, -1, 1, 2), link(2, 3, 0, 2, 0), link(4, 5, 0, -1, -1)};
  std::vector<ct::PointRecord> points(6, ct::PointRecord{0, 0, 0, 0, 1});
  try {
    ct::analysis::reachselect(links, points, 1, "t.dat");
    ADD_FAILURE() << "no stop";
  } catch (const ct::Fatal& e) {
    EXPECT_NE(std::string(e.what()).find("'t.dat'"), std::string::npos) << e.what();
  }
}

}  // namespace
