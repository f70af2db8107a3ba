#include "tools/import71/crs.h"

#include <cpl_conv.h>
#include <cpl_string.h>

#include <exception>
#include <vector>

#include "grid/grid.h"

namespace ct::import71 {

std::vector<std::string> crsCandidates(const std::string& exportFile, const std::string& coverName) {
  std::vector<std::string> candidates{coverName + ".prj", crsFileOf(exportFile)};
  for (const char* ending : {"li.e00", "st.e00"}) {
    const std::string e = ending;
    if (exportFile.size() > e.size() && exportFile.compare(exportFile.size() - e.size(), e.size(), e) == 0)
      candidates.push_back(exportFile.substr(0, exportFile.size() - e.size()) + ".prj");
  }
  return candidates;
}

RecordedCrs recordedCrs(const std::string& exportFile, const std::string& coverName) {
  for (const std::string& file : crsCandidates(exportFile, coverName))
    if (std::string wkt = readCrsFile(file); !wkt.empty()) return {file, std::move(wkt)};
  return {};
}

bool layerCrs(const RecordedCrs& recorded, OGRSpatialReference& srs, std::string& error) {
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (recorded.wkt.empty()) {
    // Map units of no known projection: the GeoPackage's undefined
    // Cartesian system, not its undefined geographic one.
    srs.SetLocalCS("Undefined cartesian SRS");
    return true;
  }
  // ESRI's reader takes OGC's WKT as well.
  char** lines = CSLTokenizeString2(recorded.wkt.c_str(), "\r\n", 0);
  const OGRErr read = srs.importFromESRI(lines);
  CSLDestroy(lines);
  if (read != OGRERR_NONE || srs.IsEmpty()) {
    error = "coordinate system file '" + recorded.file + "' holds no coordinate system GDAL reads";
    return false;
  }
  if (srs.GetAuthorityName(nullptr)) return true;
  // A .prj in ESRI's words names no code; the GeoPackage would keep the
  // system as one of its own. The EPSG entry it is equivalent to (a match
  // of 70 or more) takes its place when there is exactly one.
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
  const bool single = count >= 1 && confidence[0] >= 70 && (count == 1 || confidence[1] < confidence[0]);
  if (single) {
    const OGRSpatialReference* match = OGRSpatialReference::FromHandle(matches[0]);
    const char* authority = match->GetAuthorityName(nullptr);
    if (authority && EQUAL(authority, "EPSG")) {
      srs = *match;
      srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
  }
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  return true;
}

}  // namespace ct::import71
