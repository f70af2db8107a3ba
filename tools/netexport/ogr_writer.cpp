// netexport's layers as the shared vector writer takes them: the fields and
// a filler per layer, the subbasins' polygons from their grid.
#include <ogrsf_frmts.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tools/netexport/netexport.h"
#include "tools/ogr/ogr_writer.h"

namespace ct::netexport {
namespace {

using ogr::FieldDef;
using ogr::LayerDef;

// The coordinate file's floats as doubles, exactly.
std::unique_ptr<OGRLineString> lineOf(const std::vector<Vertex>& vertices, const Shape& shape) {
  // The shape is a window into the layer's shared vertex list: first 7 and count 3 give points 0,
  // 1 and 2 from vertices 7, 8 and 9. The window must lie inside the list, as no index is checked
  // here.
  auto line = std::make_unique<OGRLineString>();
  const int n = static_cast<int>(shape.count);
  // A line of one vertex is no valid line string: the vertex repeated keeps
  // it as a zero-length line, as import71 does.
  line->setNumPoints(n == 1 ? 2 : n, FALSE);
  // The FALSE above leaves the new points uninitialised, so the loop and the line after it must
  // between them set every point that was asked for. A count of 0 skips both and gives an empty
  // line.
  for (int i = 0; i < n; ++i) {
    const Vertex& v = vertices[shape.first + static_cast<size_t>(i)];
    line->setPoint(i, static_cast<double>(v.x), static_cast<double>(v.y));
  }
  // With one vertex the loop has set point 0 only; point 1 still has to be filled.
  if (n == 1) line->setPoint(1, line->getX(0), line->getY(0));
  return line;
}

// The fillers hold the layers by reference and run only when the data sets are written, so the
// layers must outlive the returned definitions. Each filler sets fields by position, so the order
// of a field list and the order of its filler's values have to change together.
std::vector<LayerDef> layerDefs(const Layers& L) {
  std::vector<LayerDef> defs;
  // Nineteen fields in three runs by type: whole numbers at 0 to 8, single-precision values at 9
  // to 14, and at 15 to 18 the four that may be null.
  defs.push_back({"links",
                  wkbLineString,
                  {{"link_id", OFTInteger},
                   {"top_link", OFTInteger},
                   {"downstream_link_id", OFTInteger},
                   {"upstream_link_id_1", OFTInteger},
                   {"upstream_link_id_2", OFTInteger},
                   {"stream_id", OFTInteger},
                   {"strahler", OFTInteger},
                   {"magnitude", OFTInteger},
                   {"generation", OFTInteger},
                   {"length_m", OFTReal},
                   {"straight_length_m", OFTReal},
                   {"drop_m", OFTReal},
                   {"elevation_m", OFTReal},
                   {"area_m2", OFTReal},
                   {"slope_m_per_m", OFTReal},
                   {"ksn", OFTReal},
                   {"ksn_r2", OFTReal},
                   {"chi_top_m", OFTReal},
                   {"chi_bottom_m", OFTReal}},
                  L.links.size(),
                  [&L](size_t i, OGRFeature& f) {
                    const LinkRow& r = L.links[i];
                    // The running field index goes on through all three loops, so a value added to
                    // one of them shifts every field after it.
                    int n = 0;
                    for (int32_t v : {r.linkId, r.topLink, r.downstreamLink, r.upstreamLink1, r.upstreamLink2,
                                      r.streamId, r.strahler, r.magnitude, r.generation})
                      f.SetField(n++, v);
                    for (float v : {r.length, r.straightLength, r.drop, r.elevation, r.area, r.slope})
                      f.SetField(n++, static_cast<double>(v));
                    // A value that cannot be formed is null, as netstats leaves it empty.
                    for (double v : {r.ksn, r.ksnR2, r.chiTop, r.chiBottom}) {
                      // The test is for finite, not just for NaN, so an infinity becomes null as
                      // well. Both branches advance the index: with ksn missing, field 15 is null
                      // and ksn_r2 still lands in field 16.
                      if (std::isfinite(v))
                        f.SetField(n++, v);
                      else
                        f.SetFieldNull(n++);
                    }
                    // The feature takes ownership of the geometry, hence the release; keeping the
                    // unique_ptr would free the line twice.
                    f.SetGeometryDirectly(lineOf(L.linkVertices, r.shape).release());
                  }});
  // Nine fields, whole numbers at 0 to 3 and single-precision values at 4 to 8, filled by a
  // running index as for the links.
  defs.push_back({"streams",
                  wkbLineString,
                  {{"stream_id", OFTInteger},
                   {"strahler", OFTInteger},
                   {"downstream_stream_id", OFTInteger},
                   {"link_count", OFTInteger},
                   {"length_m", OFTReal},
                   {"straight_length_m", OFTReal},
                   {"drop_m", OFTReal},
                   {"area_m2", OFTReal},
                   {"slope_m_per_m", OFTReal}},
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
                  {{"node_id", OFTInteger}, {"kind", OFTString}, {"link_id", OFTInteger}},
                  L.nodes.size(),
                  [&L](size_t i, OGRFeature& f) {
                    const NodeRow& r = L.nodes[i];
                    f.SetField(0, r.nodeId);
                    // The kind is stored as its text, so the words kindName returns are part of
                    // the output format.
                    f.SetField(1, kindName(r.kind));
                    f.SetField(2, r.linkId);
                    // The feature owns the point from here on and frees it.
                    f.SetGeometryDirectly(new OGRPoint(static_cast<double>(r.at.x), static_cast<double>(r.at.y)));
                  }});
  return defs;
}

// The definition keeps references to both arguments, so they must live until the layers are
// written. The filler takes polygon i for row i and moves it out of the vector, which is why the
// vector is not const.
LayerDef subbasinDef(const Basins& B, std::vector<std::unique_ptr<OGRMultiPolygon>>& polygons) {
  LayerDef def{"subbasins",
               wkbMultiPolygon,
               {{"basin_id", OFTInteger},
                {"reach_id", OFTInteger64},
                {"strahler", OFTInteger},
                {"outlet_link_id", OFTInteger},
                {"outlet_x", OFTReal},
                {"outlet_y", OFTReal},
                {"downstream_basin_id", OFTInteger},
                {"cell_count", OFTInteger64},
                {"area_km2", OFTReal},
                {"complete", OFTInteger, OFSTBoolean}},
               B.rows.size(),
               [&B, &polygons](size_t i, OGRFeature& f) {
                 const BasinRow& r = B.rows[i];
                 f.SetField(0, r.basinId);
                 // The cast picks the 64-bit overload: where int64_t is long, the bare value would
                 // match the int, GIntBig and double overloads equally well and not compile.
                 f.SetField(1, static_cast<GIntBig>(r.reachId));
                 f.SetField(2, r.strahler);
                 f.SetField(3, r.outletLink);
                 int n = 4;
                 // A subbasin without a start point has NaN here; it becomes null in fields 4 and
                 // 5, and the index moves on either way.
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
                 // By now the index is 10, one past the fixed fields. That field exists only when
                 // withElevation is set, the same condition under which it is added to the list
                 // below.
                 if (B.withElevation) {
                   if (std::isnan(r.meanElevation))
                     f.SetFieldNull(n);
                   else
                     f.SetField(n, r.meanElevation);
                 }
                 // A subbasin that paints no cell keeps its row without a shape.
                 f.SetGeometryDirectly(polygons[i] ? polygons[i].release() : nullptr);
               }};
  // The filler gives each polygon away, so a second pass over the rows would find every shape
  // gone.
  def.refillable = false;
  // Appended last so that it gets index 10, where the filler puts the mean elevation.
  if (B.withElevation) def.fields.push_back({"mean_elevation_m", OFTReal});
  return def;
}

}  // namespace

bool holdsAllLayers(const std::string& output) { return ogr::holdsAllLayers("netexport", output); }

std::vector<WrittenLayer> writeLayers(const Layers& layers, const Basins* basins, const std::string& output,
                                      const Crs& crs, const RenameFile& rename) {
  // The order of the definitions is the order of the layers: links, streams, nodes, then the
  // subbasins if there are any.
  std::vector<LayerDef> defs = layerDefs(layers);
  // Declared outside the if because the subbasin filler refers to it until writeDataSets has
  // returned.
  std::vector<std::unique_ptr<OGRMultiPolygon>> polygons;
  if (basins) {
    // The row count is passed so that polygon i belongs to row i, which is how the filler looks it
    // up.
    polygons = ogr::polygonsOf("netexport", basins->grid, basins->rows.size());
    defs.push_back(subbasinDef(*basins, polygons));
  }
  return ogr::writeDataSets("netexport", defs, output, crs, rename);
}

}  // namespace ct::netexport
