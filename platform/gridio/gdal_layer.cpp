// The raster layer over GDAL. Layers are rows of 4-byte cells through one
// access window; the band's nodata becomes the missing cell of the rows.
// Only local rasters of the formats users bring are opened: a crafted name
// or VRT must not crash a program, reach the network or read other files.
#include "platform/gridio/gdal_layer.h"

#include "common/atomic_file.h"
#include "common/parallel.h"
#include "common/signal_cleanup.h"
#include "platform/gdal_names.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_priv.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ct {
namespace {

constexpr float kMissingFloat = -std::numeric_limits<float>::max();

// The rasters users bring: GeoTIFF (COGs too), ArcInfo binary grid, ERDAS
// Imagine, ENVI, EHdr, netCDF where GDAL has it, and VRTs over them. ASCII
// grids are the grid module's own; in-memory, service and database drivers
// are never reached.
const char* const kReadDrivers[] = {"GTiff", "AIG", "HFA", "ENVI", "EHdr", "netCDF", "VRT", nullptr};

// Deeper VRT chains are refused rather than followed.
constexpr int kVrtDepth = 8;

bool isReadDriver(GDALDriverH driver) {
  if (!driver) return false;
  for (const char* const* d = kReadDrivers; *d; ++d)
    if (EQUAL(GDALGetDriverShortName(driver), *d)) return true;
  return false;
}

bool isVrt(GDALDriverH driver) { return driver && EQUAL(GDALGetDriverShortName(driver), "VRT"); }

// Checks a VRT and the VRTs it reads (each file once, none inside itself,
// at most kVrtDepth deep): no band may read raw bytes, and every source
// (SourceFilename, or SourceDataset in warped VRTs, relative to the VRT's
// folder when relativeToVRT says so) must be a plain path to a raster of
// the read drivers. GDAL opens a VRT's sources with all its drivers, not
// with the list the VRT itself was opened with.
class VrtCheck {
 public:
  explicit VrtCheck(std::string top) : top_(std::move(top)) {}

  // Why the VRT may not be read, or empty.
  std::string reason() { return file(top_, 1); }

 private:
  // A file GDAL cannot parse fails to open anyway.
  std::string file(const std::string& path, int depth) {
    std::error_code error;
    std::string key = std::filesystem::canonical(path, error).string();
    if (error) key = path;
    if (done_.count(key)) return "";
    if (within_.count(key)) return "its VRT sources lead back to '" + path + "'";
    CPLXMLNode* root = CPLParseXMLFile(path.c_str());
    if (!root) return "";
    within_.insert(key);
    const std::string folder = CPLGetPath(path.c_str());
    std::string why;
    // Walked without recursion, as a crafted file may nest deeply.
    std::vector<const CPLXMLNode*> pending{root};
    while (why.empty() && !pending.empty()) {
      const CPLXMLNode* node = pending.back();
      pending.pop_back();
      for (; node && why.empty(); node = node->psNext) {
        if (node->eType != CXT_Element) continue;
        if (EQUAL(node->pszValue, "VRTRasterBand") && EQUAL(CPLGetXMLValue(node, "subClass", ""), "VRTRawRasterBand"))
          why = "a VRT band of it reads the raw bytes of a file" + gdalAllowHint("it");
        else if (EQUAL(node->pszValue, "SourceFilename") || EQUAL(node->pszValue, "SourceDataset"))
          why = source(node, folder, depth);
        if (node->psChild) pending.push_back(node->psChild);
      }
    }
    CPLDestroyXMLNode(root);
    within_.erase(key);
    if (why.empty()) done_.insert(key);
    return why;
  }

  std::string source(const CPLXMLNode* node, const std::string& folder, int depth) {
    const std::string name = CPLGetXMLValue(node, nullptr, "");
    if (!gdalPlainPath(name.c_str()))
      return "its VRT source '" + name + "' is a driver-prefixed or virtual-file name" +
             gdalAllowHint("it");
    const std::string path = CPLTestBool(CPLGetXMLValue(node, "relativeToVRT", "0"))
                                 ? CPLProjectRelativeFilename(folder.c_str(), name.c_str())
                                 : name;
    GDALDriverH driver = GDALIdentifyDriver(path.c_str(), nullptr);
    if (!isReadDriver(driver))
      return "its VRT source '" + path + "' is not a raster of a format read here";
    if (!isVrt(driver)) return "";
    if (depth >= kVrtDepth)
      return "its VRT sources nest more than " + std::to_string(kVrtDepth) + " deep";
    return file(path, depth + 1);
  }

