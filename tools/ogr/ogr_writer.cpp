// Vector layers through GDAL/OGR: the driver chosen by the output's
// extension, every file written in a folder beside its targets, read back,
// and moved over them as one set once all of them are complete.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <fcntl.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/fatal.h"
#include "common/signal_cleanup.h"
#include "platform/gdal_names.h"
#include "tools/ogr/ogr_support.h"
#include "tools/ogr/ogr_writer.h"

namespace ct::ogr {
namespace fs = std::filesystem;
namespace {

// The public calls put the tool's name in front of these lines.
[[noreturn]] void stop(const std::string& line) { throw Fatal(line); }

// Runs fn, a Fatal's line led by the tool's name.
template <class Fn>
auto asTool(const std::string& tool, Fn fn) {
  try {
    return fn();
  } catch (const Fatal& f) {
    throw Fatal(tool + ": " + f.what(), f.status());
  }
}

// A file name in a message: whole, but no control character breaks the line.
std::string named(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return s;
}

// Whether GDAL reported an error since the last reset.
bool failed() { return CPLGetLastErrorType() >= CE_Failure; }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The first driver that creates vector data sets and lists the extension.
GDALDriver* driverFor(const std::string& output) {
  std::string ext = lower(fs::path(output).extension().string());
  if (ext.size() < 2) stop("the output '" + output + "' has no extension to choose its format by");
  ext.erase(0, 1);
  GDALDriverManager* drivers = GetGDALDriverManager();
  for (int i = 0; i < drivers->GetDriverCount(); ++i) {
    GDALDriver* d = drivers->GetDriver(i);
    if (!d->GetMetadataItem(GDAL_DCAP_VECTOR) || !d->GetMetadataItem(GDAL_DCAP_CREATE)) continue;
    const char* list = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
    std::istringstream words(list ? list : "");
    for (std::string w; words >> w;)
      if (lower(w) == ext) return d;
  }
  stop("GDAL writes no vector format with the extension of '" + output + "'");
}

std::vector<std::unique_ptr<OGRMultiPolygon>> polygonize(const Grid<int32_t>& labels, size_t count) {
  const GridGeometry& g = labels.geometry;
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (!mem) stop("GDAL has no in-memory driver");
  Dataset raster(mem->Create("", g.ncols, g.nrows, 1, GDT_Int32, nullptr));
  if (!raster) stop("cannot make the label raster" + gdalReason());
  double transform[6] = {g.bndbox[0], g.cellsize, 0, g.bndbox[3], 0, -g.cellsize};
  raster->SetGeoTransform(transform);
  GDALRasterBand* band = raster->GetRasterBand(1);
  // The grid is column-major: a pixel step is a column, a line step a row.
  const auto cell = static_cast<GSpacing>(sizeof(int32_t));
  if (band->RasterIO(GF_Write, 0, 0, g.ncols, g.nrows, const_cast<int32_t*>(labels.data()), g.ncols, g.nrows,
                     GDT_Int32, cell * g.nrows, cell, nullptr) != CE_None)
    stop("cannot fill the label raster" + gdalReason());
  GDALDriver* memVector = GetGDALDriverManager()->GetDriverByName("Memory");
  if (!memVector) stop("GDAL has no in-memory vector driver");
  Dataset vectors(memVector->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* pieces = vectors ? vectors->CreateLayer("pieces", nullptr, wkbPolygon, nullptr) : nullptr;
  OGRFieldDefn id("basin", OFTInteger);
  if (!pieces || pieces->CreateField(&id) != OGRERR_NONE) stop("cannot make the polygon layer" + gdalReason());
  // Cells of 0 hold no label: the band is its own mask.
  if (GDALPolygonize(band, band, pieces, 0, nullptr, nullptr, nullptr) != CE_None)
    stop("cannot polygonise the labels" + gdalReason());
  std::vector<std::unique_ptr<OGRMultiPolygon>> out(count);
  pieces->ResetReading();
  for (std::unique_ptr<OGRFeature> f(pieces->GetNextFeature()); f; f.reset(pieces->GetNextFeature())) {
    const int b = f->GetFieldAsInteger(0);
    if (b < 1 || static_cast<size_t>(b) > out.size()) continue;
    auto& multi = out[static_cast<size_t>(b - 1)];
    if (!multi) multi = std::make_unique<OGRMultiPolygon>();
    multi->addGeometryDirectly(f->StealGeometry());
  }
  return out;
}


// The coordinate system of a .prj (WKT, also in its ESRI form), with its
// EPSG code where GDAL recognises one, so readers report it.
std::unique_ptr<OGRSpatialReference> crsOf(const Crs& crs) {
  auto srs = std::make_unique<OGRSpatialReference>();
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // A .prj that names a URL or another file is not followed, as names are not.
  const CSLConstList limits =
      gdalVirtualAllowed() ? nullptr : OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get();
  if (srs->SetFromUserInput(crs.text.c_str(), limits) != OGRERR_NONE)
    stop("the coordinate system file '" + crs.file + "' holds no coordinate system GDAL reads" + gdalReason());
  if (srs->AutoIdentifyEPSG() != OGRERR_NONE) {
    int matches = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* found = srs->FindMatches(nullptr, &matches, &confidence);
    if (matches > 0 && confidence[0] >= 90) {
      srs.reset(OGRSpatialReference::FromHandle(found[0])->Clone());
      srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    OSRFreeSRSArray(found);
    CPLFree(confidence);
  }
  return srs;
}

// Every coordinate as the shortest decimal that reads back as the same double.
void appendNumber(std::string& out, double v) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  out.append(text, r.ptr);
}

void appendPoints(std::string& out, const OGRSimpleCurve& curve) {
  out += '(';
  for (int i = 0; i < curve.getNumPoints(); ++i) {
    if (i) out += ',';
    appendNumber(out, curve.getX(i));
    out += ' ';
    appendNumber(out, curve.getY(i));
  }
  out += ')';
}

void appendPolygon(std::string& out, const OGRPolygon& polygon) {
  out += '(';
  for (int i = 0; i < polygon.getNumInteriorRings() + 1; ++i) {
    if (i) out += ',';
    appendPoints(out, i == 0 ? *polygon.getExteriorRing() : *polygon.getInteriorRing(i - 1));
  }
  out += ')';
}

// The geometries written as WKT whose numbers read back exactly.
std::string exactWkt(const OGRGeometry& g) {
  std::string out;
  switch (wkbFlatten(g.getGeometryType())) {
    case wkbPoint: {
      const OGRPoint& p = *g.toPoint();
      out = "POINT (";
      appendNumber(out, p.getX());
      out += ' ';
      appendNumber(out, p.getY());
      out += ')';
      break;
    }
    case wkbLineString:
      out = "LINESTRING ";
      appendPoints(out, *g.toLineString());
      break;
    case wkbMultiPolygon: {
      out = "MULTIPOLYGON (";
      const OGRMultiPolygon& m = *g.toMultiPolygon();
      for (int i = 0; i < m.getNumGeometries(); ++i) {
        if (i) out += ',';
        appendPolygon(out, *m.getGeometryRef(i));
      }
      out += ')';
      break;
    }
    default:
      stop(std::string("no exact WKT for a ") + g.getGeometryName());
  }
  return out;
}

// GDAL's WKT of g (gdal) where it reads back bit for bit, else the exact
// form: GDAL 3.6 cuts the exponent of 1e30 to E+3 and writes 1e-30 as 0.
std::string wktOf(const OGRGeometry& g, std::string& gdal) {
  OGRWktOptions options;
  options.variant = wkbVariantIso;
  OGRErr err = OGRERR_NONE;
  gdal = g.exportToWkt(options, &err);
  if (err == OGRERR_NONE) {
    OGRGeometry* back = nullptr;
    const char* text = gdal.c_str();
    if (OGRGeometryFactory::createFromWkt(text, nullptr, &back) == OGRERR_NONE && back) {
      std::unique_ptr<OGRGeometry> owned(back);
      std::vector<unsigned char> a(static_cast<size_t>(g.WkbSize())), b(static_cast<size_t>(back->WkbSize()));
      g.exportToWkb(wkbNDR, a.data(), wkbVariantIso);
      back->exportToWkb(wkbNDR, b.data(), wkbVariantIso);
      if (a == b) return gdal;
    }
  }
  return exactWkt(g);
}

// A CSV line whose WKT GDAL wrote lossily: the feature's line (1 is the
// first after the header), what GDAL wrote and what it should read.
struct WktFix {
  size_t line;
  std::string gdal;
  std::string exact;
};

// fixes, when given, receives the features whose geometry GDAL's WKT would
// not give back (CSV).
void writeLayer(GDALDataset& ds, const std::string& file, const LayerDef& def, OGRSpatialReference* srs,
                CSLConstList options, std::vector<WktFix>* fixes) {
  CPLErrorReset();
  OGRLayer* layer = ds.CreateLayer(def.name, srs, def.geometry, const_cast<char**>(options));
  if (!layer || failed())
    stop("cannot create the layer '" + std::string(def.name) + "' in '" + file + "'" + gdalReason());
  for (const FieldDef& fd : def.fields) {
    OGRFieldDefn field(fd.name, fd.type);
    field.SetSubType(fd.subtype);
    if (layer->CreateField(&field) != OGRERR_NONE || failed())
      stop("cannot create the field '" + std::string(fd.name) + "' in '" + file + "'" + gdalReason());
  }
  const bool transaction = ds.StartTransaction() == OGRERR_NONE;
  CPLErrorReset();
  std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
  for (size_t i = 0; i < def.count; ++i) {
    def.fill(i, *feature);
    feature->SetFID(OGRNullFID);
    if (const OGRGeometry* g = feature->GetGeometryRef(); g && fixes) {
      std::string gdal;
      if (std::string exact = wktOf(*g, gdal); exact != gdal) fixes->push_back({i + 1, gdal, std::move(exact)});
    }
    // Some drivers report a failed write only as an error, not by the result.
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE || failed())
      stop("cannot write feature " + std::to_string(i + 1) + " of the layer '" + def.name + "' in '" + file + "'" +
           gdalReason());
  }
  if (transaction && (ds.CommitTransaction() != OGRERR_NONE || failed()))
    stop("cannot finish the layer '" + std::string(def.name) + "' in '" + file + "'" + gdalReason());
}

// Puts the exact WKT in the lines GDAL wrote lossily; every other byte stays
// as GDAL wrote it. The driver quotes its WKT column always, and no field
// spans lines.
void fixWkt(const fs::path& csv, const std::string& shownName, const std::vector<WktFix>& fixes) {
  if (fixes.empty()) return;
  fs::path fixed = csv;
  fixed += ".wkt";
  {
    std::ifstream in(csv, std::ios::binary);
    std::ofstream out(fixed, std::ios::binary | std::ios::trunc);
    std::string line;
    size_t n = 0;
    auto next = fixes.begin();
    while (std::getline(in, line)) {
      if (next != fixes.end() && next->line == n) {
        const std::string quoted = '"' + next->gdal + '"';
        if (line.compare(0, quoted.size(), quoted) != 0)
          stop("cannot write '" + shownName + "': line " + std::to_string(n + 1) + " does not hold its WKT");
        line.replace(0, quoted.size(), '"' + next->exact + '"');
        ++next;
      }
      out << line;
      if (!in.eof()) out << '\n';
      ++n;
    }
    out.close();
    if (in.bad() || !out || next != fixes.end()) stop("cannot write '" + shownName + "'");
  }
  std::error_code ec;
  fs::rename(fixed, csv, ec);
  if (ec) stop("cannot write '" + shownName + "': " + ec.message());
}

// Side files a format may keep beside its main file: those of an earlier
// data set of the same name would be read with the new one (a stale index,
// code page or schema), so they go when it is replaced. An ending that
// starts with '-' follows the whole name (SQLite's journals), any other the
// stem.
std::vector<std::string> sideEndings(const std::string& driver) {
  if (driver == "ESRI Shapefile")
    return {".shp", ".shx",     ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx",
            ".qpj", ".shp.xml", ".fix", ".aih", ".ain", ".atx", ".ixs", ".mxs"};
  if (driver == "GML") return {".xsd", ".gfs"};
  if (driver == "CSV") return {".csvt", ".prj"};
  if (driver == "GPKG" || driver == "SQLite") return {"-journal", "-wal", "-shm"};
  return {};
}

std::string sideName(const fs::path& main, const std::string& ending) {
  return ending[0] == '-' ? main.filename().string() + ending : main.stem().string() + ending;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The run's files are written into a folder of their own beside the targets,
// each under its target's own name, so that a temporary fits wherever its
// target does and the side files GDAL adds come along. The folder goes when
// the run ends, whole or not. Names GDAL does not take for a local path
// (allowed by CT_GDAL_ALLOW_VIRTUAL) are written in place: a virtual file
// system need not rename.
class Staging {
 public:
  Staging(const std::string& tool, const fs::path& output, bool inPlace) : dir_(output.parent_path()) {
    if (inPlace) return;
    std::string pattern = ((dir_.empty() ? fs::path(".") : dir_) / ("." + tool + "-XXXXXX")).string();
    const SignalHold hold;
    if (!::mkdtemp(pattern.data())) stop("cannot write beside '" + named(output.string()) + "': " + errnoText(errno));
    folder_ = pattern;
    onSignal_.emplace_back(folder_.string());
  }
  ~Staging() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Where the file for target is written; it and the side files its format
  // adds go on an ending signal.
  fs::path written(const fs::path& target) const {
    if (folder_.empty()) return target;
    const fs::path file = folder_ / target.filename();
    onSignal_.emplace_back(file.string());
    for (const std::string& side : ogr::vectorSideFiles(file.string())) onSignal_.emplace_back(side);
    return file;
  }

  // Every file written reached the disk whole: synced and not empty.
  void sync() const {
    if (folder_.empty()) return;
    for (const std::string& name : staged()) {
      const fs::path file = folder_ / name;
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      int error = 0;
      if (fd < 0 || ::fstat(fd, &st) != 0 || ::fsync(fd) != 0) error = errno;
      if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
      if (error) stop("cannot write '" + named(target(name).string()) + "': " + errnoText(error));
      if (!S_ISREG(st.st_mode) || st.st_size == 0)
        stop("cannot write '" + named(target(name).string()) + "': it is empty");
    }
  }

  // Moves the files in over their targets as one set, and removes the side
  // files an earlier data set of each main file left (endings). Nothing is
  // moved before every name was found replaceable; a move that fails puts
  // back what the earlier ones replaced, since the old files are kept in the
  // folder until the last move succeeded.
  void commit(const std::vector<fs::path>& mains, const std::vector<std::string>& endings, const RenameFile& rename) {
    if (folder_.empty()) return;
    std::vector<std::string> fresh = staged();
    // The main files last: a reader that finds one finds its side files.
    std::stable_partition(fresh.begin(), fresh.end(), [&](const std::string& n) {
      return std::none_of(mains.begin(), mains.end(), [&](const fs::path& m) { return m.filename() == n; });
    });
    std::vector<std::string> stale;
    for (const fs::path& m : mains)
      for (const std::string& e : endings) {
        const std::string n = sideName(m, e);
        struct stat st {};
        if (std::find(fresh.begin(), fresh.end(), n) == fresh.end() &&
            std::find(stale.begin(), stale.end(), n) == stale.end() && ::lstat(target(n).c_str(), &st) == 0)
          stale.push_back(n);
      }
    const fs::path here = dir_.empty() ? fs::path(".") : dir_;
    if (::access(here.c_str(), W_OK | X_OK) != 0)
      stop("cannot write in the folder '" + here.string() + "': " + errnoText(errno));
    std::vector<std::string> present;  // targets and stale files there now
    for (const std::vector<std::string>* names : {&fresh, &stale})
      for (const std::string& n : *names) {
        struct stat st {};
        if (::lstat(target(n).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) stop("cannot replace '" + named(target(n).string()) + "': it is a folder");
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
          stop("cannot replace '" + named(target(n).string()) + "': it is not a regular file");
        present.push_back(n);
      }

    const fs::path old = folder_ / ".old";
    {
      const SignalHold hold;
      if (::mkdir(old.c_str(), 0700) != 0)
        stop("cannot write beside '" + target(fresh.back()).string() + "': " + errnoText(errno));
      onSignal_.emplace_back(old.string());
    }
    const auto move = [&](const fs::path& from, const fs::path& to) {
      return rename ? rename(from.string(), to.string()) : ::rename(from.c_str(), to.c_str());
    };
    std::vector<std::string> kept;   // old files with a copy under old/
    std::vector<std::string> moved;  // new files in place
    const auto undo = [&](const std::string& why) {
      for (const std::string& n : moved)
        if (std::find(kept.begin(), kept.end(), n) == kept.end()) ::unlink(target(n).c_str());
      for (const std::string& n : kept) move(old / n, target(n));
      stop(why);
    };
    // An old target is linked under old/ and then replaced by one rename,
    // so that it never goes missing; where links are not had, and for the
    // stale files, it is moved there.
    for (const std::string& n : present) {
      const bool isStale = std::find(stale.begin(), stale.end(), n) != stale.end();
      // A link under old/ goes on a signal: the target still holds the file.
      if (!isStale && ::link(target(n).c_str(), (old / n).c_str()) == 0) {
        onSignal_.emplace_back((old / n).string());
        kept.push_back(n);
        continue;
      }
      if (move(target(n), old / n) != 0)
        undo("cannot replace '" + named(target(n).string()) + "': " + errnoText(errno));
      kept.push_back(n);
    }
    for (const std::string& n : fresh) {
      if (move(folder_ / n, target(n)) != 0)
        undo("cannot replace '" + named(target(n).string()) + "': " + errnoText(errno));
      moved.push_back(n);
    }
  }

 private:
  fs::path target(const std::string& name) const { return dir_ / name; }

  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_))
      if (e.path().filename() != ".old") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path folder_;  // empty: written in place
  // The folder and the names in it, removed should the run be ended by a
  // signal; let go with the folder at the end.
  mutable std::vector<RemoveOnSignal> onSignal_;
};

// The points and lines written, as floats (the network's coordinate file holds floats).
void collectPoints(const OGRGeometry& g, std::vector<std::pair<float, float>>& out) {
  const auto add = [&](const OGRPoint& p) {
    out.emplace_back(static_cast<float>(p.getX()), static_cast<float>(p.getY()));
  };
  if (wkbFlatten(g.getGeometryType()) == wkbPoint) add(*g.toPoint());
  if (wkbFlatten(g.getGeometryType()) == wkbLineString)
    for (const OGRPoint& p : *g.toLineString()) add(p);
}

// The points of two geometries agree as the coordinate file's floats, in any
// order (a format may turn a ring round).
bool samePoints(const OGRGeometry* written, const OGRGeometry* read) {
  if (!written || !read) return !written && !read;
  std::vector<std::pair<float, float>> a, b;
  collectPoints(*written, a);
  collectPoints(*read, b);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// A closed data set opens again with the driver that wrote it and holds
// every feature of every layer: the one check that the bytes are whole,
// since not every driver reports a failed write or close.
void verify(GDALDriver& driver, const fs::path& written, const std::string& shownName,
            const std::vector<const LayerDef*>& defs, const OGRSpatialReference* srs) {
  const char* const drivers[] = {driver.GetDescription(), nullptr};
  CPLStringList open;
  // Reading a GML file would otherwise leave a .gfs schema beside it.
  open.SetNameValue("WRITE_GFS", "NO");
  CPLErrorReset();
  Dataset ds(GDALDataset::FromHandle(GDALOpenEx(written.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers,
                                                EQUAL(drivers[0], "GML") ? open.List() : nullptr, nullptr)));
  if (!ds) stop("cannot write '" + shownName + "': it does not open again" + gdalReason());
  for (const LayerDef* def : defs) {
    OGRLayer* layer = defs.size() == 1 && ds->GetLayerCount() == 1 ? ds->GetLayer(0) : ds->GetLayerByName(def->name);
    if (!layer) stop("cannot write '" + shownName + "': its layer '" + def->name + "' does not read back");
    size_t n = 0;
    CPLErrorReset();
    layer->ResetReading();
    std::unique_ptr<OGRFeature> expected(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    // KML holds longitudes and latitudes: GDAL projects into them what has a
    // coordinate system, and takes the rest for degrees already.
    const OGRSpatialReference* kept = layer->GetSpatialRef();
    const bool projected = srs && kept && !kept->IsSame(srs);
    for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature()), ++n) {
      if (!def->refillable || projected || n >= def->count) continue;
      def->fill(n, *expected);
      if (!samePoints(expected->GetGeometryRef(), f->GetGeometryRef()))
        stop("cannot write '" + shownName + "': " + driver.GetDescription() +
             " does not keep the coordinates of feature " + std::to_string(n + 1) + " of the layer '" + def->name +
             "'");
    }
    if (n != def->count || failed())
      stop("cannot write '" + shownName + "': its layer '" + def->name + "' reads back " + std::to_string(n) + " of " +
           std::to_string(def->count) + " features" + gdalReason());
  }
}

}  // namespace

bool holdsAllLayers(const std::string& tool, const std::string& output) {
  GDALAllRegister();
  const QuietErrors quiet;
  return asTool(tool, [&] { return driverFor(output)->GetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS) != nullptr; });
}

