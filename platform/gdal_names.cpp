// The rule for names handed to GDAL; plain C++, so that every build has it.
#include "platform/gdal_names.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ct {

bool gdalVirtualAllowed() {
  const char* v = std::getenv(kGdalAllowVirtualSetting);
  if (!v) return false;
  for (const char* yes : {"YES", "ON", "TRUE", "1"})
    if (strcasecmp(v, yes) == 0) return true;
  return false;
}

std::string gdalAllowHint(const char* what) {
  return std::string(" (set ") + kGdalAllowVirtualSetting + "=YES to allow " + what + ")";
}

bool gdalPlainPath(const char* name) {
  if (strncasecmp(name, "/vsi", 4) == 0 || std::strchr(name, '<')) return false;
  size_t n = 0;
  while (std::isalnum(static_cast<unsigned char>(name[n])) || name[n] == '_') ++n;
  if (n == 0 || name[n] != ':') return true;
  return n == 1 && std::isalpha(static_cast<unsigned char>(name[0])) && (name[2] == '/' || name[2] == '\\');
}

}  // namespace ct