  std::string top_;
  std::set<std::string> within_, done_;  // canonical paths
};

// Cell sizes and offsets agree when they differ by no more than rounding
// of their decimal spellings.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// Cells of a box at a cell size; false when it holds no cell or more than
// an int counts.
bool cellsOf(const double box[4], double cell, int& cols, int& rows) {
  if (!(cell > 0) || !std::isfinite(cell)) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(box[i])) return false;
  const double c = std::round((box[2] - box[0]) / cell), r = std::round((box[3] - box[1]) / cell);
  if (!(c >= 1 && r >= 1 && c <= std::numeric_limits<int>::max() && r <= std::numeric_limits<int>::max()))
    return false;
  cols = static_cast<int>(c);
  rows = static_cast<int>(r);
  return true;
}

// Rows read in one call of the block path: whole blocks of the raster, at
// least this many rows, so that a call keeps every core decoding. Writes go
// by single rows of blocks, so that the compression of one overlaps the
// filling of the next.
constexpr int kReadBandRows = 1024;
constexpr int kWriteBandRows = 1;

// GDAL decodes and compresses the blocks of one call on a pool of threads
// that lives as long as the process. A pool that cannot start all the threads
// it is asked for waits forever for the missing ones, so the pool is started
// once, at a size just seen to start, and never asked for more.
class GdalThreads {
 public:
  // The threads every GDAL call is given: probed and started on first use.
  static int count() {
    static const int threads = start();
    return threads;
  }
  static std::string option() { return "NUM_THREADS=" + std::to_string(count()); }

 private:
  // How many of the threads we would run ourselves start now, each parked
  // until all are tried; when some do not, half of those that did, so that
  // the rest of the room is left to the blocks they decode. Under an
  // address-space limit each thread of the pool takes its stack and, at its
  // first allocation, a malloc arena (64 MB reserved), while the pool is
  // still starting threads: together they take at most a quarter of what is
  // left.
  static int probe() {
    size_t wanted = ct::threadCount();
    rlimit space{}, stack{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
      const size_t stackBytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                    ? static_cast<size_t>(stack.rlim_cur)
                                    : size_t{8} << 20;
      const size_t perThread = stackBytes + (size_t{64} << 20);
      const size_t used = processBytes(), limit = static_cast<size_t>(space.rlim_cur);
      wanted = std::min(wanted, used < limit ? (limit - used) / 4 / perThread : 0);
    }
    if (wanted < 2) return 1;
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    std::vector<std::thread> parked;
    try {
      for (size_t t = 0; t < wanted; ++t)
        parked.emplace_back([&] {
          std::unique_lock<std::mutex> hold(lock);
          released.wait(hold, [&] { return go; });
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      go = true;
    }
    released.notify_all();
    for (std::thread& t : parked) t.join();
    const size_t started = parked.size() == wanted ? wanted : parked.size() / 2;
    return static_cast<int>(std::max<size_t>(started, 1));
  }

  // The probed count is handed to the pool at once, through a read of a
  // small in-memory raster of as many blocks, while the room the probe saw
  // is still there; the stacks the probe's threads leave are reused.
  static int start() {
    const int threads = probe();
    const std::string count = std::to_string(threads);
    // Every other way into GDAL's threads takes no more than the pool holds.
    CPLSetConfigOption("GDAL_NUM_THREADS", count.c_str());
    if (threads < 2) return 1;
    const std::string name = "/vsimem/ct-gridio-pool-" + std::to_string(getpid()) + ".tif";
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "16");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "16");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "NUM_THREADS", "1");
    const int cols = 16 * threads;
    bool ok = false;
    if (GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), cols, 16, 1, GDT_Byte, options)) {
      std::vector<uint8_t> cells(static_cast<size_t>(cols) * 16, 1);
      ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, cols, 16, cells.data(), cols, 16, GDT_Byte, 0, 0) ==
           CE_None;
      GDALClose(ds);
      const std::string threadsOption = "NUM_THREADS=" + count;
      const char* const open[] = {threadsOption.c_str(), nullptr};
      if (GDALDatasetH in = ok ? GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open, nullptr)
                               : nullptr) {
        ok = GDALRasterIO(GDALGetRasterBand(in, 1), GF_Read, 0, 0, cols, 16, cells.data(), cols, 16, GDT_Byte, 0,
                          0) == CE_None;
        GDALClose(in);
      }
    }
    CSLDestroy(options);
    VSIUnlink(name.c_str());
    if (!ok) {
      // The pool may not have started: GDAL is kept off threads altogether.
      CPLSetConfigOption("GDAL_NUM_THREADS", "1");
      return 1;
    }
    return threads;
  }

  // The process's address space in use, from /proc/self/status.
  static size_t processBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmSize: %llu", &kb) == 1) break;
    std::fclose(f);
    return static_cast<size_t>(kb) * 1024;
  }
};

