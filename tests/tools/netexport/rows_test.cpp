// netexport's rows without GDAL: a hand-made network whose layers are derived
// by hand, and generated ones checked against pellor's and quonder's tables,
// the coordinate file's points and the plain walk's tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/output.h"
#include "network/walk.h"
#include "programs/pellor/pellor.h"
#include "programs/quonder/quonder.h"
#include "tests/support/options.h"
#include "tests/support/plain_walk.h"
#include "tests/support/support.h"
#include "tools/netexport/netexport.h"
#include "tools/netgen/netgen.h"

namespace {

using ct::netexport::Layers;
using ct::netexport::NodeKind;

// Link 0 above links 1 and 2, link 1 above 3 and 4, link 2 above 5 and 6; two
// points per link, the junction repeated as the end point of each link above.
// Link 1's start area (50) beats link 2's (40), so links 3 and 4 become
// SubnetworkLinks 4 and 5. Sources' areas: 20, 25, 15, 18.
ct::ChannelNetwork sevenLinks() {
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  net.links = {{0, 0, 1, -1, 1, 2, 3}, {1, 2, 3, 0, 3, 4, 2},   {2, 4, 5, 0, 5, 6, 2},  {3, 6, 7, 1, 0, 0, 1},
               {4, 8, 9, 1, 0, 0, 1},  {5, 10, 11, 2, 0, 0, 1}, {6, 12, 13, 2, 0, 0, 1}};
  net.points = {{3, 4, 10, 5, 100},       {0, 0, 0, 1, 100},     {3, 10, 16, 7, 50}, {3, 4, 10, 5, 50},
                {7, 7, 15, 6, 40},        {3, 4, 10, 5, 40},     {0.1f, 12, 20, 9, 20}, {3, 10, 16, 7, 20},
                {6, 13, 21, 10, 25},      {3, 10, 16, 7, 25},    {7, 11, 19, 8, 15}, {7, 7, 15, 6, 15},
                {10, 9, 18.5f, 8.5f, 18}, {7, 7, 15, 6, 18}};
  net.linkCount = 7;
  net.pointCount = 14;
  net.linkFileName = "seven";
  return net;
}

std::vector<int32_t> column(const Layers& l, int32_t ct::netexport::LinkRow::*field) {
  std::vector<int32_t> v;
  for (const auto& r : l.links) v.push_back(r.*field);
  return v;
}

TEST(NetexportRows, EveryBranchKept) {
  const ct::ChannelNetwork net = sevenLinks();
  const Layers l = ct::netexport::buildLayers(net, 0, 0.0f);
  using R = ct::netexport::LinkRow;
  using V = std::vector<int32_t>;
  EXPECT_EQ(column(l, &R::linkId), (V{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(column(l, &R::topLink), (V{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(column(l, &R::downstreamLink), (V{-1, 0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(column(l, &R::upstreamLink1), (V{1, 3, 5, -1, -1, -1, -1}));
  EXPECT_EQ(column(l, &R::upstreamLink2), (V{2, 4, 6, -1, -1, -1, -1}));
  EXPECT_EQ(column(l, &R::strahler), (V{3, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(column(l, &R::magnitude), (V{4, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(column(l, &R::generation), (V{0, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(l.magnitude, 4);
  // Link 0 from (3, 4) down to (0, 0): distance 10 to 0, elevation 5 to 1.
  const R& outlet = l.links[0];
  EXPECT_EQ(outlet.length, 10.0f);
  EXPECT_EQ(outlet.drop, 4.0f);
  EXPECT_EQ(outlet.straightLength, 5.0f);
  EXPECT_EQ(outlet.elevation, 1.0f);
  EXPECT_EQ(outlet.area, 100.0f);
  EXPECT_EQ(outlet.slope, 0.4f);

  // Each Strahler stream is one SubnetworkLink here: the two order-2 links
  // meet as order 3.
  ASSERT_EQ(l.streams.size(), 7u);
  const std::vector<int32_t> down{-1, 1, 1, 2, 2, 3, 3}, order{3, 2, 2, 1, 1, 1, 1};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(l.streams[i].streamId, static_cast<int32_t>(i + 1));
    EXPECT_EQ(l.streams[i].downstreamStream, down[i]) << i;
    EXPECT_EQ(l.streams[i].strahler, order[i]) << i;
    EXPECT_EQ(l.streams[i].linkCount, 1) << i;
  }

  // The outlet, then each link's top: three junctions and four sources.
  struct Node {
    NodeKind kind;
    int32_t link;
    float x, y;
  };
  const Node nodes[] = {{NodeKind::Outlet, 0, 0, 0},     {NodeKind::Junction, 0, 3, 4}, {NodeKind::Junction, 1, 3, 10},
                        {NodeKind::Junction, 2, 7, 7},   {NodeKind::Source, 3, 0.1f, 12},
                        {NodeKind::Source, 4, 6, 13},    {NodeKind::Source, 5, 7, 11}, {NodeKind::Source, 6, 10, 9}};
  ASSERT_EQ(l.nodes.size(), std::size(nodes));
  for (size_t i = 0; i < std::size(nodes); ++i) {
    EXPECT_EQ(l.nodes[i].kind, nodes[i].kind) << i;
    EXPECT_EQ(l.nodes[i].linkId, nodes[i].link) << i;
    EXPECT_EQ(l.nodes[i].at.x, nodes[i].x) << i;
    EXPECT_EQ(l.nodes[i].at.y, nodes[i].y) << i;
  }
}

// chi at θ 0.45 from the outlet (A0 = 1), by the trapezoid rule: link 0 runs
// 10 units at area 100; link 1's top point lies 6 further at area 50, its
// junction point being link 0's top. Each run names the stream it is in.
TEST(NetexportRows, ChiAndStreamOfEachRun) {
  const ct::ChannelNetwork net = sevenLinks();
  const Layers l = ct::netexport::buildLayers(net, 0, 0.0f);
  const double chi0 = 10 * std::pow(100.0, -0.45);
  EXPECT_EQ(l.links[0].chiBottom, 0.0);
  EXPECT_NEAR(l.links[0].chiTop, chi0, 1e-12);
  EXPECT_EQ(l.links[1].chiBottom, l.links[0].chiTop);
  EXPECT_NEAR(l.links[1].chiTop, chi0 + 3 * (std::pow(50.0, -0.45) + std::pow(100.0, -0.45)), 1e-12);
  // Each run's stream is the stream whose links it counts.
  std::vector<int32_t> counted(l.streams.size() + 1, 0);
  for (const auto& r : l.links) {
    ASSERT_GE(r.streamId, 1);
    ASSERT_LE(r.streamId, static_cast<int32_t>(l.streams.size()));
    ++counted[static_cast<size_t>(r.streamId)];
    EXPECT_EQ(l.streams[static_cast<size_t>(r.streamId) - 1].strahler, r.strahler);
  }
  for (const auto& st : l.streams) EXPECT_EQ(counted[static_cast<size_t>(st.streamId)], st.linkCount);
  // A source run of two points (one after the junction is shared): a line of
  // chi against elevation through two points is exact.
  EXPECT_EQ(l.links[3].ksnR2, 1.0);
}

TEST(NetexportRows, ARunThroughAJunctionWhoseOtherBranchIsDropped) {
  // min_area 16 drops link 5 (15): link 2's run goes on into link 6.
  const ct::ChannelNetwork net = sevenLinks();
  const Layers l = ct::netexport::buildLayers(net, 0, 16.0f);
  ASSERT_EQ(l.links.size(), 5u);
  const ct::netexport::LinkRow& run = l.links[2];
  EXPECT_EQ(run.linkId, 2);
  EXPECT_EQ(run.topLink, 6);
  EXPECT_EQ(run.upstreamLink1, -1);
  EXPECT_EQ(run.strahler, 1);
  // From link 6's start (10, 9) to its end at the junction (7, 7), then link
  // 2 without its start point (the same junction) down to (3, 4).
  ASSERT_EQ(run.shape.count, 3u);
  const ct::netexport::Vertex* v = &l.linkVertices[run.shape.first];
  EXPECT_EQ(v[0].x, 10.0f);
  EXPECT_EQ(v[1].x, 7.0f);
  EXPECT_EQ(v[2].y, 4.0f);
  EXPECT_EQ(run.length, 8.5f);
  EXPECT_EQ(run.drop, 3.5f);
  EXPECT_EQ(run.straightLength, std::sqrt(74.0f));
  // SubnetworkLinks 1 and 2 (order 2 each) are one stream of two.
  ASSERT_EQ(l.streams.size(), 4u);
  EXPECT_EQ(l.streams[0].linkCount, 2);
  EXPECT_EQ(l.streams[0].strahler, 2);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(l.streams[i].downstreamStream, 1) << i;
}

std::vector<std::string> tableRows(const std::string& text, size_t headerLines) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  size_t n = 0;
  for (std::string line; std::getline(in, line); ++n)
    if (n >= headerLines) rows.push_back(line);
  return rows;
}

float fieldAt(const std::string& row, size_t from, size_t width) { return std::stof(row.substr(from, width)); }

// The last digit's step of an E field of five digits (0.12346E+05: 0.1).
double eStep(float v) { return v == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(v))) + 1 - 5); }

// Equal within what a fixed field of d decimals or an E field of d digits shows.
void expectShown(float shownValue, float value, double step, const std::string& where) {
  EXPECT_NEAR(shownValue, value, step * 0.5 * 1.0001 + std::fabs(value) * 1e-7) << where;
}

TEST(NetexportRows, GeneratedNetworksMatchTheTablesThePointsAndTheWalk) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    ct::NetgenOptions o;
    o.seed = seed;
    o.sources = 5 + static_cast<int32_t>(seed * 7 % 120);
    o.singlePointShare = seed % 5 == 0 ? 0.3 : 0.0;
    o.areaQuantum = seed % 3 == 0 ? 50.0 : 0.0;
    const ct::GeneratedNetwork g = ct::generateNetwork(o);
    ct::test::TempDir dir;
    ct::writeNetwork(g, dir / "n");
    const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "ntree.dat", dir / "ncoord.dat");
    const float minArea = static_cast<float>(seed % 4) * 150.0f;
    const std::string at = "seed " + std::to_string(seed);
    const Layers l = ct::netexport::buildLayers(net, 0, minArea);

    // chi meets at each junction: a run's bottom is the top of the run below.
    std::map<int32_t, const ct::netexport::LinkRow*> byId;
    for (const auto& r : l.links) byId[r.linkId] = &r;
    for (const auto& r : l.links) {
      if (std::isnan(r.chiTop)) continue;
      EXPECT_GE(r.chiTop, r.chiBottom) << at;
      if (r.downstreamLink < 0) {
        EXPECT_EQ(r.chiBottom, 0.0) << at;
      } else if (!std::isnan(byId.at(r.downstreamLink)->chiTop)) {
        EXPECT_EQ(r.chiBottom, byId.at(r.downstreamLink)->chiTop) << at << " link " << r.linkId;
      }
    }

    // The tree is the plain walk's; its Strahler orders and magnitudes too.
    ct::WalkParams params;
    params.minArea = minArea;
    const ct::Subnetwork sub = ct::test::plainWalk(net.links, net.points, params);
    std::vector<int32_t> order, magnitude;
    ct::test::plainStrahlerOrders(sub, order, magnitude);
    ASSERT_EQ(l.links.size(), static_cast<size_t>(sub.IT)) << at;
    const auto id = [&](int32_t k) { return k == 0 ? -1 : sub[k].downLink; };
    for (int32_t k = 1; k <= sub.IT; ++k) {
      const auto& r = l.links[static_cast<size_t>(k - 1)];
      ASSERT_EQ(r.linkId, sub[k].downLink) << at;
      ASSERT_EQ(r.topLink, sub[k].upLink) << at;
      ASSERT_EQ(r.downstreamLink, id(sub[k].parent)) << at;
      ASSERT_EQ(r.upstreamLink1, id(sub[k].child1)) << at;
      ASSERT_EQ(r.upstreamLink2, id(sub[k].child2)) << at;
      ASSERT_EQ(r.strahler, order[static_cast<size_t>(k)]) << at;
      ASSERT_EQ(r.magnitude, magnitude[static_cast<size_t>(k)]) << at;

      // The line: from the first point of the top link whose area reaches
      // the threshold, then link after link down to the bottom link, each
      // following link's start point (the junction again) left out.
      std::vector<int32_t> expected;
      int32_t link = sub[k].upLink;
      int32_t p = net.links[static_cast<size_t>(link)].startPoint;
      while (net.points[static_cast<size_t>(p)].area < minArea) ++p;
      for (;;) {
        for (; p <= net.links[static_cast<size_t>(link)].endPoint; ++p) expected.push_back(p);
        if (link == sub[k].downLink) break;
        link = net.links[static_cast<size_t>(link)].downstreamLink;
        p = net.links[static_cast<size_t>(link)].startPoint + 1;
      }
      ASSERT_EQ(r.shape.count, expected.size()) << at << " k " << k;
      for (size_t i = 0; i < expected.size(); ++i) {
        const ct::PointRecord& pt = net.points[static_cast<size_t>(expected[i])];
        const ct::netexport::Vertex& v = l.linkVertices[r.shape.first + i];
        ASSERT_EQ(std::memcmp(&v.x, &pt.x, sizeof v.x), 0) << at << " k " << k;
        ASSERT_EQ(std::memcmp(&v.y, &pt.y, sizeof v.y), 0) << at << " k " << k;
      }
    }

    // Fields as pellor's table shows them, row by row.
    {
      ct::OutputFile out(dir / "nli.dat");
      ct::writeLinkTable(sub, net, minArea, 0, out);
      out.close();
    }
    const std::vector<std::string> li = tableRows(ct::test::readFile(dir / "nli.dat"), 12);
    ASSERT_EQ(li.size(), l.links.size()) << at;
    for (size_t i = 0; i < li.size(); ++i) {
      const auto& r = l.links[i];
      const std::string& row = li[i];
      const std::string where = at + " row " + std::to_string(i + 1);
      ASSERT_EQ(std::stoi(row.substr(13, 6)), r.generation) << where;
      expectShown(fieldAt(row, 19, 9), r.drop, 0.01, where);
      expectShown(fieldAt(row, 28, 9), r.length, 0.01, where);
      expectShown(fieldAt(row, 37, 9), r.straightLength, 0.01, where);
      expectShown(fieldAt(row, 46, 9), r.elevation, 0.01, where);
      ASSERT_EQ(std::stoi(row.substr(55, 6)), r.strahler) << where;
      ASSERT_EQ(std::stoi(row.substr(61, 6)), r.magnitude) << where;
      expectShown(fieldAt(row, 67, 12), r.area, eStep(r.area), where);
      expectShown(fieldAt(row, 79, 12), r.slope, eStep(r.slope), where);
    }

    // Streams: quonder's rows in the same order; each stream's links and its
    // downstream stream from the plain rule that a link continues its
    // parent's stream when both have one order.
    {
      ct::OutputFile out(dir / "nst.dat");
      std::ostringstream console;
      ct::writeStreamTable(sub, net, minArea, out, console);
      out.close();
    }
    const std::vector<std::string> st = tableRows(ct::test::readFile(dir / "nst.dat"), 9);
    ASSERT_EQ(st.size(), l.streams.size()) << at;
    std::vector<int32_t> streamOf(static_cast<size_t>(sub.IT) + 1, 0), count(1, 0), below(1, 0);
    for (int32_t k = 1; k <= sub.IT; ++k) {
      const int32_t parent = sub[k].parent;
      const size_t i = static_cast<size_t>(k);
      if (k > 1 && order[static_cast<size_t>(parent)] == order[i]) {
        streamOf[i] = streamOf[static_cast<size_t>(parent)];
      } else {
        streamOf[i] = static_cast<int32_t>(count.size());
        count.push_back(0);
        below.push_back(k == 1 ? -1 : streamOf[static_cast<size_t>(parent)]);
      }
      ++count[static_cast<size_t>(streamOf[i])];
    }
    ASSERT_EQ(count.size() - 1, l.streams.size()) << at;
    for (size_t i = 0; i < st.size(); ++i) {
      const auto& s = l.streams[i];
      const std::string& row = st[i];
      const std::string where = at + " stream " + std::to_string(i + 1);
      ASSERT_EQ(s.downstreamStream, below[i + 1]) << where;
      ASSERT_EQ(s.linkCount, count[i + 1]) << where;
      ASSERT_EQ(std::stoi(row.substr(13, 6)), s.strahler) << where;
      expectShown(fieldAt(row, 19, 13), s.length, eStep(s.length), where);
      expectShown(fieldAt(row, 32, 13), s.drop, eStep(s.drop), where);
      expectShown(fieldAt(row, 45, 13), s.straightLength, eStep(s.straightLength), where);
      expectShown(fieldAt(row, 58, 13), s.area, eStep(s.area), where);
      ASSERT_EQ(s.slope, s.drop / std::max(s.length, 0.0001f)) << where;
    }

    // Nodes: the outlet, then one per SubnetworkLink, junctions where it splits.
    ASSERT_EQ(l.nodes.size(), static_cast<size_t>(sub.IT) + 1) << at;
    int32_t sources = 0;
    for (const auto& n : l.nodes) sources += n.kind == NodeKind::Source ? 1 : 0;
    ASSERT_EQ(sources, sub.N) << at;
  }
}

TEST(NetexportSettings, NamesFromThePrefix) {
  const ct::netexport::Settings s =
      ct::netexport::parseArguments({"d/dem.asc", "-l", "12", "-am", "5e5", "-basins", "3", "-dem", "g/z.tif"});
  EXPECT_EQ(s.linkFile, "d/demtree.dat");
  EXPECT_EQ(s.coordFile, "d/demcoord.dat");
  EXPECT_EQ(s.outputFile, "d/demnet.gpkg");
  EXPECT_EQ(s.flowFile, "d/demp.asc");
  EXPECT_EQ(s.basinTable, "d/dembasins.csv");
  EXPECT_EQ(s.link_no, 12);
  EXPECT_EQ(s.min_area, 5e5f);
  EXPECT_EQ(s.orderthresh, 3);
  EXPECT_EQ(s.crsFiles, (std::vector<std::string>{"d/dem.prj", "d/demp.prj", "d/demad8.prj", "d/demsd8.prj",
                                                   "d/demsca.prj", "d/demslp.prj", "g/z.prj"}));
}

// The library's refusals, in builds without GDAL too; the program's own
// output is in cli_test.cpp.
TEST(NetexportSettings, RefusedLikeTheOtherTools) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"n", "-l", "-1"}, "netexport: -l '-1' is out of range (0 to 2147483647)"},
      {{"n", "-am", "-1"}, "netexport: -am '-1' is out of range (0 or more)"},
      {{"n", "-am", "1e39"}, "netexport: -am '1e39' is beyond a 32-bit real"},
      {{"n", "-basins", "99999999999"}, "netexport: -basins '99999999999' is out of range (0 to 2147483647)"},
      {{"n", "-o", "a.gpkg", "-o", "b.gpkg"}, "netexport: -o is given twice"},
  };
  for (const auto& [args, line] : cases) {
    try {
      ct::netexport::parseArguments(args);
      ADD_FAILURE() << line;
    } catch (const ct::Fatal& f) {
      EXPECT_EQ(f.what(), line + "\n" + ct::cli::usage(ct::netexport::argumentTable()));
      EXPECT_EQ(f.status(), 2);
    }
  }
}

TEST(NetexportSettings, TheHelpsDefaultsAreTheDefaults) {
  ct::test::expectStatedDefaults(ct::netexport::argumentTable(), {"n"}, [](const std::vector<std::string>& a) {
    return ct::netexport::parseArguments(a);
  });
}

TEST(NetexportRows, NoCapacityOfTheProgramsWalk) {
  ct::NetgenOptions o;
  o.seed = 3;
  o.sources = 60000;  // 119999 links: beyond the programs' 50001 records and 25000 sources
  o.maxPoints = 3;
  const ct::GeneratedNetwork g = ct::generateNetwork(o);
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  net.links = g.links;
  net.points = g.points;
  net.linkFileName = "gen";
  const Layers l = ct::netexport::buildLayers(net, 0, 0.0f);
  EXPECT_EQ(l.links.size(), g.links.size());
  EXPECT_EQ(l.magnitude, o.sources);
  EXPECT_EQ(l.nodes.size(), g.links.size() + 1);
}

}  // namespace

namespace {

// A main channel of K links flowing west along row 1, each junction joined
// by a one-cell side link from row 2: 2K - 1 subbasins, beyond 32767. The
// walk numbers in pre-order, the main channel's side (upstreamLink1) first:
// main link i is subbasin i + 1, side link i subbasin 2K - 1 - i.
TEST(NetexportBasins, NumbersAbove32767StayApart) {
  constexpr int32_t K = 17000;
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  net.linkFileName = "comb";
  const auto point = [](double col, double row) {
    return ct::PointRecord{static_cast<float>(col + 0.5), static_cast<float>(4 - row - 0.5), 0, 0, 1};
  };
  net.points.resize(4 * static_cast<size_t>(K));
  for (int32_t i = 0; i < K; ++i) {
    // Main link i from the cell of column i + 2 to that of column i + 1.
    net.links.push_back({i, 2 * i, 2 * i + 1, i - 1, i + 1 < K ? i + 1 : 0, K + i, 1});
    net.points[static_cast<size_t>(2 * i)] = point(i + 2, 1);
    net.points[static_cast<size_t>(2 * i + 1)] = point(i + 1, 1);
  }
  for (int32_t i = 0; i + 1 < K; ++i) {
    // Side link i from row 2 up into the junction at the top of main link i.
    net.links.push_back({K + i, 2 * K + 2 * i, 2 * K + 2 * i + 1, i, 0, 0, 1});
    net.points[static_cast<size_t>(2 * K + 2 * i)] = point(i + 2, 2);
    net.points[static_cast<size_t>(2 * K + 2 * i + 1)] = point(i + 2, 1);
  }
  ct::GridGeometry g;
  g.ncols = K + 3;
  g.nrows = 4;
  g.cellsize = 1;
  g.bndbox[0] = 0;
  g.bndbox[1] = 0;
  g.bndbox[2] = g.ncols;
  g.bndbox[3] = 4;
  ct::Grid<int16_t> flow(g, 0);
  for (int32_t c = 1; c < g.ncols - 1; ++c) {
    flow.at(c, 1) = 5;  // west
    flow.at(c, 2) = 3;  // north
  }
  std::ostringstream console;
  const ct::netexport::Basins b = ct::netexport::buildBasins(net, flow, 1, nullptr, "", ct::linesTo(console));
  EXPECT_EQ(console.str(), "");
  ASSERT_EQ(b.rows.size(), static_cast<size_t>(2 * K - 1));
  for (int32_t i = 1; i < K; ++i) ASSERT_EQ(b.grid.at(i + 2, 1), i + 1) << i;
  for (int32_t i = 0; i + 1 < K; ++i) ASSERT_EQ(b.grid.at(i + 2, 2), 2 * K - 1 - i) << i;
  EXPECT_EQ(b.grid.at(1, 1), 1);
  EXPECT_EQ(b.grid.at(1, 2), 1);
  EXPECT_EQ(b.grid.at(K + 1, 2), K);
  for (int32_t i = 0; i < K; ++i) {
    const ct::netexport::BasinRow& r = b.rows[static_cast<size_t>(i)];
    ASSERT_EQ(r.outletLink, i);
    ASSERT_EQ(r.downstreamBasin, i);  // main link i - 1's subbasin, 0 for the first
    ASSERT_EQ(r.cells, i == 0 ? 3 : i == K - 1 ? 2 : 1) << i;
  }
  for (int32_t i = 0; i + 1 < K; ++i) {
    const ct::netexport::BasinRow& r = b.rows[static_cast<size_t>(2 * K - 2 - i)];
    ASSERT_EQ(r.outletLink, K + i);
    ASSERT_EQ(r.downstreamBasin, i + 1);
    ASSERT_EQ(r.cells, 1);
    ASSERT_EQ(r.outletX, i + 2.5);
  }
}

}  // namespace
