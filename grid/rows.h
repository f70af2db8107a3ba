// How the raster paths of gridread and gridwrite name the rows of a failed
// call in their messages.
#pragma once

#include <string>

namespace ct {

inline std::string rowsNamed(int first, int count) {
  if (count == 1) return "row " + std::to_string(first);
  return "rows " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

}  // namespace ct
