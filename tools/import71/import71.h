// import71: turns an E00 line coverage into a GeoPackage through GDAL, in the
// place of ArcView's import program that kelvane and dorvish start.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "common/options.h"

namespace ct {

// Reads exportFile with GDAL's E00 reader (the ARC section joined with its
// attribute table) and writes coverName + ".gpkg": one line layer named after
// the cover's last path component, one feature per arc (the arc number as
// its FID) and every attribute as a field, in the coordinate system recorded
// beside the cover or the network (import71::recordedCrs in crs.h), or an
// undefined Cartesian one without a record. An existing GeoPackage of that
// name is replaced once the export has been opened. Returns 0, or prints one
// line on out and returns non-zero.
// The command line: the export file and the cover name, with their help.
const cli::Table& import71Table();

namespace import71 {
// The GeoPackage field of an E00 item (README: import71's field names).
std::string fieldName(std::string_view item);
}  // namespace import71

int importCoverage(const std::string& exportFile, const std::string& coverName, std::ostream& out);

}  // namespace ct
