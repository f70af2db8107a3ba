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
  const Grid<float> slope = readGrid<float>(settings.slopeFile);
  const Grid<float> area = readGrid<float>(settings.areaFile);
  if (slope.ncols() != area.ncols() || slope.nrows() != area.nrows()) throw Fatal("Incompatible grid sizes");
  // The two float grids and a pair of floats for each cell.
  checkMemory(MemoryNeed{"tamrick", "the run on '" + settings.slopeFile + "' and '" + settings.areaFile + "'", 16.0,
                         area.cells(), 8 * area.cells()});
  const std::unique_ptr<SlopeAreaPair[]> pairs(new SlopeAreaPair[interiorCells(area.ncols(), area.nrows())]);
  // The scaling takes the cell size of the grid read last, the area grid.
  return sabin({area.data(), slope.data(), area.ncols(), area.nrows(), area.geometry.dx, area.geometry.dy, pairs.get()},
               settings, console);
}

}  // namespace ct
