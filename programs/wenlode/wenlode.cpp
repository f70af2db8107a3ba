// wenlode's run: network files, reaches, the flow-direction grid, the
// labelling and the subbasin grid written in the form it was read.
#include <iostream>
#include <limits>
#include <ostream>

#include "common/fatal.h"
#include "common/memory.h"
#include "grid/grid.h"
#include "programs/wenlode/wenlode.h"

namespace ct {

namespace {

// The 16-bit directions and a subbasin grid of Cell, of which held bytes are
// read, and half a byte for the network's tables and the writer's buffers
// beside them: measured 4.5 to 4.7 bytes a cell with 16-bit subbasins and
// 6.4 with 32-bit ones, on 4000 x 4000 and 10000 x 10000 cells.
template <class Cell>
void checkRunMemory(const WenlodeSettings& s, size_t cells, size_t held) {
  checkMemory(MemoryNeed{"wenlode", "the flow-direction grid '" + s.gridFile + "'", 2.5 + sizeof(Cell), cells, held});
}

// The subbasin grid takes the flow-direction grid's geometry and form.
template <class Cell>
void labelAndWrite(const WenlodeSettings& s, const Grid<int16_t>& flow, const LabelPlan& plan) {
  GridGeometry geometry = flow.geometry;
  geometry.nodata = -1.0f;
  checkRunMemory<Cell>(s, flow.cells(), 2 * flow.cells());
  Grid<Cell> basin(geometry, Cell{0});
  paintSubbasins(flow, plan, basin);
  writeGrid(s.outputFile, basin);
}

}  // namespace

int runWenlode(const WenlodeSettings& s, std::ostream& console) {
  if (s.request != Request::Run) return answerWenlodeRequest(s.request, console);
  printWarnings(s.warnings, std::cerr);
  const std::vector<LinkRecord> links = loadTreeFile(s.linkFile);
  if (const std::string w = orderThresholdWarning(links, s.orderthresh); !w.empty()) printWarnings({w}, std::cerr);
  const std::vector<PointRecord> points = loadCoordFile(s.coordFile);
  const Subnetwork reaches = reachselect(links, points, s.orderthresh, s.linkFile);

  console << std::flush;
  // The 16-bit subbasin grid is the narrower; the wider one is checked once
  // the basins are counted. The raster layer's blocks go back to the system
  // once the grid is read, rather than stay in the heap under the subbasins.
  largeBlocksApart();
  const Grid<int16_t> flow =
      readGrid<int16_t>(s.gridFile, [&](const GridGeometry& g) { checkRunMemory<int16_t>(s, g.cells(), 0); });
  returnFreed();

  LabelInput in;
  in.links = links;
  in.points = points;
  in.reaches = &reaches;
  in.grid = flow.geometry;
  in.linkFileName = s.linkFile;
  in.coordFileName = s.coordFile;
  const LabelPlan plan = labelReaches(in, linesTo(console));
  console << "Number of basins " << plan.basins << "\n Highest reach number " << plan.highestReach << "\n";

  if (plan.basins > std::numeric_limits<int16_t>::max()) {
    // Wider cells rather than numbers that wrap into other basins' numbers.
    console << "Subbasin numbers exceed 32767: the subbasin grid is written with 32-bit cells\n" << std::flush;
    labelAndWrite<int32_t>(s, flow, plan);
  } else {
    console << std::flush;
    labelAndWrite<int16_t>(s, flow, plan);
  }
  return 0;
}

}  // namespace ct
