// What a vector output is written with and what it reports, without GDAL's
// headers: the coordinate system text, the layers written, and how a finished
// file is moved over its target.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ct::ogr {

// The coordinate system as WKT, and the file it came from (for messages).
struct Crs {
  std::string file;
  std::string text;  // empty: none known
};

struct WrittenLayer {
  std::string name;
  std::string file;
  size_t features = 0;
};

// rename(2) when empty; tests stand in one that fails (0 or -1 with errno,
// as rename).
using RenameFile = std::function<int(const std::string& from, const std::string& to)>;

}  // namespace ct::ogr
