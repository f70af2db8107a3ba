// The layers through GDAL/OGR: the driver chosen by the output's extension,
// every file written under a temporary name beside its target and renamed
// over it once all of them are complete.
#include <cpl_error.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "common/fatal.h"
#include "tools/netexport/netexport.h"
#include "tools/ogr/ogr_support.h"

namespace ct::netexport {
namespace fs = std::filesystem;
namespace {

using ogr::Dataset;
using ogr::gdalReason;

[[noreturn]] void stop(const std::string& line) { throw Fatal("netexport: " + line); }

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
};

// The coordinate file's floats as doubles, exactly.
std::unique_ptr<OGRLineString> lineOf(const std::vector<Vertex>& vertices, const Shape& shape) {
  auto line = std::make_unique<OGRLineString>();
  const int n = static_cast<int>(shape.count);
  // A line of one vertex is no valid line string: the vertex repeated keeps
  // it as a zero-length line, as import71 does.
  line->setNumPoints(n == 1 ? 2 : n, FALSE);
  for (int i = 0; i < n; ++i) {
    const Vertex& v = vertices[shape.first + static_cast<size_t>(i)];
    line->setPoint(i, static_cast<double>(v.x), static_cast<double>(v.y));
  }
  if (n == 1) line->setPoint(1, line->getX(0), line->getY(0));
  return line;
}

std::vector<LayerDef> layerDefs(const Layers& L) {
  std::vector<LayerDef> defs;
  defs.push_back({"links",
                  wkbLineString,
                  {{"link_id", OFTInteger},
                   {"top_link", OFTInteger},
                   {"downstream_link", OFTInteger},
                   {"upstream_link1", OFTInteger},
                   {"upstream_link2", OFTInteger},
                   {"strahler", OFTInteger},
                   {"magnitude", OFTInteger},
                   {"generation", OFTInteger},
                   {"length_m", OFTReal},
                   {"straight_length_m", OFTReal},
                   {"drop_m", OFTReal},
                   {"elevation_m", OFTReal},
                   {"area_m2", OFTReal},
                   {"slope", OFTReal}},
                  L.links.size(),
                  [&L](size_t i, OGRFeature& f) {
                    const LinkRow& r = L.links[i];
                    int n = 0;
                    for (int32_t v : {r.linkId, r.topLink, r.downstreamLink, r.upstreamLink1, r.upstreamLink2,
                                      r.strahler, r.magnitude, r.generation})
                      f.SetField(n++, v);
                    for (float v : {r.length, r.straightLength, r.drop, r.elevation, r.area, r.slope})
                      f.SetField(n++, static_cast<double>(v));
                    f.SetGeometryDirectly(lineOf(L.linkVertices, r.shape).release());
                  }});
  defs.push_back({"streams",
                  wkbLineString,
                  {{"stream_id", OFTInteger},
                   {"strahler", OFTInteger},
                   {"downstream_stream", OFTInteger},
                   {"link_count", OFTInteger},
                   {"length_m", OFTReal},
                   {"straight_length_m", OFTReal},
                   {"drop_m", OFTReal},
                   {"area_m2", OFTReal},
                   {"slope", OFTReal}},
                  L.streams.size(),
                  [&L](size_t i, OGRFeature& f) {
                    const StreamRow& r = L.streams[i];
                    int n = 0;
                    for (int32_t v : {r.streamId, r.strahler, r.downstreamStream, r.linkCount}) f.SetField(n++, v);
                    for (float v : {r.length, r.straightLength, r.drop, r.area, r.slope})
                      f.SetField(n++, static_cast<double>(v));
                    f.SetGeometryDirectly(lineOf(L.streamVertices, r.shape).release());
                  }});
  defs.push_back({"nodes",
                  wkbPoint,
                  {{"kind", OFTString}, {"link_id", OFTInteger}},
                  L.nodes.size(),
                  [&L](size_t i, OGRFeature& f) {
                    const NodeRow& r = L.nodes[i];
                    f.SetField(0, kindName(r.kind));
                    f.SetField(1, r.linkId);
                    f.SetGeometryDirectly(new OGRPoint(static_cast<double>(r.at.x), static_cast<double>(r.at.y)));
                  }});
  return defs;
}

// The cells of each subbasin as polygons (GDAL's polygonize, cell edges as
// the edges); the pieces of one subbasin, which touch at most at a corner,
// gathered into one multipolygon. Index b - 1 for subbasin b.
std::vector<std::unique_ptr<OGRMultiPolygon>> polygonsOf(const Basins& basins) {
  const GridGeometry& g = basins.grid.geometry;
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (!mem) stop("GDAL has no in-memory driver");
  Dataset raster(mem->Create("", g.ncols, g.nrows, 1, GDT_Int32, nullptr));
  if (!raster) stop("cannot make the subbasin raster" + gdalReason());
  double transform[6] = {g.bndbox[0], g.cellsize, 0, g.bndbox[3], 0, -g.cellsize};
  raster->SetGeoTransform(transform);
  GDALRasterBand* band = raster->GetRasterBand(1);
  // The grid is column-major: a pixel step is a column, a line step a row.
  const auto cell = static_cast<GSpacing>(sizeof(int32_t));
  if (band->RasterIO(GF_Write, 0, 0, g.ncols, g.nrows, const_cast<int32_t*>(basins.grid.data()), g.ncols, g.nrows,
                     GDT_Int32, cell * g.nrows, cell, nullptr) != CE_None)
    stop("cannot fill the subbasin raster" + gdalReason());
  GDALDriver* memVector = GetGDALDriverManager()->GetDriverByName("Memory");
  if (!memVector) stop("GDAL has no in-memory vector driver");
  Dataset vectors(memVector->Create("", 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* pieces = vectors ? vectors->CreateLayer("pieces", nullptr, wkbPolygon, nullptr) : nullptr;
  OGRFieldDefn id("basin", OFTInteger);
  if (!pieces || pieces->CreateField(&id) != OGRERR_NONE) stop("cannot make the polygon layer" + gdalReason());
  // Cells of 0 belong to no subbasin: the band is its own mask.
  if (GDALPolygonize(band, band, pieces, 0, nullptr, nullptr, nullptr) != CE_None)
    stop("cannot polygonise the subbasins" + gdalReason());
  std::vector<std::unique_ptr<OGRMultiPolygon>> out(basins.rows.size());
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

LayerDef subbasinDef(const Basins& B, std::vector<std::unique_ptr<OGRMultiPolygon>>& polygons) {
  LayerDef def{"subbasins",
               wkbMultiPolygon,
               {{"basin_id", OFTInteger},
                {"reach_id", OFTInteger64},
                {"strahler", OFTInteger},
                {"outlet_link", OFTInteger},
                {"outlet_x", OFTReal},
                {"outlet_y", OFTReal},
                {"downstream_basin", OFTInteger},
                {"cells", OFTInteger64},
                {"area_km2", OFTReal},
                {"complete", OFTInteger, OFSTBoolean}},
               B.rows.size(),
               [&B, &polygons](size_t i, OGRFeature& f) {
                 const BasinRow& r = B.rows[i];
                 f.SetField(0, r.basinId);
                 f.SetField(1, static_cast<GIntBig>(r.reachId));
                 f.SetField(2, r.strahler);
                 f.SetField(3, r.outletLink);
                 int n = 4;
                 for (double v : {r.outletX, r.outletY}) {
                   if (std::isnan(v))
                     f.SetFieldNull(n++);
                   else
                     f.SetField(n++, v);
                 }
                 f.SetField(n++, r.downstreamBasin);
                 f.SetField(n++, static_cast<GIntBig>(r.cells));
                 f.SetField(n++, r.areaKm2);
                 f.SetField(n++, r.complete ? 1 : 0);
                 if (B.withElevation) {
                   if (std::isnan(r.meanElevation))
                     f.SetFieldNull(n);
                   else
                     f.SetField(n, r.meanElevation);
                 }
                 // A subbasin that paints no cell keeps its row without a shape.
                 f.SetGeometryDirectly(polygons[i] ? polygons[i].release() : nullptr);
               }};
  if (B.withElevation) def.fields.push_back({"mean_elevation_m", OFTReal});
  return def;
}

// The coordinate system of a .prj (WKT, also in its ESRI form), with its
// EPSG code where GDAL recognises one, so readers report it.
std::unique_ptr<OGRSpatialReference> crsOf(const Crs& crs) {
  auto srs = std::make_unique<OGRSpatialReference>();
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (srs->SetFromUserInput(crs.text.c_str()) != OGRERR_NONE)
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

void writeLayer(GDALDataset& ds, const std::string& file, const LayerDef& def, OGRSpatialReference* srs,
                CSLConstList options) {
  CPLErrorReset();
  OGRLayer* layer = ds.CreateLayer(def.name, srs, def.geometry, const_cast<char**>(options));
  if (!layer) stop("cannot create the layer '" + std::string(def.name) + "' in '" + file + "'" + gdalReason());
  for (const FieldDef& fd : def.fields) {
    OGRFieldDefn field(fd.name, fd.type);
    field.SetSubType(fd.subtype);
    if (layer->CreateField(&field) != OGRERR_NONE)
      stop("cannot create the field '" + std::string(fd.name) + "' in '" + file + "'" + gdalReason());
  }
  const bool transaction = ds.StartTransaction() == OGRERR_NONE;
  std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
  for (size_t i = 0; i < def.count; ++i) {
    def.fill(i, *feature);
    feature->SetFID(OGRNullFID);
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
      stop("cannot write feature " + std::to_string(i + 1) + " of the layer '" + def.name + "' in '" + file + "'" +
           gdalReason());
  }
  if (transaction && ds.CommitTransaction() != OGRERR_NONE)
    stop("cannot finish the layer '" + std::string(def.name) + "' in '" + file + "'" + gdalReason());
}

// A file being written: its temporary name beside the target, and the name
// it takes at the end.
struct PendingFile {
  fs::path target;
  fs::path temporary;
  // Side files (a Shapefile's .shx, .dbf, ...) share the stem of the file.
  std::vector<std::pair<fs::path, fs::path>> pieces() const {
    std::vector<std::pair<fs::path, fs::path>> out;
    const std::string tempStem = temporary.stem().string() + ".";
    const fs::path dir = temporary.parent_path().empty() ? fs::path(".") : temporary.parent_path();
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(tempStem, 0) != 0) continue;
      fs::path to = target;
      to.replace_filename(target.stem().string() + name.substr(tempStem.size() - 1));
      out.emplace_back(e.path(), to);
    }
    return out;
  }
};

// A stopped run leaves the targets as they were and no temporary behind.
struct RemoveUnfinished {
  const std::vector<PendingFile>& files;
  bool done = false;
  ~RemoveUnfinished() {
    if (done) return;
    std::error_code ec;
    for (const PendingFile& f : files)
      for (const auto& piece : f.pieces()) fs::remove_all(piece.first, ec);
  }
};

}  // namespace

std::vector<WrittenLayer> writeLayers(const Layers& layers, const Basins* basins, const std::string& output,
                                      const Crs& crs) {
  GDALAllRegister();
  const ogr::QuietErrors quiet;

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
  if (driverName == "CSV") {
    options.SetNameValue("GEOMETRY", "AS_WKT");
    options.SetNameValue("CREATE_CSVT", "YES");
    options.SetNameValue("STRING_QUOTING", "IF_NEEDED");
  } else if (driverName == "FlatGeobuf") {
    // Its spatial index sorts the features along a curve; without it they
    // keep the order of the tables.
    options.SetNameValue("SPATIAL_INDEX", "NO");
  }

  const fs::path out(output);
  const std::string tag = ".netexport-" + std::to_string(::getpid()) + "-";
  const auto pendingFor = [&](const fs::path& target) {
    fs::path temporary = target;
    temporary.replace_filename(tag + target.filename().string());
    return PendingFile{target, temporary};
  };
  std::vector<LayerDef> defs = layerDefs(layers);
  std::vector<std::unique_ptr<OGRMultiPolygon>> polygons;
  if (basins) {
    polygons = polygonsOf(*basins);
    defs.push_back(subbasinDef(*basins, polygons));
  }
  std::vector<PendingFile> files;
  RemoveUnfinished cleanup{files};
  std::vector<WrittenLayer> written;
  const auto create = [&](const PendingFile& f) {
    CPLErrorReset();
    Dataset ds(driver->Create(f.temporary.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) stop("cannot create '" + f.target.string() + "'" + gdalReason());
    return ds;
  };
  const auto finish = [&](Dataset ds, const PendingFile& f) {
    // Closing writes what is still buffered; a failure there is a failed write.
    CPLErrorReset();
    ds.reset();
    if (CPLGetLastErrorType() >= CE_Failure) stop("cannot finish writing '" + f.target.string() + "'" + gdalReason());
  };
  if (oneFile) {
    files.push_back(pendingFor(out));
    Dataset ds = create(files.back());
    for (const LayerDef& d : defs) {
      writeLayer(*ds, output, d, srs.get(), options.List());
      written.push_back({d.name, output, d.count});
    }
    finish(std::move(ds), files.back());
  } else {
    for (const LayerDef& d : defs) {
      fs::path target = out;
      target.replace_filename(out.stem().string() + "_" + d.name + out.extension().string());
      files.push_back(pendingFor(target));
      Dataset ds = create(files.back());
      writeLayer(*ds, target.string(), d, srs.get(), options.List());
      finish(std::move(ds), files.back());
      written.push_back({d.name, target.string(), d.count});
    }
  }
  for (const PendingFile& f : files) {
    for (const auto& [from, to] : f.pieces()) {
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) stop("cannot replace '" + to.string() + "': " + ec.message());
    }
  }
  cleanup.done = true;
  return written;
}

}  // namespace ct::netexport