struct Layer {
  GDALDatasetH dataset = nullptr;
  GDALRasterBandH band = nullptr;
  std::string name;
  bool integer = false;
  bool writable = false;
  double transform[6] = {0, 1, 0, 0, 0, -1};
  int cols = 0, rows = 0;
  bool hasNodata = false;
  double nodata = 0;
  GDALDataType type = GDT_Unknown;
  // A created layer is written to a temporary beside its name, which it
  // replaces only once every row was stored and the file closed cleanly.
  std::unique_ptr<AtomicFile> output;
  RemoveOnSignal outputSideOnSignal;  // the temporary's .aux.xml
  std::vector<char> stored;
  int storedRows = 0;
};

// The smallest integer type that holds every value of [lo, hi] and one more
// value for the missing cells: direction codes take a byte, not four.
GDALDataType integerTypeFor(int32_t lo, int32_t hi) {
  if (lo > hi || (lo >= 0 && hi <= 254)) return GDT_Byte;
  if (lo >= -32767 && hi <= 32767) return GDT_Int16;
  if (lo >= 0 && hi <= 65534) return GDT_UInt16;
  return GDT_Int32;
}

double integerNodata(GDALDataType type) {
  switch (type) {
    case GDT_Byte: return 255;
    case GDT_Int16: return -32768;
    case GDT_UInt16: return 65535;
    default: return kGridIOMissingInt;
  }
}

// Cell types whose every value GDAL hands over exactly as a 32-bit integer
// or float, so that they are read straight into the rows.
bool exactAsInt32(GDALDataType type) {
  return type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 || type == GDT_Int32;
}

// GDAL may keep metadata it cannot put into the TIFF in this side file.
std::string sideFile(const std::string& raster) { return raster + ".aux.xml"; }

class GdalGridIO final : public GridIO {
 public:
  ~GdalGridIO() override { closeAll(); }

  int GridIOSetup() override {
    if (!registered_) {
      GDALAllRegister();
      // GDAL's own messages would go to the console beside the programs'.
      CPLSetErrorHandler(CPLQuietErrorHandler);
      GdalThreads::count();
      registered_ = true;
    }
    allowVirtual_ = gdalVirtualAllowed();
    // A second fence behind the checks of names and VRT sources, set over
    // whatever the environment holds for other GDAL work. GDALs that know
    // the raw band option turn raw bands off by it; older ones ignore it.
    for (const char* option : {"GDAL_VRT_ENABLE_RAWRASTERBAND", "GDAL_VRT_ENABLE_PYTHON"})
      CPLSetConfigOption(option, allowVirtual_ ? nullptr : "NO");
    return 0;
  }

  int GridIOExit() override {
    closeAll();
    window_ = Window{};
    return 0;
  }

  int CellLayerOpen(const char* name, int mode, int access, int* cellType, double* cellSize) override {
    refusal_.clear();
    if (mode != 1 || access != 1 || !registered_) return -1;
    if (const std::string why = readRefusal(name); !why.empty()) return refuse(why);
    CPLErrorReset();
    GDALDatasetH ds = open(name);
    if (!ds) return refuse(openFailure(name));
    Layer layer;
    layer.dataset = ds;
    layer.name = name;
    if (!describe(layer, &refusal_)) {
      GDALClose(ds);
      return -1;
    }
    const char* wkt = GDALGetProjectionRef(ds);
    lastCrs_ = wkt ? wkt : "";
    *cellType = layer.integer ? 1 : 2;
    *cellSize = layer.transform[1];
    return keep(std::move(layer));
  }

  int CellLayerCreate(const char* name, int mode, int access, int cellType, double cellSize,
                      const double box[4]) override {
    refusal_.clear();
    if (mode != 3 || access != 1 || !registered_) return -1;
    // The driver is fixed, but a name could still put the file elsewhere.
    if (!namePasses(name)) return refuse(nameRefusal());
    int cols, rows;
    if (!cellsOf(box, cellSize, cols, rows)) return -1;
    if (!GDALGetDriverByName("GTiff")) return -1;
    Layer layer;
    layer.name = name;
    layer.integer = cellType == 1;
    layer.writable = true;
    layer.cols = cols;
    layer.rows = rows;
    const double transform[6] = {box[0], cellSize, 0, box[3], 0, -cellSize};
    std::memcpy(layer.transform, transform, sizeof transform);
    layer.hasNodata = true;
    layer.output = std::make_unique<AtomicFile>();
    // The temporary keeps the extension, for tools that go by it.
    if (layer.output->open(name, AtomicFile::Mode::Replace, ".tif") != 0 || layer.output->closeStream() != 0 ||
        !createDataset(layer, layer.integer ? GDT_Int32 : GDT_Float32)) {
      discardOutput(layer);
      return -1;
    }
    if (layer.output->writtenPath() != layer.name)
      layer.outputSideOnSignal.set(sideFile(layer.output->writtenPath()));
    layer.stored.assign(static_cast<size_t>(rows), 0);
    return keep(std::move(layer));
  }

