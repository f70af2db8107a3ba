// The raster layer as the programs see it: a forwarder that loads the
// GDAL-backed plug-in the first time GridIOSetup is called.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gridio/gridio.h"
#include "platform/platform.h"

namespace ct {
namespace {

class PluginGridIO final : public GridIO {
 public:
  explicit PluginGridIO(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}

  // Loading GDAL costs a tenth of a second and tens of megabytes, so it is
  // put off until a call needs it; GridIOSetup fails when no plug-in file
  // is there.
  int GridIOSetup() override {
    if (impl_) return impl_->GridIOSetup();
    if (tried_) return -1;
    for (const std::string& path : candidates_)
      if (access(path.c_str(), R_OK) == 0) return 0;
    return -1;
  }
  int GridIOExit() override { return impl_ ? impl_->GridIOExit() : 0; }
  int CellLayerOpen(const char* name, int mode, int access, int* cellType, double* cellSize) override {
    if (load()) return impl_->CellLayerOpen(name, mode, access, cellType, cellSize);
    // A file that is no ASCII grid may be a raster: say why it could not be
    // tried rather than let it read as a broken ASCII grid.
    openRefusal_ = ::access(name, F_OK) == 0 ? loadFailure_ : "";
    return -1;
  }
  int CellLayerCreate(const char* name, int mode, int access, int cellType, double cellSize,
                      const double box[4]) override {
    return load() ? impl_->CellLayerCreate(name, mode, access, cellType, cellSize, box) : -1;
  }
  int CellLyrClose(int layer) override { return impl_ ? impl_->CellLyrClose(layer) : -1; }
  int CellLyrExists(const char* name) override { return load() ? impl_->CellLyrExists(name) : 0; }
  int CellLyrDelete(const char* name) override { return load() ? impl_->CellLyrDelete(name) : -1; }
  int GridDelete(const char* name) override { return load() ? impl_->GridDelete(name) : -1; }
  int GridRename(const char* from, const char* to) override { return load() ? impl_->GridRename(from, to) : -1; }
  int BndCellRead(const char* name, double box[4]) override { return load() ? impl_->BndCellRead(name, box) : -1; }
  int AccessWindowSet(const double box[4], double cellSize, double adjusted[4]) override {
    return load() ? impl_->AccessWindowSet(box, cellSize, adjusted) : -1;
  }
  int AccessWindowClear() override { return impl_ ? impl_->AccessWindowClear() : 0; }
  int WindowRows() override { return impl_ ? impl_->WindowRows() : -1; }
  int WindowCols() override { return impl_ ? impl_->WindowCols() : -1; }
  int GetWindowRow(int layer, int row, void* buffer) override {
    return impl_ ? impl_->GetWindowRow(layer, row, buffer) : -1;
  }
  int PutWindowRow(int layer, int row, const void* buffer) override {
    return impl_ ? impl_->PutWindowRow(layer, row, buffer) : -1;
  }
  int BlockRows(int layer) override { return impl_ ? impl_->BlockRows(layer) : 0; }
  int GetWindowRows(int layer, int first, int count, void* buffer) override {
    return impl_ ? impl_->GetWindowRows(layer, first, count, buffer) : -1;
  }
  int PutWindowRows(int layer, int first, int count, const void* buffer) override {
    return impl_ ? impl_->PutWindowRows(layer, first, count, buffer) : -1;
  }
  int CellLyrValueRange(int layer, int32_t lo, int32_t hi, int32_t* missing) override {
    return impl_ ? impl_->CellLyrValueRange(layer, lo, hi, missing) : -1;
  }
  int GetMissingFloat(float* value) override { return load() ? impl_->GetMissingFloat(value) : -1; }
  const char* LayerRefusal() override {
    if (impl_) return impl_->LayerRefusal();
    return openRefusal_.empty() ? nullptr : openRefusal_.c_str();
  }
  const char* LayerCrs() override { return impl_ ? impl_->LayerCrs() : ""; }
  void SetLayerCrs(const char* wkt) override {
    if (load()) impl_->SetLayerCrs(wkt);
  }

 private:
  // Tried once per run: a plug-in that cannot be loaded stays missing.
  bool load() {
    if (tried_) return impl_ != nullptr;
    tried_ = true;
    for (const std::string& path : candidates_) {
      if (::access(path.c_str(), R_OK) != 0) continue;
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        if (loadFailure_.empty()) loadFailure_ = "the raster plug-in cannot be loaded: " + std::string(why ? why : path);
        continue;
      }
      using Entry = GridIO* (*)(int);
      auto entry = reinterpret_cast<Entry>(dlsym(handle, "ct_gridio_plugin"));
      GridIO* impl = entry ? entry(CT_GRIDIO_PLUGIN_VERSION) : nullptr;
      if (impl && impl->GridIOSetup() >= 0) {
        impl_ = impl;  // the library stays loaded for the rest of the run
        return true;
      }
      if (loadFailure_.empty())
        loadFailure_ = "the raster plug-in " + path +
                       (!entry ? " has no entry point" : !impl ? " is of another version" : " cannot start GDAL");
      dlclose(handle);
    }
    return false;
  }

  std::vector<std::string> candidates_;
  GridIO* impl_ = nullptr;
  bool tried_ = false;
  std::string loadFailure_;  // why the first plug-in file found did not load
  std::string openRefusal_;
};

}  // namespace

GridIO& systemGridIO() {
  static PluginGridIO layer([] {
    std::vector<std::string> paths;
    const std::string folder = programFolder();
    // With no folder the list stays empty, and both GridIOSetup and load() fail.
    if (!folder.empty()) {
      paths.push_back(folder + "/" + kGridIOPluginName);
      // An installed tree keeps programs in bin/ and the plug-in in lib/.
      paths.push_back(folder + "/../lib/" + kGridIOPluginName);
    }
    return paths;
  }());
  return layer;
}

GridIO& pluginGridIO(const std::string& path) {
  static std::map<std::string, std::unique_ptr<PluginGridIO>> layers;
  // A new path gets an empty slot, filled below; entries are never erased, so returned references
  // stay valid as the map grows.
  auto& slot = layers[path];
  if (!slot) slot = std::make_unique<PluginGridIO>(std::vector<std::string>{path});
  return *slot;
}

}  // namespace ct
