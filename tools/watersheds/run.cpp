// watersheds' run: the grids and the points read, the basins labelled, and
// the polygons, the grid, the table and the record written.
#include <ogrsf_frmts.h>

#include <memory>
#include <ostream>
#include <span>

#include "common/fatal.h"
#include "common/output_lock.h"
#include "common/parse.h"
#include "common/record.h"
#include "common/run_files.h"
#include "grid/metric.h"
#include "terrain/terrain.h"
#include "tools/ogr/ogr_support.h"
#include "tools/ogr/ogr_writer.h"
#include "tools/watersheds/points.h"

namespace ct::watersheds {

// Carries a run from its settings to the finished files. run registers its inputs and outputs and
// takes the lock before it reads a grid, then gives the directions, the points and any area values
// to delineate. The one Result that comes back feeds all that follows: writePolygons makes a
// feature of each row, the id grid and the table are written next, and the record comes last, with
// counts taken from the same rows.
std::vector<ogr::WrittenLayer> writePolygons(const Result& result, const std::string& output, const ogr::Crs& crs) {
  std::vector<std::unique_ptr<OGRMultiPolygon>> polygons =
      ogr::polygonsOf("watersheds", result.labels, result.rows.size());
  ogr::LayerDef def{"watersheds",
                    wkbMultiPolygon,
                    {{"id", OFTInteger64},
                     {"outlet_x", OFTReal},
                     {"outlet_y", OFTReal},
                     {"moved_m", OFTReal},
                     {"cells", OFTInteger64},
                     {"area_km2", OFTReal},
                     {"downstream_id", OFTInteger64},
                     {"complete", OFTInteger, OFSTBoolean}},
                    result.rows.size(),
                    [&](size_t i, OGRFeature& f) {
                      const BasinRow& r = result.rows[i];
                      f.SetField(0, static_cast<GIntBig>(r.id));
                      // Fields 1 to 7 start as null, so that a missing downstream id or complete
                      // flag is not written as 0. The indexes follow the order of the field list
                      // above, and the two must change together.
                      for (int n = 1; n < 8; ++n) f.SetFieldNull(n);
                      if (r.cell >= 0) {
                        f.SetField(1, r.outletX);
                        f.SetField(2, r.outletY);
                        f.SetField(3, r.movedM);
                        f.SetField(4, static_cast<GIntBig>(r.cells));
                        f.SetField(5, r.areaKm2);
                        if (r.downstreamId) f.SetField(6, static_cast<GIntBig>(*r.downstreamId));
                        if (r.complete) f.SetField(7, *r.complete ? 1 : 0);
                      }
                      // The feature takes ownership, hence the release. The pointer is null for a
                      // row whose label has no cells, such as a point that shares an earlier
                      // point's outlet: it keeps its outlet fields but has no geometry.
                      f.SetGeometryDirectly(polygons[i] ? polygons[i].release() : nullptr);
                    }};
  // After one fill the pointers are empty, so filling again to compare with the file would give
  // features without geometry.
  def.refillable = false;
  return ogr::writeDataSets("watersheds", {def}, output, crs);
}

void run(const Settings& settings, std::ostream& console) {
  RunRecord record;
  record.tool = "watersheds";
  record.commandLine = settings.commandLine;

  RunFiles files("watersheds");
  for (const std::string* grid : {&settings.flowFile, &settings.areaFile}) {
    if (grid->empty()) continue;
    files.input(*grid);
    for (const std::string& side : gridSideFiles(*grid)) files.carriedInput(side);
  }
  files.input(settings.pointsFile);
  for (const std::string& side : ogr::vectorSideFiles(settings.pointsFile)) files.input(side);
  files.output(settings.gridFile, gridSideFiles(settings.gridFile))
      .output(settings.polygonFile, ogr::vectorSideFiles(settings.polygonFile))
      .output(settings.tableFile)
      .output(settings.recordFile);
  // The lock object lives to the end of run, so it is still held while the record is written.
  const OutputLock lock("watersheds", settings.stem);
  // A format GDAL does not write is refused before the grids are read.
  ogr::holdsAllLayers("watersheds", settings.polygonFile);

  const Grid<int16_t> flow = readGrid<int16_t>(settings.flowFile);
  const GridGeometry& g = flow.geometry;
  std::vector<int32_t> ad8;
  std::string areaSource = "none";
  if (!settings.areaFile.empty()) {
    Grid<int32_t> area = readGrid<int32_t>(settings.areaFile);
    // From here on the area is looked up by cell index alone; a grid of another width would put
    // values on the wrong cells.
    if (area.ncols() != g.ncols || area.nrows() != g.nrows)
      throw Fatal("watersheds: the area grid '" + shown(settings.areaFile) + "' has " + std::to_string(area.ncols()) +
                  " x " + std::to_string(area.nrows()) + " cells, the directions '" + shown(settings.flowFile) +
                  "' " + std::to_string(g.ncols) + " x " + std::to_string(g.nrows));
    const float nodata = area.geometry.nodata;
    // delineate receives bare values without the grid's nodata, so cells without an area are
    // marked -1, below any count of cells. The comparison is made in float, the type nodata is
    // held in.
    ad8.assign(area.data(), area.data() + area.cells());
    for (int32_t& v : ad8)
      if (static_cast<float>(v) == nodata) v = -1;
    areaSource = settings.areaFile;
  } else if (settings.snap > 0) {
    // Worked out only when snapping will read it. With -snap 0 and no -area, ad8 stays empty,
    // which delineate accepts for a radius of 0.
    const terrain::Cells<int32_t> area = terrain::contributingArea(g, flow.values());
    ad8.assign(area.begin(), area.end());
    areaSource = "computed from the directions";
  }

  // Stays empty unless the points were reprojected; the record and the console line below both go
  // by that.
  std::string reprojected;
  const std::vector<Point> points = readPoints(settings.pointsFile, g.crs, &reprojected);
  const Result result = delineate(flow, points, settings.snap, ad8);
  // Printed before the outputs are written, so the warnings are seen even if a write then fails.
  for (const std::string& w : result.warnings) console << "Warning: " << w << '\n';

  const std::vector<ogr::WrittenLayer> written =
      writePolygons(result, settings.polygonFile, ogr::Crs{settings.flowFile, g.crs});
  writeGrid(settings.gridFile, idGrid(result));
  writeTable(result, settings.tableFile);

  size_t placed = 0, complete = 0, nested = 0;
  for (const BasinRow& r : result.rows) {
    // placed counts basins, not points: of 5 points with one off the grid and two on the same
    // outlet cell, it is 3, while the record's points stays 5.
    if (r.cell < 0 || r.sharedWith != 0) continue;
    ++placed;
    if (r.complete && *r.complete) ++complete;
    if (r.downstreamId) ++nested;
  }
  const bool geographic = CellMetric(g).geographic();
  record.settings = {{"p_grid", settings.flowFile},
                     {"points", settings.pointsFile},
                     {"snap_cells", settings.snap},
                     {"area_grid", areaSource},
                     {"output", settings.polygonFile}};
  record.results = {{"points", result.rows.size()},
                    {"basins", placed},
                    {"complete_basins", complete},
                    {"nested_basins", nested},
                    {"points_reprojected_from", reprojected.empty() ? RecordJson(nullptr) : RecordJson(reprojected)},
                    {"grid", {{"ncols", g.ncols}, {"nrows", g.nrows}, {"cellsize", g.cellsize},
                              {"geographic", geographic}}}};
  // On a geographic grid the cell size is in degrees but the distance moved is a geodesic length
  // in metres. On other grids both are in map units, so the units are stated here for each case.
  record.units = {{"snap_cells", "cells"},
                  {"cellsize", geographic ? "degrees" : "map units"},
                  {"moved_m", geographic ? "m" : "map units"},
                  {"area_km2", "km2"},
                  {"outlet_x", "map units"},
                  {"outlet_y", "map units"},
                  {"cells", "cells"}};
  record.inputs = {settings.flowFile, settings.pointsFile};
  if (!settings.areaFile.empty()) record.inputs.push_back(settings.areaFile);
  record.outputs = {settings.gridFile};
  // The polygon files come from the writer's own list, so the record names what was written rather
  // than what was asked for.
  for (const ogr::WrittenLayer& w : written) record.outputs.push_back(w.file);
  record.outputs.push_back(settings.tableFile);
  record.crs = g.crs;
  record.warnings = result.warnings;
  // Written after the other outputs, so the record describes files that already exist.
  writeRunRecord(settings.recordFile, record);

  console << "Directions " << settings.flowFile << ": " << g.ncols << " x " << g.nrows << " cells\n";
  if (!reprojected.empty()) console << "Points reprojected from " << reprojected << " onto the grid\n";
  console << "Basins: " << placed << " of " << result.rows.size() << " points, " << nested
          << " draining into another, " << complete << " complete\n";
  console << "Wrote " << settings.gridFile << "\n";
  for (const ogr::WrittenLayer& w : written)
    console << "Wrote " << w.file << " (" << w.features << " features)\n";
  console << "Wrote " << settings.tableFile << "\n";
  console << "Wrote " << settings.recordFile << "\n";
}

}  // namespace ct::watersheds
