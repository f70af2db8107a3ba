// The terrain steps from a DEM to the channel network: depression filling,
// flat resolution, D8 and D-infinity routing, contributing areas (true areas
// on a grid in latitude and longitude), slopes, outlets and basins, and the
// network's link and point records. Grids come in and go out as plain values
// of a GridGeometry's cells in column-major order; nothing here prints,
// names a file or ends the process.
#pragma once

#include "terrain/breach.h"
#include "terrain/cells.h"
#include "terrain/d8.h"
#include "terrain/dinf.h"
#include "terrain/fill.h"
#include "terrain/flats.h"
#include "terrain/network.h"
#include "terrain/outlet.h"
