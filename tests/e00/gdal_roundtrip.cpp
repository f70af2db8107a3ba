// kelvane's and dorvish's exports of seeded random networks, read back with
// GDAL's E00 reader: the arc count, every vertex and every attribute are
// checked against the network, with the lines, arcs and measures worked out
// here by their plain rules.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "network/streams.h"
#include "programs/dorvish/dorvish.h"
#include "programs/kelvane/kelvane.h"
#include "tests/support/network_settings.h"
#include "tests/support/plain_walk.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

using namespace ct;
using ct::test::TempDir;

// The value a reader gets back from a field of seven significant digits.
double seven(float v) {
  if (v == 0) return 0;
  char text[32];
  // One digit before the point and six after it make seven: 12345.678f is printed as 1.234568e+04
  // and read back as 12345.68.
  std::snprintf(text, sizeof text, "%.6e", static_cast<double>(v));
  return std::strtod(text, nullptr);
}
// An attribute of 4 bytes is read back into a 32-bit float.
double item(float v) { return static_cast<float>(seven(v)); }

// Holds references, so the vectors must outlive it. Lookups go through at(), so an index outside
// the network, such as a downstream link of -1, throws instead of reading stray memory.
struct Net {
  const std::vector<LinkRecord>& links;
  const std::vector<PointRecord>& points;
  const LinkRecord& link(int32_t k) const { return links.at(static_cast<size_t>(k)); }
  const PointRecord& point(int32_t p) const { return points.at(static_cast<size_t>(p)); }
};

// The first point of link's run from its start whose area reaches the
// threshold; its end point when none does.
int32_t plainTop(const Net& net, int32_t link, float threshold) {
  const LinkRecord& l = net.link(link);
  for (int32_t p = l.startPoint; p <= l.endPoint; ++p)
    if (net.point(p).area >= threshold) return p;
  return l.endPoint;
}

// Lists the points from first down to the end of lower, which must be upper itself or lie
// downstream of it. A link entered from above skips its start point, because that repeats the
// junction at which the link above ended. In the five-link network of expected.h, link 3 down to
// link 0 gives points 7, 5, 6, 1.
std::vector<int32_t> plainLine(const Net& net, int32_t upper, int32_t first, int32_t lower) {
  std::vector<int32_t> pts;
  for (int32_t p = first; p <= net.link(upper).endPoint; ++p) pts.push_back(p);
  for (int32_t l = upper; l != lower;) {
    l = net.link(l).downstreamLink;
    for (int32_t p = net.link(l).startPoint + 1; p <= net.link(l).endPoint; ++p) pts.push_back(p);
  }
  return pts;
}

// Cuts a line into arcs of at most 500 points, stepping by 499 so that neighbours share a vertex
// and no gap opens. 1200 points give arcs of 500, 500 and 202. The loop condition prevents a
// leftover arc made of the shared vertex alone, so 500 points give one arc. A line of a single
// point is kept or dropped as the caller asks.
std::vector<std::vector<int32_t>> plainArcs(const std::vector<int32_t>& pts, bool singleVertexArc) {
  if (pts.size() == 1) return singleVertexArc ? std::vector<std::vector<int32_t>>{pts} : std::vector<std::vector<int32_t>>{};
  std::vector<std::vector<int32_t>> arcs;
  for (size_t start = 0; start + 1 < pts.size(); start += 499)
    arcs.emplace_back(pts.begin() + long(start), pts.begin() + long(std::min(pts.size(), start + 500)));
  return arcs;
}

struct ExpectedArc {
  // The number of the line the arc was cut from, starting at 1. Arcs cut from the same line share
  // it.
  int32_t line;
  std::vector<int32_t> points;
  std::map<std::string, double> values;  // by item name
};

struct Between {
  float length, drop, straight;
};
// Works in double and rounds to float once at the end. From point 8 to point 1 of the five-link
// network in expected.h, the length along the channel is 34, the drop 20 and the straight distance
// about 31.6.
Between between(const Net& net, int32_t top, int32_t bottom) {
  const PointRecord &p = net.point(top), &q = net.point(bottom);
  const double dx = double(p.x) - q.x, dy = double(p.y) - q.y;
  return {float(double(p.distance) - q.distance), float(double(p.elevation) - q.elevation),
          float(std::sqrt(dx * dx + dy * dy))};
}

