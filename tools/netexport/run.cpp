// netexport's run: load without capacity, build the rows, write them.
#include <ostream>

#include "tools/netexport/netexport.h"

namespace ct::netexport {

void run(const Settings& settings, std::ostream& console) {
  const ChannelNetwork net = loadWholeNetwork(settings.linkFile, settings.coordFile);
  const Layers layers = buildLayers(net, settings.link_no, settings.min_area);
  const Crs crs = findCrs(settings.crsFiles);
  for (const WrittenLayer& w : writeLayers(layers, settings.outputFile, crs))
    console << w.name << ": " << w.features << " features in " << w.file << '\n';
}

}  // namespace ct::netexport
