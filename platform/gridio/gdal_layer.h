// The raster layer over GDAL: rasters GDAL reads come in as layers (not
// ASCII grids, and only single-band rasters with square unrotated cells);
// layers are created as tiled, compressed GeoTIFFs.
#pragma once

#include <memory>

#include "platform/gridio/gridio.h"

namespace ct {

std::unique_ptr<GridIO> makeGdalGridIO();

}  // namespace ct
