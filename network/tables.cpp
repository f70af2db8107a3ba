// The walk's wording of the checked table access.
#include <string>

#include "network/network.h"

namespace ct {

int32_t NetworkTables::checkLink(int64_t number, int32_t referrer) const {
  // The wording is passed as a callable, so its strings are built only if link() calls it.
  link(number, [&] {
    const std::string file = "Error in link file '" + std::string(linkFileName_) + "': ";
    const std::string range = " (0 to " + std::to_string(linkRows() - 1) + ")";
    // The walk passes -1 for its outlet, which no link refers to; outlet 7 with 5 rows gives "(0
    // to 4)".
    if (referrer < 0) return file + "outlet link " + std::to_string(number) + " is outside the link table" + range;
    return file + "link " + std::to_string(referrer) + " refers to link " + std::to_string(number) +
           ", outside the link table" + range;
  });
  // Narrowed only after the check: cut to 32 bits first, 4294967297 would pass as link 1.
  return static_cast<int32_t>(number);
}

// Unlike checkLink, this has no wording for a negative referrer, which would be printed as a link
// number.
int32_t NetworkTables::checkPoint(int64_t number, int32_t referrer) const {
  point(number, [&] {
    return "Error in link file '" + std::string(linkFileName_) + "': link " + std::to_string(referrer) +
           " refers to point " + std::to_string(number) + ", outside the point table (0 to " +
           std::to_string(pointRows() - 1) + ")";
  });
  return static_cast<int32_t>(number);
}

}  // namespace ct
