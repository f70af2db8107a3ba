// What the GDAL-linked tools (import71, netexport) share: a data set closed
// on the way out, GDAL's messages kept quiet and folded into our own line.
#pragma once

#include <cpl_error.h>
#include <gdal_priv.h>

#include <memory>
#include <string>

namespace ct::ogr {

struct DatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// GDAL's last message as ": <message>", or nothing.
inline std::string gdalReason() {
  const char* msg = CPLGetLastErrorMsg();
  return msg && *msg ? std::string(": ") + msg : std::string();
}

// For its lifetime GDAL prints nothing: messages are reported once, in the
// tool's own line.
class QuietErrors {
 public:
  QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};

}  // namespace ct::ogr
