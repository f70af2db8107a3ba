// quonder's table on generated networks against rules that read the link
// table directly, without the walk or the stream rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "network/walk.h"
#include "programs/quonder/quonder.h"
#include "tests/support/network_settings.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

using ct::GeneratedNetwork;
using ct::LinkRecord;
using ct::test::readFile;
using ct::test::TempDir;

constexpr size_t kHeaderLines = 9;
#ifdef CT_LONG_TESTS
constexpr uint64_t kSeeds = 2000;
#else
constexpr uint64_t kSeeds = 25;
#endif

std::vector<std::string> tableRows(const std::string& table) {
  std::vector<std::string> rows;
  std::istringstream in(table);
  std::string line;
  for (size_t i = 0; std::getline(in, line); ++i)
    if (i >= kHeaderLines) rows.push_back(line);
  return rows;
}

struct QuonderRun {
  std::string console;
  std::vector<std::string> rows;
};

QuonderRun runQuonder(const GeneratedNetwork& gen, int32_t link_no, float min_area) {
  TempDir dir;
  ct::writeNetwork(gen, dir / "g");
  std::ostringstream console;
  ct::quonderAnalysis(ct::test::networkFiles(dir / "g", "st.dat", link_no, min_area), console);
  return {console.str(), tableRows(readFile(dir / "gst.dat"))};
}

// With min_area 0 from link 0 every junction splits, so the streams are the
// Strahler streams of the link table: a stream ends at a link whose
// downstream link has a higher order (or at the outlet) and runs up through
// the upstream link of its own order.
std::vector<std::string> plainWholeNetworkRows(const GeneratedNetwork& gen) {
  const auto& L = gen.links;
  const auto& P = gen.points;
  std::vector<std::string> rows;
  for (size_t last = 0; last < L.size(); ++last) {
    const int32_t o = L[last].order;
    if (last != 0 && L[static_cast<size_t>(L[last].downstreamLink)].order == o) continue;
    size_t first = last;
    while (L[first].upstreamLink1 > 0) {
      const LinkRecord& l = L[first];
      if (L[static_cast<size_t>(l.upstreamLink1)].order == o)
        first = static_cast<size_t>(l.upstreamLink1);
      else if (L[static_cast<size_t>(l.upstreamLink2)].order == o)
        first = static_cast<size_t>(l.upstreamLink2);
      else
        break;
    }
    const ct::PointRecord& p = P[static_cast<size_t>(L[first].startPoint)];
    const ct::PointRecord& q = P[static_cast<size_t>(L[last].endPoint)];
    ct::StreamMeasures m;
    m.firstLink = static_cast<int32_t>(first);
    m.lastLink = static_cast<int32_t>(last);
    m.length = static_cast<float>(double(p.distance) - double(q.distance));
    m.drop = static_cast<float>(double(p.elevation) - double(q.elevation));
    const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
    m.straightLength = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    m.area = P[static_cast<size_t>(std::max(L[last].endPoint - 1, L[last].startPoint))].area;
    rows.push_back(ct::streamTableRow(m, o));
  }
  return rows;
}

void checkOrderField(const GeneratedNetwork& gen) {
  for (const LinkRecord& l : gen.links) {
    if (l.upstreamLink1 <= 0) {
      ASSERT_EQ(l.order, 1);
      continue;
    }
    const int32_t a = gen.links[static_cast<size_t>(l.upstreamLink1)].order;
    const int32_t b = gen.links[static_cast<size_t>(l.upstreamLink2)].order;
    ASSERT_EQ(l.order, a == b ? a + 1 : std::max(a, b));
  }
}

std::map<int32_t, int32_t> ordersOfRows(const std::vector<std::string>& rows) {
  std::map<int32_t, int32_t> count;
  for (const std::string& r : rows) {
    EXPECT_EQ(r.size(), 71u) << r;
    ++count[std::stoi(r.substr(13, 6))];
  }
  return count;
}

TEST(QuonderRandom, WholeNetworkAgreesWithTheLinkTable) {
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ct::NetgenOptions o;
    o.seed = seed;
    o.sources = 1 + static_cast<int32_t>(seed * 37 % 300);
    o.minPoints = 1;
    o.maxPoints = 5;
    o.singlePointShare = seed % 4 == 0 ? 0.3 : 0;
    o.areaQuantum = seed % 3 == 0 ? 1000 : 0;
    o.deepShare = seed % 5 == 0 ? 0.8 : 0;
    const GeneratedNetwork gen = ct::generateNetwork(o);
    checkOrderField(gen);
    const QuonderRun run = runQuonder(gen, 0, 0);
    EXPECT_EQ(run.console, " FINAL MAGNITUDE = " + std::to_string(o.sources) + "\n");
    std::vector<std::string> got = run.rows, want = plainWholeNetworkRows(gen);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want);
  }
}

// With a threshold the independent count is over the walk's records: the
// order-o streams are the records of order o whose parent is of a higher
// order or absent.
TEST(QuonderRandom, StreamCountsWithAThreshold) {
  for (uint64_t seed = 100000; seed < 100000 + kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ct::NetgenOptions o;
    o.seed = seed;
    o.sources = 50 + static_cast<int32_t>(seed % 200);
    o.areaQuantum = seed % 2 == 0 ? 5000 : 0;
    const GeneratedNetwork gen = ct::generateNetwork(o);
    auto net = std::make_unique<ct::ChannelNetwork>();
    ct::toChannelNetwork(gen, *net);
    // A threshold between the smallest and the largest link start areas.
    std::vector<float> areas;
    for (const LinkRecord& l : gen.links) areas.push_back(gen.points[static_cast<size_t>(l.startPoint)].area);
    std::sort(areas.begin(), areas.end());
    const float min_area = areas[areas.size() * (1 + seed % 3) / 4];
    const int32_t link_no = static_cast<int32_t>(seed % 3 == 0 ? seed % gen.links.size() : 0);

    const ct::Subnetwork sub = ct::walkNetwork(*net, link_no, min_area, ct::WalkLimits::Tables);
    std::vector<int32_t> order;
    ct::strahlerOrders(sub, order, nullptr);
    std::map<int32_t, int32_t> want;
    for (int32_t k = 1; k <= sub.IT; ++k) {
      const int32_t parent = sub[k].parent;
      if (parent == 0 || order[static_cast<size_t>(parent)] > order[static_cast<size_t>(k)])
        ++want[order[static_cast<size_t>(k)]];
    }
    const QuonderRun run = runQuonder(gen, link_no, min_area);
    const std::map<int32_t, int32_t> got = ordersOfRows(run.rows);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.at(1), sub.N);
    EXPECT_NE(run.console.find(" FINAL MAGNITUDE = " + std::to_string(sub.N) + "\n"), std::string::npos);
  }
}

// The 25000 stop of the walk: a full link file of 25001 sources gives 25000
// order-1 streams.
TEST(QuonderRandom, WalkStopsAtTheMagnitudeLimit) {
  ct::NetgenOptions o;
  o.seed = 7;
  o.sources = 25001;
  o.minPoints = 2;
  o.maxPoints = 3;
  const GeneratedNetwork gen = ct::generateNetwork(o);
  const QuonderRun run = runQuonder(gen, 0, 0);
  EXPECT_EQ(run.console, " TOO MANY LINKS\n FINAL MAGNITUDE = 25000\n");
  EXPECT_EQ(ordersOfRows(run.rows).at(1), 25000);
}

}  // namespace
