// The E00 writer on networks decoded from fuzz bytes: lines gathered between
// any two links from any first point, cut into arcs, then the attribute table.
#include <memory>

#include "common/fatal.h"
#include "e00/e00.h"
#include "network/walk.h"
#include "tests/fuzz/network_bytes.h"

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
      const int32_t vertices = w.gatherLine(*net, upper, first, lower);
      if (vertices < 0 || static_cast<size_t>(vertices) * 2 != w.xout().size()) __builtin_trap();
      const int32_t before = w.arcCount();
      w.writeArcs(i, rule);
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
