// The E00 writer on networks decoded from fuzz bytes: lines gathered between
// any two links from any first point, cut into arcs, then the attribute table.
// Each gathered line is checked against the plain rule (the first link's
// points from the first point, every link below without its start point),
// and its arc count against the cut into arcs of at most 500 vertices.
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/fatal.h"
#include "e00/e00.h"
#include "network/walk.h"
#include "programs/dorvish/dorvish.h"
#include "programs/kelvane/kelvane.h"
#include "tests/fuzz/network_bytes.h"

namespace {

// The values the plain rule gathers, or nothing where the writer must stop:
// a number outside the tables, a chain that never reaches the lower link, or
// more values than the vertex buffer holds.
std::optional<std::vector<float>> plainLine(const ct::ChannelNetwork& net, int32_t upper, int32_t first,
                                            int32_t lower) {
  std::vector<float> xy;
  auto inLinks = [](int64_t l) { return l >= 0 && l < ct::MAX_LINKS; };
  auto append = [&](int64_t from, int64_t to) {
    for (int64_t p = from; p <= to; ++p) {
      if (p < 0 || p >= ct::MAX_POINTS || xy.size() + 2 > static_cast<size_t>(ct::XOUT_VALUES)) return false;
      xy.push_back(net.points[static_cast<size_t>(p)].x);
      xy.push_back(net.points[static_cast<size_t>(p)].y);
    }
    return true;
  };
  if (!inLinks(upper) || !inLinks(lower)) return std::nullopt;
  if (!append(first, net.links[static_cast<size_t>(upper)].endPoint)) return std::nullopt;
  int32_t link = upper;
  for (int32_t steps = 0; link != lower; ++steps) {
    if (steps == ct::MAX_LINKS) return std::nullopt;
    link = net.links[static_cast<size_t>(link)].downstreamLink;
    if (!inLinks(link)) return std::nullopt;
    const ct::LinkRecord& r = net.links[static_cast<size_t>(link)];
    if (!append(int64_t{r.startPoint} + 1, r.endPoint)) return std::nullopt;
  }
  return xy;
}

int32_t plainArcs(int32_t vertices, ct::SingleVertexLine rule) {
  if (vertices >= 2) return (vertices - 1 + 498) / 499;
  return vertices == 1 && rule == ct::SingleVertexLine::Arc ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto net = std::make_unique<ct::ChannelNetwork>();
  static const std::string path = ct::fuzz::scratchPath("e00");
  ct::fuzz::Bytes b(data, size);
  const uint8_t mode = b.u8();
  const ct::fuzz::DecodedNetwork d = ct::fuzz::decodeNetwork(b, *net);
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
      const std::optional<std::vector<float>> plain = plainLine(*net, upper, first, lower);
      int32_t vertices = 0;
      try {
        vertices = w.gatherLine(*net, upper, first, lower);
      } catch (const ct::Fatal&) {
        if (plain) __builtin_trap();
        throw;
      }
      if (!plain || vertices < 0 || static_cast<size_t>(vertices) * 2 != w.xout().size()) __builtin_trap();
      if (!plain->empty() && std::memcmp(plain->data(), w.xout().data(), plain->size() * sizeof(float)) != 0)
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
