// tamrick's front end past the settings: both grids read, checked, handed on.
#include <memory>
#include <ostream>

#include "common/fatal.h"
#include "common/memory.h"
#include "grid/grid.h"
#include "programs/tamrick/tamrick.h"

namespace ct {

int runTamrick(const TamrickSettings& settings, std::ostream& console) {
  if (settings.request != Request::Run) return answerTamrickRequest(settings.request, console);
  checkNumberOfPoints(settings.number_of_points);
  // The two float grids and a pair of floats for each cell, checked at each
  // grid's header, the slope grid held at the second.
  size_t held = 0;
  const GridSizeCheck check = [&](const GridGeometry& g) {
    checkMemory(MemoryNeed{"tamrick", "the run on '" + settings.slopeFile + "' and '" + settings.areaFile + "'", 16.0,
                           g.cells(), held});
  };
  const Grid<float> slope = readGrid<float>(settings.slopeFile, check);
  held = 4 * slope.cells();
  const Grid<float> area = readGrid<float>(settings.areaFile, check);
  if (slope.ncols() != area.ncols() || slope.nrows() != area.nrows()) throw Fatal("Incompatible grid sizes");
  const std::unique_ptr<SlopeAreaPair[]> pairs(new SlopeAreaPair[interiorCells(area.ncols(), area.nrows())]);
  // The scaling takes the cell size of the grid read last, the area grid.
  return sabin({area.data(), slope.data(), area.ncols(), area.nrows(), area.geometry.dx, area.geometry.dy, pairs.get()},
               settings, console);
}

}  // namespace ct