  int CellLyrClose(int handle) override {
    Layer* layer = find(handle);
    if (!layer) return -1;
    CPLErrorReset();
    GDALClose(layer->dataset);
    layer->dataset = nullptr;
    int status = 0;
    if (layer->writable) {
      // Only a layer whose blocks all reached the file is complete.
      const bool whole = CPLGetLastErrorType() < CE_Failure && layer->storedRows == layer->rows;
      if (!whole || !commitOutput(*layer)) {
        discardOutput(*layer);
        abandoned_ = layer->name;
        status = -1;
      }
    }
    *layer = Layer{};
    return status;
  }

  int CellLyrExists(const char* name) override {
    if (!namePasses(name)) return 0;
    VSIStatBufL st;
    return VSIStatL(name, &st) == 0 ? 1 : 0;
  }

  // A layer that never replaced its name (still open, or closed incomplete)
  // is removed by dropping its temporary; the name itself is left alone,
  // since another writer may have put a whole grid there meanwhile.
  int CellLyrDelete(const char* name) override {
    for (Layer& layer : layers_)
      if (layer.dataset && layer.writable && layer.name == name) {
        GDALClose(layer.dataset);
        discardOutput(layer);
        layer = Layer{};
        return 0;
      }
    if (abandoned_ == name) {
      abandoned_.clear();
      return 0;
    }
    return removeRaster(name);
  }
  int GridDelete(const char* name) override { return removeRaster(name); }

  int GridRename(const char* from, const char* to) override {
    if (!namePasses(from) || !namePasses(to)) return -1;
    VSIStatBufL st;
    if (VSIStatL(to, &st) == 0) return -1;  // never over another file
    if (GDALDriverH driver = registered_ ? GDALIdentifyDriver(from, nullptr) : nullptr)
      return GDALRenameDataset(driver, to, from) == CE_None ? 0 : -1;
    if (VSIStatL(from, &st) == 0 && VSI_ISREG(st.st_mode)) return VSIRename(from, to) == 0 ? 0 : -1;
    return -1;
  }

  int BndCellRead(const char* name, double box[4]) override {
    for (const Layer& layer : layers_)
      if (layer.dataset && layer.name == name) return boxOf(layer, box), 0;
    if (!registered_ || !readRefusal(name).empty()) return -1;
    GDALDatasetH ds = open(name);
    if (!ds) return -1;
    Layer layer;
    layer.dataset = ds;
    const bool ok = describe(layer);
    if (ok) boxOf(layer, box);
    GDALClose(ds);
    return ok ? 0 : -1;
  }

  int AccessWindowSet(const double box[4], double cellSize, double adjusted[4]) override {
    Window w;
    if (!cellsOf(box, cellSize, w.cols, w.rows)) return -1;
    w.set = true;
    w.west = box[0];
    w.north = box[3];
    w.cell = cellSize;
    adjusted[0] = box[0];
    adjusted[1] = box[3] - w.rows * cellSize;
    adjusted[2] = box[0] + w.cols * cellSize;
    adjusted[3] = w.north;
    window_ = w;
    return 0;
  }

  int AccessWindowClear() override {
    window_ = Window{};
    return 0;
  }

  int WindowRows() override { return window_.set ? window_.rows : -1; }
  int WindowCols() override { return window_.set ? window_.cols : -1; }

  int GetWindowRow(int handle, int row, void* buffer) override {
    Layer* layer = find(handle);
    Span span;
    if (!layer || !spanOf(*layer, row, span)) return -1;
    const size_t cols = static_cast<size_t>(window_.cols);
    // Cells outside the layer are missing.
    if (layer->integer)
      std::fill_n(static_cast<int32_t*>(buffer), cols, kGridIOMissingInt);
    else
      std::fill_n(static_cast<float*>(buffer), cols, kMissingFloat);
    if (span.count == 0) return 0;
    // Read as doubles so that every 32-bit value and the nodata value
    // compare exactly before they are narrowed.
    values_.resize(static_cast<size_t>(span.count));
    if (GDALRasterIO(layer->band, GF_Read, span.layerCol, span.layerRow, span.count, 1, values_.data(), span.count, 1,
                     GDT_Float64, 0, 0) != CE_None)
      return -1;
    for (int i = 0; i < span.count; ++i) {
      const double v = values_[static_cast<size_t>(i)];
      const bool missing = isNodata(*layer, v);
      const size_t at = static_cast<size_t>(span.windowCol + i);
      if (layer->integer) {
        static_cast<int32_t*>(buffer)[at] = missing ? kGridIOMissingInt : clampToInt(v);
      } else {
        static_cast<float*>(buffer)[at] = missing ? kMissingFloat : static_cast<float>(v);
      }
    }
    return 0;
  }

