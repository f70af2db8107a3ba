// What the tests of the GDAL plug-in share: the plug-in as the programs load
// it, GDAL registered for the tests' own checks, and an owner of a dataset.
#pragma once

#include <gdal.h>

#include <memory>

#include "platform/gridio/gridio.h"
#include "tests/support/support.h"

namespace ct::test {

inline GridIO& plugin() { return pluginGridIO(binDir() + "/" + kGridIOPluginName); }

inline const bool kGdalRegistered = (GDALAllRegister(), true);

struct DatasetCloser {
  void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

}  // namespace ct::test
