// The one rule for the names handed to GDAL, for rasters and vectors alike:
// local files only, unless CT_GDAL_ALLOW_VIRTUAL says otherwise. A crafted
// name must not reach the network, an in-memory file or another driver.
#pragma once

#include <string>

namespace ct {

// The setting that widens the rule to every name GDAL takes.
inline constexpr const char* kGdalAllowVirtualSetting = "CT_GDAL_ALLOW_VIRTUAL";

// Whether CT_GDAL_ALLOW_VIRTUAL is YES (ON, TRUE, 1; any case).
bool gdalVirtualAllowed();

// " (set CT_GDAL_ALLOW_VIRTUAL=YES to allow <what>)".
std::string gdalAllowHint(const char* what);

// Whether GDAL takes the name for a path on disk: not a driver prefix
// ("MEM:::", "NETCDF:", "GTIFF_DIR:", "http:"), no virtual file system
// ("/vsicurl/", "/vsimem/"), no dataset written inline ("<VRTDataset>").
// A first word ending in a colon is a prefix even when a file of that name
// exists, since drivers match their prefixes before any file; such a file
// is reached as "./a:b". A drive letter ("C:/", "C:\\") is a path.
bool gdalPlainPath(const char* name);

}  // namespace ct