  int PutWindowRow(int handle, int row, const void* buffer) override { return PutWindowRows(handle, row, 1, buffer); }

  int BlockRows(int handle) override {
    Layer* layer = find(handle);
    if (!layer || !window_.set) return 0;
    int blockCols = 0, blockRows = 0;
    GDALGetBlockSize(layer->band, &blockCols, &blockRows);
    if (blockRows < 1) return 0;
    const int least = layer->writable ? kWriteBandRows : kReadBandRows;
    const int blocks = (least + blockRows - 1) / blockRows;
    return std::min(blockRows * blocks, window_.rows);
  }

  int GetWindowRows(int handle, int first, int count, void* buffer) override {
    Layer* layer = find(handle);
    Span span;
    if (!layer || count < 1 || !spanOf(*layer, first, span) || !spanOf(*layer, first + count - 1, span)) return -1;
    const size_t cols = static_cast<size_t>(window_.cols);
    Rows on;
    const bool onLayer = rowsOf(*layer, first, count, on);
    // Cells outside the layer are missing; a band all on it is all read.
    if (!onLayer || on.cols != window_.cols || on.rows != count) {
      if (layer->integer)
        std::fill_n(static_cast<int32_t*>(buffer), cols * static_cast<size_t>(count), kGridIOMissingInt);
      else
        std::fill_n(static_cast<float*>(buffer), cols * static_cast<size_t>(count), kMissingFloat);
    }
    if (!onLayer) return 0;
    const bool exact = layer->integer ? exactAsInt32(layer->type) : layer->type == GDT_Float32;
    const size_t at = static_cast<size_t>(on.windowRow) * cols + static_cast<size_t>(on.windowCol);
    const size_t cells = static_cast<size_t>(on.cols) * static_cast<size_t>(on.rows);
    if (exact) {
      char* into = static_cast<char*>(buffer) + at * 4;
      if (GDALRasterIOEx(layer->band, GF_Read, on.layerCol, on.layerRow, on.cols, on.rows, into, on.cols, on.rows,
                         layer->integer ? GDT_Int32 : GDT_Float32, 4, static_cast<GSpacing>(cols) * 4,
                         nullptr) != CE_None)
        return -1;
      if (layer->hasNodata) {
        const Layer& l = *layer;
        ct::onThreads(on.rows > 1 ? ct::threadCount() : 1, static_cast<size_t>(on.rows), [&](size_t r) {
          void* row = into + r * cols * 4;
          if (l.integer)
            markMissing(l, static_cast<int32_t*>(row), on.cols, kGridIOMissingInt);
          else
            markMissing(l, static_cast<float*>(row), on.cols, kMissingFloat);
        });
      }
    } else {
      // Other cell types are compared with nodata as doubles, as by rows.
      values_.resize(cells);
      if (GDALRasterIO(layer->band, GF_Read, on.layerCol, on.layerRow, on.cols, on.rows, values_.data(), on.cols,
                       on.rows, GDT_Float64, 0, 0) != CE_None)
        return -1;
      for (int r = 0; r < on.rows; ++r)
        for (int c = 0; c < on.cols; ++c) {
          const double v = values_[static_cast<size_t>(r) * on.cols + c];
          const size_t i = at + static_cast<size_t>(r) * cols + static_cast<size_t>(c);
          if (layer->integer)
            static_cast<int32_t*>(buffer)[i] = isNodata(*layer, v) ? kGridIOMissingInt : clampToInt(v);
          else
            static_cast<float*>(buffer)[i] = isNodata(*layer, v) ? kMissingFloat : static_cast<float>(v);
        }
    }
    // The blocks were read once and are not needed again.
    GDALFlushRasterCache(layer->band);
    return 0;
  }