std::vector<std::unique_ptr<OGRMultiPolygon>> polygonsOf(const std::string& tool, const Grid<int32_t>& labels,
                                                        size_t count) {
  GDALAllRegister();
  const QuietErrors quiet;
  return asTool(tool, [&] { return polygonize(labels, count); });
}


namespace {

std::vector<WrittenLayer> writeSets(const std::string& tool, const std::vector<LayerDef>& defs,
                                    const std::string& output, const Crs& crs, const RenameFile& rename) {
  // Names GDAL would read as a driver, a URL or a virtual file are refused
  // before anything is made, as for rasters.
  const bool inPlace = !gdalPlainPath(output.c_str());
  if (inPlace && !gdalVirtualAllowed())
    stop("the output '" + named(output) + "' is a driver-prefixed or virtual-file name" + gdalAllowHint("it"));
  GDALDriver* driver = driverFor(output);
  const std::string driverName = driver->GetDescription();
  const bool oneFile = driver->GetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS) != nullptr;
  std::unique_ptr<OGRSpatialReference> srs;
  if (!crs.text.empty()) {
    srs = crsOf(crs);
  } else if (driverName == "GPKG") {
    // Map units of no known projection: the GeoPackage's undefined Cartesian
    // system, not its undefined geographic one.
    srs = std::make_unique<OGRSpatialReference>();
    srs->SetLocalCS("Undefined cartesian SRS");
  }
  CPLStringList options;
  std::optional<CPLConfigOptionSetter> journal;
  if (driverName == "CSV") {
    options.SetNameValue("GEOMETRY", "AS_WKT");
    // Lower case, like every other column; GDAL's reader finds it in any case.
    options.SetNameValue("GEOMETRY_NAME", "wkt");
    options.SetNameValue("CREATE_CSVT", "YES");
    options.SetNameValue("STRING_QUOTING", "IF_NEEDED");
  } else if (driverName == "GeoJSON") {
    // Coordinates to 17 significant figures, not 15 decimals (which write
    // 1e-30 as 0.0); the same text for the coordinates of ordinary sizes.
    options.SetNameValue("SIGNIFICANT_FIGURES", "17");
  } else if (driverName == "GPKG" || driverName == "SQLite") {
    // A file written aside and read back needs no journal on disk, whose
    // name (<name>-journal) would not fit beside a name of 248 bytes or more.
    journal.emplace("OGR_SQLITE_JOURNAL", "MEMORY", true);
  } else if (driverName == "FlatGeobuf") {
    // Its spatial index sorts the features along a curve; without it they
    // keep the order of the tables.
    options.SetNameValue("SPATIAL_INDEX", "NO");
  }

