// What the GDAL-linked tools (import71, netexport) share: a data set closed
// on the way out, GDAL's messages kept quiet and folded into our own line.
#pragma once

#include <cpl_error.h>
#include <gdal_priv.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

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

// The files GDAL may write beside a vector data set of that name (a
// Shapefile's parts, a CSV's types, SQLite's journals), by its extension.
inline std::vector<std::string> vectorSideFiles(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  std::string ext = hasExt ? path.substr(dot) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> endings;
  if (ext == ".shp") endings = {".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx"};
  if (ext == ".csv") endings = {".csvt", ".prj"};
  if (ext == ".gml") endings = {".xsd", ".gfs"};
  if (ext == ".tab") endings = {".dat", ".map", ".id"};
  if (ext == ".mif") endings = {".mid"};
  std::vector<std::string> sides;
  for (const std::string& e : endings) sides.push_back(stem + e);
  if (ext == ".gpkg" || ext == ".sqlite")
    for (const char* e : {"-journal", "-wal", "-shm"}) sides.push_back(path + e);
  return sides;
}

}  // namespace ct::ogr
