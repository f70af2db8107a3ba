// tamrick's front end past the settings: both grids read, checked, handed on.
#include <iostream>
#include <memory>
#include <vector>
#include <ostream>

#include "common/fatal.h"
#include "common/memory.h"
#include "grid/grid.h"
#include "grid/metric.h"
#include "programs/tamrick/tamrick.h"

namespace ct {

int runTamrick(const TamrickSettings& settings, std::ostream& console) {
  if (settings.request != Request::Run) return answerTamrickRequest(settings.request, console);
  printWarnings(settings.warnings, std::cerr);
  checkNumberOfPoints(settings.number_of_points);
  // The two float grids and a pair of floats for each cell, checked at each
  // grid's header, the slope grid held at the second.
  size_t held = 0;
  const GridSizeCheck check = [&](const GridGeometry& g) {
    checkMemory(MemoryNeed{"tamrick", "the run on '" + settings.slopeFile + "' and '" + settings.areaFile + "'", 16.0,
                           g.cells(), held});
  };
  // The raster layer's blocks go back to the system once each grid is read,
  // rather than stay in the heap under the pairs.
  largeBlocksApart();
  const Grid<float> slope = readGrid<float>(settings.slopeFile, check);
  returnFreed();
  held = 4 * slope.cells();
  const Grid<float> area = readGrid<float>(settings.areaFile, check);
  returnFreed();
  if (slope.ncols() != area.ncols() || slope.nrows() != area.nrows()) throw Fatal("Incompatible grid sizes");
  const std::unique_ptr<SlopeAreaPair[]> pairs(new SlopeAreaPair[interiorCells(area.ncols(), area.nrows())]);
  // The scaling takes the cell size of the grid read last, the area grid; in
  // latitude and longitude each row's cell size in metres.
  const CellMetric metric(area.geometry);
  std::vector<double> rowScale;
  if (metric.geographic())
    for (int32_t r = 0; r < area.nrows(); ++r) rowScale.push_back(settings.method == 2 ? metric.area(r) : metric.width(r));
  else if (area.geometry.crs.empty() && area.geometry.filetype == GRID_ASCII && looksLikeDegrees(area.geometry))
    std::cerr << "tamrick: warning: '" << settings.areaFile << "' has no coordinate system and its header looks like "
              << "degrees: it is taken as map units; a .prj beside it gives its system\n";
  return sabin({area.data(), slope.data(), area.ncols(), area.nrows(), area.geometry.dx, area.geometry.dy, pairs.get(),
                rowScale.empty() ? nullptr : rowScale.data()},
               settings, console);
}

}  // namespace ct
