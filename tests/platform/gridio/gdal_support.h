// What the tests of the GDAL plug-in share: the plug-in as the programs load
// it, GDAL registered for the tests' own checks, an owner of a dataset, and
// coordinate systems by EPSG code and compared by meaning.
#pragma once

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <memory>
#include <string>

#include "platform/gridio/gridio.h"
#include "tests/support/support.h"

namespace ct::test {

inline GridIO& plugin() { return pluginGridIO(binDir() + "/" + kGridIOPluginName); }

inline const bool kGdalRegistered = (GDALAllRegister(), true);

struct DatasetCloser {
  void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

inline std::string wktOf(int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  std::string out = wkt;
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  return out;
}

inline bool sameCrs(const std::string& a, const std::string& b) {
  OGRSpatialReferenceH x = OSRNewSpatialReference(a.c_str()), y = OSRNewSpatialReference(b.c_str());
  const bool same = OSRIsSame(x, y) != 0;
  OSRDestroySpatialReference(x);
  OSRDestroySpatialReference(y);
  return same;
}

}  // namespace ct::test
