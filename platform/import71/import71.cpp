#include "platform/import71/import71.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cpl_error.h>
#include <filesystem>
#include <memory>
#include <ostream>

namespace ct {
namespace {

struct DatasetCloser {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// GDAL's own message, folded into our one line.
std::string gdalReason() {
  const char* msg = CPLGetLastErrorMsg();
  return msg && *msg ? std::string(": ") + msg : std::string();
}

int fail(std::ostream& out, const std::string& line) {
  out << "import71: " << line << std::endl;
  return 1;
}

// Copies every arc of src into a new layer of dst; false with CPLError set.
bool copyArcs(OGRLayer& src, GDALDataset& dst, const std::string& layerName, std::string& error) {
  // Coordinates are map units of no known projection: the GeoPackage's
  // undefined Cartesian system, not its undefined geographic one.
  OGRSpatialReference cartesian;
  cartesian.SetLocalCS("Undefined cartesian SRS");
  OGRLayer* layer = dst.CreateLayer(layerName.c_str(), &cartesian, wkbLineString, nullptr);
  if (!layer) {
    error = "cannot create layer '" + layerName + "'" + gdalReason();
    return false;
  }
  OGRFeatureDefn* srcDefn = src.GetLayerDefn();
  for (int i = 0; i < srcDefn->GetFieldCount(); ++i) {
    OGRFieldDefn field(srcDefn->GetFieldDefn(i));
    if (layer->CreateField(&field) != OGRERR_NONE) {
      error = std::string("cannot create field '") + field.GetNameRef() + "'" + gdalReason();
      return false;
    }
  }
  if (dst.StartTransaction() != OGRERR_NONE) {
    error = "cannot start writing" + gdalReason();
    return false;
  }
  src.ResetReading();
  for (std::unique_ptr<OGRFeature> in(src.GetNextFeature()); in; in.reset(src.GetNextFeature())) {
    std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    feature->SetFrom(in.get(), TRUE);
    feature->SetFID(in->GetFID());
    // A line of one vertex is no valid line string; the vertex repeated
    // keeps the arc as a zero-length line that GIS tools accept.
    if (auto* geometry = feature->GetGeometryRef();
        geometry && wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
      auto* line = geometry->toLineString();
      if (line->getNumPoints() == 1) line->addPoint(line->getX(0), line->getY(0));
    }
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
      error = "cannot write arc " + std::to_string(in->GetFID()) + gdalReason();
      return false;
    }
  }
  if (dst.CommitTransaction() != OGRERR_NONE) {
    error = "cannot finish writing" + gdalReason();
    return false;
  }
  return true;
}

}  // namespace

int importCoverage(const std::string& exportFile, const std::string& coverName, std::ostream& out) {
  GDALAllRegister();
  // Messages are reported once, in our own line.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  struct PopHandler {
    ~PopHandler() { CPLPopErrorHandler(); }
  } pop;

  const std::string layerName = std::filesystem::path(coverName).filename().string();
  if (layerName.empty() || layerName == "." || layerName == "..")
    return fail(out, "cover name '" + coverName + "' names no layer");
  const std::string gpkg = coverName + ".gpkg";

  std::error_code ec;
  if (!std::filesystem::is_regular_file(exportFile, ec))
    return fail(out, "cannot read export file '" + exportFile + "': no such file");
  const char* const readers[] = {"AVCE00", nullptr};
  CPLErrorReset();
  Dataset src(static_cast<GDALDataset*>(
      GDALOpenEx(exportFile.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, readers, nullptr, nullptr)));
  if (!src) return fail(out, "cannot read export file '" + exportFile + "'" + gdalReason());
  OGRLayer* arcs = src->GetLayerByName("ARC");
  if (!arcs) return fail(out, "export file '" + exportFile + "' holds no ARC section");

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (!driver) return fail(out, "GDAL has no GeoPackage driver");
  if (std::filesystem::exists(gpkg, ec)) {
    std::filesystem::remove(gpkg, ec);
    if (ec) return fail(out, "cannot replace GeoPackage '" + gpkg + "': " + ec.message());
  }
  CPLErrorReset();
  Dataset dst(driver->Create(gpkg.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!dst) return fail(out, "cannot create GeoPackage '" + gpkg + "'" + gdalReason());
  std::string error;
  bool ok = copyArcs(*arcs, *dst, layerName, error);
  // Closing writes what is still buffered; a failure there is a failed write.
  CPLErrorReset();
  dst.reset();
  if (CPLGetLastErrorType() >= CE_Failure && ok) {
    ok = false;
    error = "cannot finish writing" + gdalReason();
  }
  if (!ok) {
    std::filesystem::remove(gpkg, ec);
    return fail(out, "GeoPackage '" + gpkg + "': " + error);
  }
  return 0;
}

}  // namespace ct