  int PutWindowRows(int handle, int first, int count, const void* buffer) override {
    Layer* layer = find(handle);
    Span span;
    if (!layer || !layer->writable || count < 1 || !spanOf(*layer, first, span) ||
        !spanOf(*layer, first + count - 1, span))
      return -1;
    Rows on;
    if (!rowsOf(*layer, first, count, on)) return 0;
    // Integer cells come in the stored type, missing cells as its nodata
    // (CellLyrValueRange), so that they go to GDAL as they are.
    const GDALDataType bufferType = layer->integer ? layer->type : GDT_Float32;
    const size_t size = static_cast<size_t>(GDALGetDataTypeSizeBytes(bufferType));
    const size_t cols = static_cast<size_t>(window_.cols);
    const char* from = static_cast<const char*>(buffer) +
                       (static_cast<size_t>(on.windowRow) * cols + static_cast<size_t>(on.windowCol)) * size;
    const GSpacing pixelSpace = static_cast<GSpacing>(size), lineSpace = static_cast<GSpacing>(cols * size);
    CPLErrorReset();
    if (GDALRasterIOEx(layer->band, GF_Write, on.layerCol, on.layerRow, on.cols, on.rows, const_cast<char*>(from),
                       on.cols, on.rows, bufferType, pixelSpace, lineSpace, nullptr) != CE_None)
      return -1;
    for (int r = 0; r < on.rows; ++r) {
      char& done = layer->stored[static_cast<size_t>(on.layerRow + r)];
      if (!done) ++layer->storedRows;
      done = 1;
    }
    // Rows of blocks that are whole are handed to GDAL's compression
    // threads and leave the cache; they are compressed while the caller
    // fills the next band, and waited for when the layer closes.
    int blockCols = 0, blockRows = 0;
    GDALGetBlockSize(layer->band, &blockCols, &blockRows);
    if (on.rows > 1 && blockRows > 0 && blockCols > 0) {
      GDALRasterBand* band = GDALRasterBand::FromHandle(layer->band);
      const int end = on.layerRow + on.rows;
      const int wholeBlockRows = end == layer->rows ? (end + blockRows - 1) / blockRows : end / blockRows;
      const int blocksAcross = (layer->cols + blockCols - 1) / blockCols;
      for (int y = on.layerRow / blockRows; y < wholeBlockRows; ++y)
        for (int x = 0; x < blocksAcross; ++x)
          if (band->FlushBlock(x, y) != CE_None) return -1;
    }
    // A block compressed meanwhile whose write failed is reported only as
    // an error of the call that waited for it.
    return CPLGetLastErrorType() >= CE_Failure ? -1 : 0;
  }

  int CellLyrValueRange(int handle, int32_t lo, int32_t hi, int32_t* missing) override {
    Layer* layer = find(handle);
    if (!layer || !layer->writable || !layer->integer || layer->storedRows > 0) return -1;
    const GDALDataType type = integerTypeFor(lo, hi);
    if (type != layer->type) {
      GDALClose(layer->dataset);
      layer->dataset = nullptr;
      if (!createDataset(*layer, type)) {
        discardOutput(*layer);
        abandoned_ = layer->name;
        *layer = Layer{};
        return -1;
      }
    }
    *missing = static_cast<int32_t>(layer->nodata);
    return GDALGetDataTypeSizeBytes(type);
  }

  int GetMissingFloat(float* value) override {
    *value = kMissingFloat;
    return 0;
  }

  const char* LayerRefusal() override { return refusal_.empty() ? nullptr : refusal_.c_str(); }
  const char* LayerCrs() override { return lastCrs_.c_str(); }
  void SetLayerCrs(const char* wkt) override { lastCrs_ = wkt ? wkt : ""; }

 private:
  struct Window {
    bool set = false;
    double west = 0, north = 0, cell = 0;
    int cols = 0, rows = 0;
  };
  // The part of a window row that lies on a layer.
  struct Span {
    int windowCol = 0, layerCol = 0, layerRow = 0, count = 0;
  };
  // The part of a band of window rows that lies on a layer.
  struct Rows {
    int windowCol = 0, windowRow = 0, layerCol = 0, layerRow = 0, cols = 0, rows = 0;
  };

  static bool isNodata(const Layer& layer, double v) {
    return layer.hasNodata && (v == layer.nodata || (std::isnan(layer.nodata) && std::isnan(v)));
  }

  // The cells of a row of T equal to the layer's nodata, as isNodata
  // compares them, become missing. Only a nodata that some T equals can
  // match, and it is compared as a T.
  template <class T>
  static void markMissing(const Layer& layer, T* row, int n, T missing) {
    if (!layer.hasNodata) return;
    if (std::isnan(layer.nodata)) {
      if constexpr (std::is_floating_point_v<T>)
        for (int i = 0; i < n; ++i)
          if (std::isnan(row[i])) row[i] = missing;
      return;
    }
    const bool beyond = !(layer.nodata >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
                          layer.nodata <= static_cast<double>(std::numeric_limits<T>::max()));
    if (beyond && !(std::is_floating_point_v<T> && std::isinf(layer.nodata))) return;
    const T nodata = static_cast<T>(layer.nodata);
    if (static_cast<double>(nodata) != layer.nodata) return;
    for (int i = 0; i < n; ++i)
      if (row[i] == nodata) row[i] = missing;
  }

