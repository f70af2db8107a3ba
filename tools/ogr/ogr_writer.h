// The checked writing of vector layers that netexport and watersheds share:
// every file is written in a folder beside its target, read back whole, and
// only then moved over it as one set, the side files of the data sets it
// replaces removed. A name GDAL would not take for a local file is refused
// unless CT_GDAL_ALLOW_VIRTUAL allows it. Every refusal is one line led by
// the tool's name.
#pragma once

#include <ogrsf_frmts.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "tools/ogr/vector_output.h"

namespace ct::ogr {

struct FieldDef {
  const char* name;
  OGRFieldType type;
  OGRFieldSubType subtype = OFSTNone;
};

// One layer: its fields, its geometry and a filler for feature i.
struct LayerDef {
  const char* name;
  OGRwkbGeometryType geometry;
  std::vector<FieldDef> fields;
  size_t count;
  std::function<void(size_t i, OGRFeature& f)> fill;
  // Whether fill may be called again for a feature (to check what was read
  // back); polygons handed over once are not.
  bool refillable = true;
};

// The layers into output, the format chosen by its extension: all in the
// one file when the format holds several layers or there is one layer, else
// <base>_<layer><ext> each.
std::vector<WrittenLayer> writeDataSets(const std::string& tool, const std::vector<LayerDef>& defs,
                                        const std::string& output, const Crs& crs, const RenameFile& rename = {});

// Whether the format chosen by the output's extension holds several layers
// in one file; a Fatal when no format has that extension.
bool holdsAllLayers(const std::string& tool, const std::string& output);

// The cells of each label 1 .. count as polygons (GDAL's polygonize, cell
// edges as the edges); the pieces of one label, which touch at most at a
// corner, gathered into one multipolygon; null for a label without cells.
// Index b - 1 for label b.
std::vector<std::unique_ptr<OGRMultiPolygon>> polygonsOf(const std::string& tool, const Grid<int32_t>& labels,
                                                        size_t count);

}  // namespace ct::ogr
