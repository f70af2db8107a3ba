// The coordinate system import71 gives a coverage's GeoPackage layer: the
// one recorded beside the coverage or the network it came from.
#pragma once

#include <ogr_spatialref.h>

#include <string>
#include <vector>

namespace ct::import71 {

struct RecordedCrs {
  std::string file;  // where it was found; empty when nowhere
  std::string wkt;
};

// The first of these files that holds a coordinate system:
//   <cover name>.prj;
//   the export file's name with its extension replaced by ".prj";
//   the network's record: the export file's name with its ending "li.e00"
//   or "st.e00" (the ones kelvane and dorvish give it after the network's
//   stem) replaced by ".prj", which is the "<stem>.prj" that demnet writes
//   (export "x/demli.e00": "x/dem.prj").
RecordedCrs recordedCrs(const std::string& exportFile, const std::string& coverName);
// Those files, in that order.
std::vector<std::string> crsCandidates(const std::string& exportFile, const std::string& coverName);

// The layer's system from a recorded one, in ESRI's or OGC's WKT (or the old
// ESRI .prj form), named by its EPSG code when GDAL matches one to it; false
// with error set when GDAL reads none in it. Without a recorded one, an
// undefined Cartesian system.
bool layerCrs(const RecordedCrs& recorded, OGRSpatialReference& srs, std::string& error);

}  // namespace ct::import71
