#include "programs/kelvane/kelvane.h"

#include <memory>
#include <ostream>
#include <vector>

#include "e00/e00.h"
#include "network/measures.h"
#include "network/network.h"
#include "network/walk.h"

namespace ct {

void kelvaneAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                     int32_t link_no, float min_area, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  loadNetwork(linkFile, coordFile, *net, console);
  // Created only once both inputs have been read, so a bad input leaves no file.
  E00Writer writer;
  writer.open(outputFile);

  const Subnetwork sub = walkNetwork(*net, link_no, min_area, WalkLimits::Exports);
  std::vector<int32_t> order, magnitude;
  strahlerOrders(sub, order, &magnitude);

  writer.begin("kelvane");
  std::vector<LinkMeasures> measures(static_cast<size_t>(sub.IT) + 1);
  for (int32_t k = 1; k <= sub.IT; ++k) {
    LinkMeasures& m = measures[static_cast<size_t>(k)];
    m = measureLink(sub, *net, k, min_area);
    writer.addLine(*net, k, sub[k].upLink, m.top, sub[k].downLink, SingleVertexLine::Arc);
  }
  writer.endArcs();

  writer.attributeTable(kelvaneTable(), [&](int32_t arc, int32_t k, E00Record& r) {
    const LinkMeasures& m = measures[static_cast<size_t>(k)];
    for (int i = 0; i < 4; ++i) r.integer(0);  // FNODE#, TNODE#, LPOLY#, RPOLY#
    r.real(m.length);
    r.integer(arc);
    r.integer(k);
    r.integer(sub[k].upLink);
    r.integer(sub[k].downLink);
    r.real(m.drop);
    r.real(m.straightLength);
    r.integer(order[static_cast<size_t>(k)]);
    r.integer(magnitude[static_cast<size_t>(k)]);
    r.real(m.area);
    r.real(m.slope);
  });
  writer.close();
  console << " FINAL MAGNITUDE = " << sub.N << '\n';
}

}  // namespace ct