  // The band's part on the layer; false when none of it is. The window's
  // cell size was checked by spanOf.
  bool rowsOf(const Layer& layer, int first, int count, Rows& on) const {
    const double cell = window_.cell;
    const long long colOffset = std::llround((window_.west - layer.transform[0]) / cell);
    const long long rowOffset = std::llround((layer.transform[3] - window_.north) / cell);
    const long long top = std::max<long long>(first, -rowOffset);
    const long long bottom = std::min<long long>(first + count, layer.rows - rowOffset);
    const long long from = std::max<long long>(0, -colOffset);
    const long long to = std::min<long long>(window_.cols, layer.cols - colOffset);
    if (bottom <= top || to <= from) return false;
    on.windowCol = static_cast<int>(from);
    on.windowRow = static_cast<int>(top - first);
    on.layerCol = static_cast<int>(from + colOffset);
    on.layerRow = static_cast<int>(top + rowOffset);
    on.cols = static_cast<int>(to - from);
    on.rows = static_cast<int>(bottom - top);
    return true;
  }

  // (Re)creates a layer's GTiff in its temporary with cells of type.
  bool createDataset(Layer& layer, GDALDataType type) {
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PREDICTOR", layer.integer ? "2" : "3");
    // Level 1 of 9: the writes are a good part of a run on GeoTIFFs, and
    // demnet's whole run is some 6 % shorter than at level 3 (itself twice
    // as fast as the default 6), for files 2 to 11 % larger.
    options = CSLSetNameValue(options, "ZLEVEL", "1");
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
    options = CSLSetNameValue(options, "NUM_THREADS", std::to_string(GdalThreads::count()).c_str());
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), layer.output->writtenPath().c_str(), layer.cols,
                                 layer.rows, 1, type, options);
    CSLDestroy(options);
    if (!ds) return false;
    layer.dataset = ds;
    layer.band = GDALGetRasterBand(ds, 1);
    layer.type = type;
    layer.nodata = layer.integer ? integerNodata(type) : double{kMissingFloat};
    bool ok = GDALSetGeoTransform(ds, layer.transform) == CE_None &&
              GDALSetRasterNoDataValue(layer.band, layer.nodata) == CE_None;
    if (ok && !lastCrs_.empty()) ok = GDALSetProjection(ds, lastCrs_.c_str()) == CE_None;
    if (!ok) {
      GDALClose(ds);
      layer.dataset = nullptr;
    }
    return ok;
  }

  // Puts a closed layer's file, with the side file GDAL may have written
  // beside it, under its name. The side file goes first: one left behind by
  // a kill then lies beside no new raster, while the other order could leave
  // a raster without its metadata.
  static bool commitOutput(Layer& layer) {
    const std::string temp = layer.output->writtenPath();
    if (temp == layer.name) return layer.output->commit() == 0;
    VSIStatBufL st;
    const std::string side = sideFile(temp), targetSide = sideFile(layer.name);
    if (VSIStatL(side.c_str(), &st) == 0) {
      if (VSIRename(side.c_str(), targetSide.c_str()) != 0) return false;
    } else if (VSIStatL(targetSide.c_str(), &st) == 0) {
      // Left from an earlier raster of this name, it would be read as ours.
      VSIUnlink(targetSide.c_str());
    }
    return layer.output->commit() == 0;
  }

  static void discardOutput(Layer& layer) {
    if (!layer.output) return;
    const std::string temp = layer.output->writtenPath();
    if (temp != layer.name) VSIUnlink(sideFile(temp).c_str());
    layer.output->discard();
    layer.output.reset();
  }

  static int32_t clampToInt(double v) {
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }

  static GDALDatasetH open(const char* name) {
    const std::string threads = GdalThreads::option();
    const char* const options[] = {threads.c_str(), nullptr};
    return GDALOpenEx(name, GDAL_OF_RASTER | GDAL_OF_READONLY, kReadDrivers, options, nullptr);
  }

  bool namePasses(const char* name) const { return allowVirtual_ || gdalPlainPath(name); }

  // Why a name that passed the checks did not open, for a file that some
  // driver takes for a raster (of a format not read here, or one GDAL
  // cannot read); empty for anything else, which then reads as an ASCII
  // grid would. Identification reads the file's first bytes only.
  static std::string openFailure(const char* name) {
    std::string failed = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
    std::replace(failed.begin(), failed.end(), '\n', ' ');
    GDALDriverH driver = GDALIdentifyDriverEx(name, GDAL_OF_RASTER, nullptr, nullptr);
    if (!driver) return "";
    if (!isReadDriver(driver))
      return std::string("it is a raster of GDAL's ") + GDALGetDriverShortName(driver) + " driver (" +
             GDALGetDriverLongName(driver) + "), a format not read here";
    return failed.empty() ? std::string() : "GDAL cannot open it: " + failed;
  }

  static std::string nameRefusal() {
    return std::string("driver-prefixed and virtual-file names are not opened") + gdalAllowHint("them");
  }

  // Why a raster may not be read, or empty.
  std::string readRefusal(const char* name) const {
    if (!namePasses(name)) return nameRefusal();
    if (allowVirtual_ || !isVrt(GDALIdentifyDriverEx(name, GDAL_OF_RASTER, kReadDrivers, nullptr))) return "";
    return VrtCheck(name).reason();
  }

  // The reason is handed on through LayerRefusal, so that the grid module
  // prints one line naming the grid.
  int refuse(std::string why) {
    refusal_ = std::move(why);
    return -1;
  }

  // Fills in the band, geometry and cell kind; false for what is not a
  // layer: several bands, rotated, south-up or non-square cells, complex
  // values. why, when given, receives the reason.
  static bool describe(Layer& layer, std::string* why = nullptr) {
    auto refuse = [&](std::string reason) {
      if (why) *why = std::move(reason);
      return false;
    };
    const int bands = GDALGetRasterCount(layer.dataset);
    if (bands != 1) return refuse("it has " + std::to_string(bands) + " bands, not one");
    double* t = layer.transform;
    if (GDALGetGeoTransform(layer.dataset, t) != CE_None) return refuse("it has no geotransform");
    if (t[2] != 0 || t[4] != 0) return refuse("its cells are rotated");
    if (!(t[1] > 0) || !(t[5] < 0)) return refuse("its rows do not run from north to south");
    if (!nearlyEqual(t[1], -t[5])) return refuse("its cells are not square");
    layer.band = GDALGetRasterBand(layer.dataset, 1);
    const GDALDataType type = GDALGetRasterDataType(layer.band);
    if (GDALDataTypeIsComplex(type) || type == GDT_Unknown) return refuse("its cells are not real numbers");
    layer.integer = GDALDataTypeIsInteger(type) != 0;
    layer.type = type;
    layer.cols = GDALGetRasterXSize(layer.dataset);
    layer.rows = GDALGetRasterYSize(layer.dataset);
    int has = 0;
    layer.nodata = GDALGetRasterNoDataValue(layer.band, &has);
    layer.hasNodata = has != 0;
    return true;
  }

  static void boxOf(const Layer& layer, double box[4]) {
    const double* t = layer.transform;
    box[0] = t[0];
    box[1] = t[3] + layer.rows * t[5];
    box[2] = t[0] + layer.cols * t[1];
    box[3] = t[3];
  }

  bool spanOf(const Layer& layer, int row, Span& span) const {
    if (!window_.set || row < 0 || row >= window_.rows || !nearlyEqual(window_.cell, layer.transform[1])) return false;
    const double cell = window_.cell;
    const long long colOffset = std::llround((window_.west - layer.transform[0]) / cell);
    const long long rowOffset = std::llround((layer.transform[3] - window_.north) / cell);
    const long long layerRow = rowOffset + row;
    span = Span{};
    if (layerRow < 0 || layerRow >= layer.rows) return true;
    const long long from = std::max<long long>(0, -colOffset);
    const long long to = std::min<long long>(window_.cols, layer.cols - colOffset);
    if (to <= from) return true;
    span.windowCol = static_cast<int>(from);
    span.layerCol = static_cast<int>(from + colOffset);
    span.layerRow = static_cast<int>(layerRow);
    span.count = static_cast<int>(to - from);
    return true;
  }

  int keep(Layer&& layer) {
    for (size_t i = 0; i < layers_.size(); ++i)
      if (!layers_[i].dataset) {
        layers_[i] = std::move(layer);
        return static_cast<int>(i);
      }
    layers_.push_back(std::move(layer));
    return static_cast<int>(layers_.size() - 1);
  }

  Layer* find(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= layers_.size() || !layers_[handle].dataset) return nullptr;
    return &layers_[handle];
  }

  // A layer still being written when the layer shuts down was not finished.
  void closeAll() {
    for (Layer& layer : layers_) {
      if (layer.dataset) GDALClose(layer.dataset);
      discardOutput(layer);
    }
    layers_.clear();
  }

  // A raster goes with its side files; a plain file is unlinked; anything
  // else (a folder that is no raster) is left alone.
  int removeRaster(const char* name) {
    if (!namePasses(name)) return -1;
    if (GDALDriverH driver = registered_ ? GDALIdentifyDriver(name, nullptr) : nullptr)
      if (GDALDeleteDataset(driver, name) == CE_None) return 0;
    VSIStatBufL st;
    if (VSIStatL(name, &st) == 0 && VSI_ISREG(st.st_mode)) return VSIUnlink(name) == 0 ? 0 : -1;
    return -1;
  }

  bool registered_ = false;
  bool allowVirtual_ = false;
  std::vector<Layer> layers_;
  Window window_;
  std::string lastCrs_;
  std::string refusal_;
  std::string abandoned_;  // the name of the last layer closed incomplete
  std::vector<double> values_;
};

}  // namespace

std::unique_ptr<GridIO> makeGdalGridIO() { return std::make_unique<GdalGridIO>(); }

}  // namespace ct
