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

// GDAL's last message as ": <message>", or nothing; on one line, and cut to
// its end where a driver quotes a whole statement (SQLite's "sqlite3_exec(...)
// failed: database or disk is full"), since the end holds the reason.
inline std::string gdalReason() {
  const char* msg = CPLGetLastErrorMsg();
  if (!msg || !*msg) return std::string();
  std::string text(msg);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  constexpr size_t kLongest = 300, kKept = 200;
  if (text.size() > kLongest) text = "..." + text.substr(text.size() - kKept);
  return ": " + text;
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
