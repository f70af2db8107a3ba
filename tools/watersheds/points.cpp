// The points from any OGR point layer, reprojected onto the grid's
// coordinate system where both name one.
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "common/fatal.h"
#include "common/parse.h"
#include "platform/gdal_names.h"
#include "tools/ogr/ogr_support.h"
#include "tools/watersheds/points.h"

namespace ct::watersheds {
namespace {

// Turns the first layer of a vector data set into points and stops at the first feature it cannot
// use. readPoints passes a .csv on to readCsvPoints; for other formats it opens the data through
// GDAL, settles one optional transform for the whole layer, then checks, transforms and numbers
// the features in turn. Ids are judged together by checkIds after the loop, since a duplicate
// shows only against the others.
[[noreturn]] void refuse(const std::string& line) { throw Fatal("watersheds: " + line); }

// The transformation is given back through DestroyCT, the release GDAL pairs with its creation
// call, instead of a plain delete.
struct TransformFree {
  void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};

bool endsWithCsv(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // tolower is undefined for negative values, which bytes above 127 can be as plain char, hence
  // the unsigned cast.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".csv";
}

// The id field's value as a whole number.
bool idOf(OGRFeature& f, int field, int64_t& id) {
  // A missing id fails like a malformed one; the running number does not step in for it.
  if (!f.IsFieldSetAndNotNull(field)) return false;
  const OGRFieldType type = f.GetFieldDefnRef(field)->GetType();
  if (type == OFTInteger || type == OFTInteger64) {
    id = f.GetFieldAsInteger64(field);
    return true;
  }
  if (type == OFTReal) {
    const double v = f.GetFieldAsDouble(field);
    // Below 9e15 a double still holds whole numbers exactly and fits an int64, so the cast loses
    // nothing. 12.0 passes; 12.5, NaN and infinity do not.
    if (!(std::floor(v) == v && std::fabs(v) < 9e15)) return false;
    id = static_cast<int64_t>(v);
    return true;
  }
  const std::string text = f.GetFieldAsString(field);
  const auto r = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be used up: '17' gives 17, while '17a' stops early and is turned down.
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

std::vector<Point> readPoints(const std::string& path, const std::string& gridCrs, std::string* reprojected) {
  // A CSV is taken to be in the grid's coordinates already, so gridCrs goes unused and
  // *reprojected stays as the caller left it.
  if (endsWithCsv(path)) return readCsvPoints(path);
  GDALAllRegister();
  const ogr::QuietErrors quiet;
  if (!gdalPlainPath(path.c_str()) && !gdalVirtualAllowed())
    refuse("the points '" + shown(path) + "' are named by a driver-prefixed or virtual-file name" +
           gdalAllowHint("it"));
  CPLErrorReset();
  ogr::Dataset ds(GDALDataset::FromHandle(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
  if (!ds) refuse("cannot read the points '" + shown(path) + "' as a vector layer" + ogr::gdalReason());
  if (ds->GetLayerCount() < 1) refuse("the points '" + shown(path) + "' hold no layer");
  OGRLayer* layer = ds->GetLayer(0);
  const std::string layerName = layer->GetName();
  const OGRwkbGeometryType type = wkbFlatten(layer->GetGeomType());
  // A layer of unknown type passes here and is held to points feature by feature below. wkbFlatten
  // drops Z and M, so 3D points count too.
  if (type != wkbPoint && type != wkbUnknown)
    refuse("the layer '" + shown(layerName) + "' of '" + shown(path) + "' holds " +
           OGRGeometryTypeToName(layer->GetGeomType()) + " features, not points");

  // Stays null when either side names no system or both are the same; the coordinates are then
  // used as read.
  std::unique_ptr<OGRCoordinateTransformation, TransformFree> transform;
  if (const OGRSpatialReference* from = layer->GetSpatialRef(); from && !gridCrs.empty()) {
    OGRSpatialReference source(*from), target;
    // Without this, systems defined with latitude first, such as EPSG:4326, would have x and y
    // swapped.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (target.SetFromUserInput(gridCrs.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
        OGRERR_NONE)
      refuse("the coordinate system of the grid is not one GDAL reads, so the points '" + shown(path) +
             "' cannot be reprojected onto it" + ogr::gdalReason());
    if (!source.IsSame(&target)) {
      transform.reset(OGRCreateCoordinateTransformation(&source, &target));
      if (!transform)
        refuse("cannot reproject the points '" + shown(path) + "' onto the grid's coordinate system" +
               ogr::gdalReason());
      if (reprojected) *reprojected = source.GetName() ? source.GetName() : "the layer's coordinate system";
    }
  }

  const int idField = layer->GetLayerDefn()->GetFieldIndex("id");
  std::vector<Point> points;
  std::vector<size_t> places;
  layer->ResetReading();
  // GetNextFeature returns null at the end and on a read error alike. Clearing the error state
  // here lets the test after the loop tell a half-read layer from a complete one.
  CPLErrorReset();
  for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
    const size_t n = points.size() + 1;
    const std::string where = "feature " + std::to_string(n) + " of '" + shown(path) + "'";
    const OGRGeometry* g = f->GetGeometryRef();
    if (!g || g->IsEmpty()) refuse(where + " has no point");
    if (wkbFlatten(g->getGeometryType()) != wkbPoint)
      refuse(where + " is a " + g->getGeometryName() + ", not a point");
    const OGRPoint& p = *g->toPoint();
    Point pt{p.getX(), p.getY(), static_cast<int64_t>(n)};
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) refuse(where + ": its coordinates are not finite numbers");
    // Finite input can still come out infinite where a projection is undefined, so the result is
    // tested along with the return value.
    if (transform && (!transform->Transform(1, &pt.x, &pt.y) || !std::isfinite(pt.x) || !std::isfinite(pt.y)))
      refuse(where + ": cannot reproject it onto the grid's coordinate system" + ogr::gdalReason());
    if (idField >= 0 && !idOf(*f, idField, pt.id))
      refuse(where + ": its id '" + shown(f->GetFieldAsString(idField)) + "' is not a whole number");
    points.push_back(pt);
    places.push_back(n);
  }
  if (CPLGetLastErrorType() >= CE_Failure) refuse("cannot read the points '" + shown(path) + "'" + ogr::gdalReason());
  checkIds(points, places, path, "feature");
  return points;
}

}  // namespace ct::watersheds
