// Cell sizes in metres. A projected grid's cells are squares of its cell
// size in map units; a grid in latitude and longitude is worked in true
// metres on the ellipsoid of its datum: geodesic lengths between cell
// centres at each row's latitude and the exact area of each row's
// quadrangle (Karney 2013, "Algorithms for geodesics", J. Geodesy 87,
// through GeographicLib).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid.h"

namespace ct {

// What a coordinate system's WKT says of its horizontal frame.
struct GeographicFrame {
  bool geographic = false;
  double a = 6378137.0;            // semi-major axis, metres
  double f = 1 / 298.257223563;    // flattening; 0 for a sphere
  double degreesPerUnit = 1.0;     // the grid's angular unit in degrees
};

// Reads WKT 1 (OGC or ESRI) or WKT 2: geographic when its horizontal system
// is a geographic one (GEOGCS, GEOGCRS, a GEODCRS with an ellipsoidal
// coordinate system), the first of a compound system's parts deciding.
// Without a spheroid the WGS 84 one is taken.
GeographicFrame geographicFrame(const std::string& wkt);

// True when an ASCII grid without a coordinate system looks as if it were in
// degrees: a cell size below 0.01 and every corner within +-180 and +-90.
bool looksLikeDegrees(const GridGeometry& g);

class CellMetric {
 public:
  // Square cells of g.cellsize unless g.crs names a geographic system.
  explicit CellMetric(const GridGeometry& g);

  bool geographic() const { return geographic_; }

  // Length of the D8 step k (1 east ... 8 south-east) from a cell of row r.
  // For a projected grid these are g.cellsize and g.cellsize * sqrt(2) exactly.
  double step(int32_t r, int k) const {
    if (!geographic_) return (k % 2 == 0) ? diagonal_ : side_;
    const Row& w = rows_[static_cast<size_t>(r)];
    switch (k) {
      case 1: case 5: return w.east;
      case 3: return w.north;
      case 7: return w.south;
      case 2: case 4: return w.northDiagonal;
      default: return w.southDiagonal;
    }
  }
  // East-west length between centres in row r (the width of its cells).
  double east(int32_t r) const { return geographic_ ? rows_[static_cast<size_t>(r)].east : side_; }
  double north(int32_t r) const { return geographic_ ? rows_[static_cast<size_t>(r)].north : side_; }
  double south(int32_t r) const { return geographic_ ? rows_[static_cast<size_t>(r)].south : side_; }
  // Area of a cell of row r in square metres (map units squared).
  double area(int32_t r) const { return geographic_ ? rows_[static_cast<size_t>(r)].area : side_ * side_; }
  // The contour width of a cell for the specific catchment area: the side of
  // the square of the cell's area, the cell size on a projected grid.
  double width(int32_t r) const { return geographic_ ? rows_[static_cast<size_t>(r)].width : side_; }
  double largestArea() const { return largestArea_; }
  double smallestStep() const { return smallestStep_; }

 private:
  struct Row {
    double east, north, south, northDiagonal, southDiagonal, area, width;
  };
  bool geographic_ = false;
  double side_ = 0, diagonal_ = 0, largestArea_ = 0, smallestStep_ = 0;
  std::vector<Row> rows_;
};

}  // namespace ct
