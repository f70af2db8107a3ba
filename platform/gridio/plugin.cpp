// The plug-in's entry point; the layer lives until the program ends.
#include "platform/gridio/gdal_layer.h"

extern "C" __attribute__((visibility("default"))) ct::GridIO* ct_gridio_plugin(int version) {
  if (version != CT_GRIDIO_PLUGIN_VERSION) return nullptr;
  // Never destroyed: GDAL's own teardown at exit must not meet open datasets.
  static ct::GridIO* layer = ct::makeGdalGridIO().release();
  return layer;
}