WalkParams exportWalk(const Net& net, float min_area) {
  WalkParams p;
  p.minArea = min_area;
  p.recordLimit = int32_t(net.links.size());
  p.capacity = MAX_LINKS;
  return p;
}

std::vector<ExpectedArc> expectedKelvane(const Net& net, float min_area) {
  const Subnetwork sub = ct::test::plainWalk(net.links, net.points, exportWalk(net, min_area));
  std::vector<int32_t> order, magnitude;
  ct::test::plainStrahlerOrders(sub, order, magnitude);
  std::vector<ExpectedArc> arcs;
  // Subnetwork links are counted from 1 up to and including IT.
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const SubnetworkLink& r = sub.links[size_t(k)];
    const int32_t top = plainTop(net, r.upLink, min_area);
    const int32_t bottom = net.link(r.downLink).endPoint;
    const Between m = between(net, top, bottom);
    // The area just above the downstream end, within the run's lowest link.
    const int32_t lowest = r.upLink == r.downLink ? top : net.link(r.downLink).startPoint;
    // Without the lower bound, a run whose top is also its bottom would take the area of a point
    // before its own.
    const float area = net.point(std::max(bottom - 1, lowest)).area;
    // A one-point run has length 0. The floor of 0.0001 keeps the division defined, and its drop
    // of 0 then gives slope 0.
    const float slope = m.drop / (m.length >= 0.0001f ? m.length : 0.0001f);
    for (auto& pts : plainArcs(plainLine(net, r.upLink, top, r.downLink), true)) {
      // Runs on across lines, whereas k stays the same for all pieces of one line.
      const double arc = double(arcs.size() + 1);
      arcs.push_back({k, pts,
                      {{"link.Length(m)", item(m.length)}, {"generic#", arc}, {"generic-ID", k},
                       {"LINKS", r.upLink}, {"LINKE", r.downLink}, {"Drop(m)", item(m.drop)},
                       {"Geom.Length(m)", item(m.straight)}, {"ORDER", order[size_t(k)]},
                       {"Magnitude", magnitude[size_t(k)]}, {"Area(m**2)", item(area)},
                       {"Slope", item(slope)}}});
    }
  }
  return arcs;
}

std::vector<ExpectedArc> expectedDorvish(const Net& net, float min_area) {
  const Subnetwork sub = ct::test::plainWalk(net.links, net.points, exportWalk(net, min_area));
  std::vector<int32_t> order, magnitude;
  ct::test::plainStrahlerOrders(sub, order, magnitude);
  std::vector<ExpectedArc> arcs;
  int32_t s = 0;
  for (const Stream& st : formStreams(sub, order)) {
    // Counted before the arcs are made, so a one-point stream, which yields no arc, still uses up
    // a number. SM1-ID can then skip a value while SM1# runs on without gaps.
    ++s;
    const SubnetworkLink &t = sub.links[size_t(st.top)], &b = sub.links[size_t(st.bottom)];
    const int32_t top = plainTop(net, t.upLink, min_area);
    const Between m = between(net, top, net.link(b.downLink).endPoint);
    for (auto& pts : plainArcs(plainLine(net, t.upLink, top, b.downLink), false)) {
      const double arc = double(arcs.size() + 1);
      arcs.push_back({s, pts, {{"SLENGTH", item(m.length)}, {"SM1#", arc}, {"SM1-ID", s}, {"ORDER", st.order}}});
    }
  }
  return arcs;
}

