// watersheds' side that needs GDAL/OGR: points from any vector layer, and
// the basins' polygons through the shared vector writer.
#pragma once

#include <string>
#include <vector>

#include "tools/ogr/vector_output.h"
#include "tools/watersheds/watersheds.h"

namespace ct::watersheds {

// The points of the first layer of a vector data set (a .csv by
// readCsvPoints), with the values of its field "id" where it has one, else
// numbered from 1 in the layer's order. When both the layer and gridCrs name
// a coordinate system and they differ, the points are reprojected onto
// gridCrs (longitude and latitude in that order), and *reprojected, when
// given, receives the layer's system's name. Refused with one line: a layer
// of other geometries, a feature without a point or with non-finite
// coordinates, an id that is not a whole number, ids as checkIds.
std::vector<Point> readPoints(const std::string& path, const std::string& gridCrs, std::string* reprojected = nullptr);

// A multipolygon per basin with the table's fields, in the layer
// "watersheds" of output; rows without a basin keep their feature without a
// geometry, their fields null.
std::vector<ogr::WrittenLayer> writePolygons(const Result& result, const std::string& output, const ogr::Crs& crs);

}  // namespace ct::watersheds
