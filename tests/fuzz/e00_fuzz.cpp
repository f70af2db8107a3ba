// The E00 writer on networks decoded from fuzz bytes: lines gathered between
// any two links from any first point, cut into arcs, then the attribute table.
// The bits 1-3 of the first byte all clear: on the programs' fixed tables.
// Each gathered line is checked against the plain rule (the first link's
// points from the first point, every link below without its start point),
// and its arc count against the cut into arcs of at most 500 vertices.
#include <cstring>
#include <memory>
#include <vector>

#include "common/fatal.h"
#include "e00/e00.h"
#include "network/walk.h"
#include "programs/dorvish/dorvish.h"
#include "programs/kelvane/kelvane.h"
#include "tests/fuzz/network_bytes.h"

namespace {

// The values the plain rule gathers into xy, or false where the writer must
// stop: a number outside the tables, a chain that never reaches the lower
// link, or more values than the vertex buffer holds. A run of points is
// checked whole before it is copied, so that a line far too long for the
// buffer costs no more than a short one.
bool plainLine(const ct::ChannelNetwork& net, int32_t upper, int32_t first, int32_t lower, std::vector<float>& xy) {
  xy.clear();
  const int64_t linkRows = static_cast<int64_t>(net.links.size());
  const int64_t pointRows = static_cast<int64_t>(net.points.size());
  auto inLinks = [&](int64_t l) { return l >= 0 && l < linkRows; };
  auto append = [&](int64_t from, int64_t to) {
    if (from > to) return true;
    if (from < 0 || to >= pointRows || xy.size() + 2 * static_cast<size_t>(to - from + 1) >
                                                 static_cast<size_t>(ct::XOUT_VALUES))
      return false;
    for (int64_t p = from; p <= to; ++p) {
      xy.push_back(net.points[static_cast<size_t>(p)].x);
      xy.push_back(net.points[static_cast<size_t>(p)].y);
    }
    return true;
  };
  if (!inLinks(upper) || !inLinks(lower)) return false;
  if (!append(first, net.links[static_cast<size_t>(upper)].endPoint)) return false;
  int32_t link = upper;
  for (int32_t steps = 0; link != lower; ++steps) {
    if (steps == linkRows) return false;
    link = net.links[static_cast<size_t>(link)].downstreamLink;
    if (!inLinks(link)) return false;
    const ct::LinkRecord& r = net.links[static_cast<size_t>(link)];
    if (!append(int64_t{r.startPoint} + 1, r.endPoint)) return false;
  }
  return true;
}

int32_t plainArcs(int32_t vertices, ct::SingleVertexLine rule) {
  if (vertices >= 2) return (vertices - 1 + 498) / 499;
  return vertices == 1 && rule == ct::SingleVertexLine::Arc ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto net = std::make_unique<ct::ChannelNetwork>();
  static const std::string path = ct::fuzz::scratchPath("e00");
  static std::vector<float> plain;  // kept, so that long lines do not fault in fresh pages each time
  ct::fuzz::Bytes b(data, size);
  const uint8_t mode = b.u8();
  const ct::fuzz::DecodedNetwork d = ct::fuzz::decodeNetwork(b, *net);
  // One input in eight runs on the fixed tables that kelvane and dorvish
  // load, where a chain that loops runs through all their rows and a line
  // can outgrow the vertex buffer, each a hundred times the work of a short
  // line; the others on tables cut to the decoded rows.
  static ct::ChannelNetwork cut{ct::ChannelNetwork::Unbounded{}};
  const bool fixed = (mode & 14) == 0;
  if (!fixed) {
    cut.links.assign(net->links.begin(), net->links.begin() + d.links);
    cut.points.assign(net->points.begin(), net->points.begin() + d.points);
    cut.linkFileName = net->linkFileName;
  }
  const ct::ChannelNetwork& tables = fixed ? *net : cut;
  const ct::SingleVertexLine rule = (mode & 1) ? ct::SingleVertexLine::Arc : ct::SingleVertexLine::NoArc;
  try {
    ct::E00Writer w;
    w.open(path);
    w.begin((mode & 1) ? "kelvane" : "dorvish");
    const int lines = b.u8() % 8;
    for (int i = 1; i <= lines; ++i) {
      const int32_t upper = b.index(d.links);
      const int32_t first = b.index(d.points);
      const int32_t lower = b.index(d.links);
      const bool gathered = plainLine(tables, upper, first, lower, plain);
      int32_t vertices = 0;
      try {
        vertices = w.gatherLine(tables, upper, first, lower);
      } catch (const ct::Fatal&) {
        if (gathered) __builtin_trap();
        throw;
      }
      if (!gathered || vertices < 0 || static_cast<size_t>(vertices) * 2 != w.xout().size()) __builtin_trap();
      if (!plain.empty() && std::memcmp(plain.data(), w.xout().data(), plain.size() * sizeof(float)) != 0)
        __builtin_trap();
      const int32_t before = w.arcCount();
      w.writeArcs(i, rule);
      if (w.arcCount() - before != plainArcs(vertices, rule)) __builtin_trap();
      for (int32_t a = before + 1; a <= w.arcCount(); ++a)
        if (w.arcLine(a) != i) __builtin_trap();
    }
    w.endArcs();
    const ct::E00Table& table = (mode & 1) ? ct::kelvaneTable() : ct::dorvishTable();
    w.attributeTable(table, [&](int32_t arc, int32_t line, ct::E00Record& record) {
      for (const ct::E00Item& item : table.items) {
        if (item.type == ct::E00ItemType::Integer)
          record.integer(static_cast<int32_t>(b.u32()) ^ arc ^ line);
        else
          record.real(b.f32());
      }
    });
    w.close();
  } catch (const ct::Fatal&) {
  }
  ct::fuzz::clearNetwork(d, *net);
  return 0;
}