void checkExport(const std::string& path, const Net& net, const std::vector<ExpectedArc>& expected) {
  // Restricts opening to the E00 driver, so that no other driver can claim the file.
  const char* const readers[] = {"AVCE00", nullptr};
  GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR, readers));
  ASSERT_TRUE(ds) << path;
  OGRLayer* layer = ds->GetLayerByName("ARC");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->GetFeatureCount(), int64_t(expected.size()));
  layer->ResetReading();
  size_t i = 0;
  for (auto& f : *layer) {
    ASSERT_LT(i, expected.size());
    const ExpectedArc& e = expected[i++];
    // i has already moved past e, which makes it equal to the reader's ids, counted from 1.
    EXPECT_EQ(f->GetFID(), int64_t(i));
    EXPECT_EQ(f->GetFieldAsInteger("UserId"), e.line);
    for (const char* node : {"FNODE_", "TNODE_", "LPOLY_", "RPOLY_"}) EXPECT_EQ(f->GetFieldAsInteger(node), 0);
    for (const auto& [name, value] : e.values) {
      // Must come before the value is read: GDAL returns 0 for an unknown field name, which would
      // pass wherever 0 is expected.
      ASSERT_GE(f->GetFieldIndex(name.c_str()), 0) << name;
      EXPECT_EQ(f->GetFieldAsDouble(name.c_str()), value) << "arc " << i << " item " << name;
    }
    const OGRGeometry* g = f->GetGeometryRef();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbLineString);
    const OGRLineString* line = g->toLineString();
    ASSERT_EQ(line->getNumPoints(), int(e.points.size())) << "arc " << i;
    for (int v = 0; v < line->getNumPoints(); ++v) {
      const PointRecord& p = net.point(e.points[size_t(v)]);
      // Coordinates are compared as the doubles read from the text, without the narrowing to float
      // that item applies to attributes.
      EXPECT_EQ(line->getX(v), seven(p.x)) << "arc " << i << " vertex " << v;
      EXPECT_EQ(line->getY(v), seven(p.y)) << "arc " << i << " vertex " << v;
    }
  }
  EXPECT_EQ(i, expected.size());
}

TEST(E00GdalRoundTrip, RandomNetworksReadBackAsWritten) {
  GDALAllRegister();
  // The shapes aim at the edge cases: a single point, runs long enough to be cut at 500 vertices,
  // and networks with many one-point links.
  const struct {
    int32_t sources, minPoints, maxPoints;
    double singlePointShare;
  } shapes[] = {{1, 1, 1, 0}, {1, 600, 1200, 0}, {5, 1, 4, 0.4}, {40, 2, 8, 0.1}, {12, 300, 700, 0.2}, {150, 1, 30, 0.2}};
#ifdef CT_LONG_TESTS
  const uint64_t seeds = 200;
#else
  const uint64_t seeds = 2;
#endif
  int nonEmpty = 0;
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    for (const auto& shape : shapes) {
      NetgenOptions o;
      o.seed = seed;
      o.sources = shape.sources;
      o.minPoints = shape.minPoints;
      o.maxPoints = shape.maxPoints;
      o.singlePointShare = shape.singlePointShare;
      // Odd and even seeds differ here, so even the short run of two seeds covers both settings.
      o.deepShare = seed % 2 ? 0.5 : 0;
      const GeneratedNetwork gen = generateNetwork(o);
      const Net net{gen.links, gen.points};
      std::vector<float> areas;
      for (const auto& p : gen.points) areas.push_back(p.area);
      std::sort(areas.begin(), areas.end());
      TempDir dir;
      ct::writeNetwork(gen, dir / "dem");
      // The second threshold is the median area, which moves line tops downstream and can leave
      // fewer lines. Both rounds write to the same file names, so the checks must follow each
      // export directly.
      for (float min_area : {0.0f, areas[areas.size() / 2]}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(shape.sources) + " sources, min_area " +
                     std::to_string(min_area));
        std::ostringstream console;
        ct::kelvaneAnalysis(ct::test::networkFiles(dir / "dem", "li.e00", 0, min_area), console);
        ct::dorvishAnalysis(ct::test::networkFiles(dir / "dem", "st.e00", 0, min_area), console);
        const auto kelvane = expectedKelvane(net, min_area);
        const auto dorvish = expectedDorvish(net, min_area);
        if (!kelvane.empty()) {
          ++nonEmpty;
          checkExport(dir / "demli.e00", net, kelvane);
        }
        if (!dorvish.empty()) {
          ++nonEmpty;
          checkExport(dir / "demst.e00", net, dorvish);
        }
      }
    }
  }
  // Guards against a run that passes because no export was ever compared.
  EXPECT_GT(nonEmpty, 0);
}

}  // namespace
