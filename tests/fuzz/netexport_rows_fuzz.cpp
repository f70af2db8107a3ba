// netexport's rows on networks decoded from fuzz bytes, on tables as long as
// the decoded rows (netexport loads the files without a capacity). A Fatal
// is the expected stop on a broken network. Rows that were built hold the
// plain walk's subnetwork (row k - 1 is its record k, the neighbours named by
// their downstream links) with the plain Strahler orders and magnitudes; one
// node per record and the outlet; streams that cover every record once; and
// shapes that lie side by side in their vertex lists.
#include <memory>
#include <span>
#include <vector>

#include "common/fatal.h"
#include "tests/fuzz/network_bytes.h"
#include "tests/support/plain_walk.h"
#include "tools/netexport/netexport.h"

namespace {

template <class Row>
void sideBySide(const std::vector<Row>& rows, size_t vertices) {
  size_t next = 0;
  for (const Row& r : rows) {
    if (r.shape.first != next) __builtin_trap();
    next += r.shape.count;
  }
  if (next != vertices) __builtin_trap();
}

void samePlain(const ct::netexport::Layers& layers, const ct::ChannelNetwork& net, int32_t link_no, float min_area) {
  ct::WalkParams p;
  p.outlet = link_no;
  p.minArea = min_area;
  p.linkFileName = net.linkFileName;
  const ct::Subnetwork sub = ct::test::plainWalk(net.links, net.points, p);
  std::vector<int32_t> order, magnitude;
  ct::test::plainStrahlerOrders(sub, order, magnitude);
  if (layers.links.size() != static_cast<size_t>(sub.IT) || layers.magnitude != sub.N) __builtin_trap();
  const auto idOf = [&](int32_t k) { return k == 0 ? -1 : sub[k].downLink; };
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const ct::netexport::LinkRow& row = layers.links[static_cast<size_t>(k - 1)];
    const ct::SubnetworkLink& s = sub[k];
    if (row.linkId != s.downLink || row.topLink != s.upLink || row.downstreamLink != idOf(s.parent) ||
        row.upstreamLink1 != idOf(s.child1) || row.upstreamLink2 != idOf(s.child2) ||
        row.strahler != order[static_cast<size_t>(k)] || row.magnitude != magnitude[static_cast<size_t>(k)])
      __builtin_trap();
  }
}

void checkLayers(const ct::netexport::Layers& layers) {
  const size_t records = layers.links.size();
  size_t sources = 0, junctions = 0, outlets = 0;
  for (const ct::netexport::NodeRow& n : layers.nodes) {
    sources += n.kind == ct::netexport::NodeKind::Source;
    junctions += n.kind == ct::netexport::NodeKind::Junction;
    outlets += n.kind == ct::netexport::NodeKind::Outlet;
  }
  const size_t n = static_cast<size_t>(layers.magnitude);
  if (outlets != 1 || sources != n || junctions + 1 != n || layers.nodes.size() != records + 1) __builtin_trap();
  size_t covered = 0, firstOrder = 0;
  for (size_t i = 0; i < layers.streams.size(); ++i) {
    const ct::netexport::StreamRow& s = layers.streams[i];
    if (s.streamId != static_cast<int32_t>(i + 1) || s.linkCount < 1) __builtin_trap();
    if ((i == 0) != (s.downstreamStream == -1)) __builtin_trap();
    if (i > 0 && (s.downstreamStream < 1 || s.downstreamStream >= s.streamId)) __builtin_trap();
    covered += static_cast<size_t>(s.linkCount);
    firstOrder += s.strahler == 1;
  }
  if (covered != records || firstOrder != n) __builtin_trap();
  sideBySide(layers.links, layers.linkVertices.size());
  sideBySide(layers.streams, layers.streamVertices.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto decoded = std::make_unique<ct::ChannelNetwork>();
  static ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  ct::fuzz::Bytes b(data, size);
  const ct::fuzz::DecodedNetwork d = ct::fuzz::decodeNetwork(b, *decoded);
  net.links.assign(decoded->links.begin(), decoded->links.begin() + d.links);
  net.points.assign(decoded->points.begin(), decoded->points.begin() + d.points);
  net.linkCount = d.links;
  net.pointCount = d.points;
  net.linkFileName = decoded->linkFileName;
  net.coordFileName = decoded->coordFileName;
  ct::fuzz::clearNetwork(d, *decoded);
  const int32_t link_no = b.index(d.links);
  const float min_area = ct::fuzz::decodeArea(b);
  try {
    const ct::netexport::Layers layers = ct::netexport::buildLayers(net, link_no, min_area);
    samePlain(layers, net, link_no, min_area);
    checkLayers(layers);
  } catch (const ct::Fatal&) {
  }
  return 0;
}
