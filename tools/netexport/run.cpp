// netexport's run: load without capacity, build the rows, write them.
#include <memory>
#include <ostream>

#include "common/memory.h"
#include "tools/netexport/netexport.h"

namespace ct::netexport {

void run(const Settings& settings, std::ostream& console) {
  const ChannelNetwork net = loadWholeNetwork(settings.linkFile, settings.coordFile);
  const Layers layers = buildLayers(net, settings.link_no, settings.min_area);
  const Crs crs = findCrs(settings.crsFiles);
  std::unique_ptr<Basins> basins;
  if (settings.basins) {
    // The 16-bit directions, the 32-bit subbasins and the DEM's floats,
    // checked at each grid's header.
    const double perCell = settings.demFile.empty() ? 6 : 10;
    size_t held = 0;
    const GridSizeCheck check = [&](const GridGeometry& g) {
      checkMemory(MemoryNeed{"netexport", "the flow-direction grid '" + settings.flowFile + "'", perCell, g.cells(),
                             held});
    };
    const Grid<int16_t> flow = readGrid<int16_t>(settings.flowFile, check);
    held = 2 * flow.cells();
    std::unique_ptr<Grid<float>> dem;
    if (!settings.demFile.empty()) dem = std::make_unique<Grid<float>>(readGrid<float>(settings.demFile, check));
    basins = std::make_unique<Basins>(
        buildBasins(net, flow, settings.orderthresh, dem.get(), settings.demFile, console));
  }
  for (const WrittenLayer& w : writeLayers(layers, basins.get(), settings.outputFile, crs))
    console << w.name << ": " << w.features << " features in " << w.file << '\n';
  if (basins) {
    writeBasinTable(*basins, settings.basinTable);
    console << "subbasin table: " << basins->rows.size() << " rows in " << settings.basinTable << '\n';
  }
}

}  // namespace ct::netexport