  const bool csv = driverName == "CSV";
  const fs::path out(output);
  Staging staging(tool, out, inPlace);
  std::vector<fs::path> mains;
  std::vector<WrittenLayer> written;
  // One data set: created, filled, closed, and read back.
  const auto writeSet = [&](const fs::path& target, const std::vector<const LayerDef*>& held) {
    const std::string name = target.string();
    const fs::path file = staging.written(target);
    CPLErrorReset();
    Dataset ds(driver->Create(file.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds || failed()) stop("cannot create '" + name + "'" + gdalReason());
    std::vector<WktFix> fixes;
    for (const LayerDef* d : held) {
      writeLayer(*ds, name, *d, srs.get(), options.List(), csv ? &fixes : nullptr);
      written.push_back({d->name, name, d->count});
    }
    // Closing writes what is still buffered; a failure there is a failed write.
    CPLErrorReset();
    ds.reset();
    if (failed()) stop("cannot finish writing '" + name + "'" + gdalReason());
    fixWkt(file, name, fixes);
    verify(*driver, file, name, held, srs.get());
    mains.push_back(target);
  };
  if (oneFile || defs.size() == 1) {
    std::vector<const LayerDef*> all;
    for (const LayerDef& d : defs) all.push_back(&d);
    writeSet(out, all);
  } else {
    for (const LayerDef& d : defs) {
      fs::path target = out;
      target.replace_filename(out.stem().string() + "_" + d.name + out.extension().string());
      writeSet(target, {&d});
    }
  }
  staging.sync();
  staging.commit(mains, sideEndings(driverName), rename);
  return written;
}

}  // namespace

std::vector<WrittenLayer> writeDataSets(const std::string& tool, const std::vector<LayerDef>& defs,
                                        const std::string& output, const Crs& crs, const RenameFile& rename) {
  GDALAllRegister();
  const QuietErrors quiet;
  return asTool(tool, [&] { return writeSets(tool, defs, output, crs, rename); });
}

}  // namespace ct::ogr
