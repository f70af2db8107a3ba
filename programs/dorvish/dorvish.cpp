#include "programs/dorvish/dorvish.h"

#include <memory>
#include <ostream>
#include <vector>

#include "e00/e00.h"
#include "network/network.h"
#include "network/streams.h"
#include "network/walk.h"

namespace ct {

void dorvishAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                     int32_t link_no, float min_area, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  E00Writer writer;
  {
    // The export file is created once the link file is open, before reading.
    NetworkInput links(linkFile, "link file");
    writer.open(outputFile);
    loadLinks(links, *net, console);
  }
  {
    NetworkInput points(coordFile, "coordinate file");
    loadPoints(points, *net, console);
  }

  const Subnetwork sub = walkNetwork(*net, link_no, min_area, WalkLimits::Exports);
  std::vector<int32_t> linkOrder;
  strahlerOrders(sub, linkOrder, nullptr);

  writer.begin("dorvish");
  const std::vector<Stream> streams = formStreams(sub, linkOrder);
  // Indexed by stream number (from 1); a stream of one vertex keeps its
  // number without an arc.
  std::vector<int32_t> order(streams.size() + 1, 0);
  std::vector<float> length(streams.size() + 1, 0);
  for (size_t i = 0; i < streams.size(); ++i) {
    const StreamMeasures m = measureStream(sub, *net, streams[i], min_area);
    if (!m.topOnFirstLink) console << " LOGIC ERROR\n";
    const int32_t s = static_cast<int32_t>(i) + 1;
    writer.addLine(*net, s, m.firstLink, m.top, m.lastLink, SingleVertexLine::NoArc);
    order[i + 1] = streams[i].order;
    length[i + 1] = m.length;
  }
  writer.endArcs();

  writer.attributeTable(dorvishTable(), [&](int32_t arc, int32_t s, E00Record& r) {
    for (int i = 0; i < 4; ++i) r.integer(0);  // FNODE#, TNODE#, LPOLY#, RPOLY#
    r.real(length[static_cast<size_t>(s)]);
    r.integer(arc);
    r.integer(s);
    r.integer(order[static_cast<size_t>(s)]);
  });
  writer.close();
}

}  // namespace ct
