// netexport's subbasins: wenlode's reach selection, labelling and painting,
// and one table row per subbasin number.
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "analysis/subbasins.h"
#include "common/fatal.h"
#include "common/output.h"
#include "grid/labels.h"
#include "grid/metric.h"
#include "tools/netexport/netexport.h"

namespace ct::netexport {

using namespace ct::analysis;

// The labelling plan drives everything here: entry b - 1 of plan.origins is subbasin b, the grid
// carries b in its cells, and row b - 1 reports it. dem may be null, which leaves the elevations
// out; demFile serves only the error message.
Basins buildBasins(const ChannelNetwork& net, const Grid<int16_t>& flow, int32_t orderthresh, const Grid<float>* dem,
                   const std::string& demFile, const Context& ctx) {
  const Subnetwork reaches = reachselect(net.links, net.points, orderthresh, net.linkFileName);
  LabelInput in;
  in.links = net.links;
  in.points = net.points;
  in.reaches = &reaches;
  in.grid = flow.geometry;
  in.linkFileName = net.linkFileName;
  in.coordFileName = net.coordFileName;
  const LabelPlan plan = labelReaches(in, ctx);

  Basins out;
  // A copy, so that flow keeps its own nodata value. Zero marks cells outside any subbasin, since
  // numbering starts at 1.
  GridGeometry geometry = flow.geometry;
  geometry.nodata = 0;
  // 32-bit cells: numbers above 32767 stay apart, as in wenlode's wide grid.
  out.grid = Grid<int32_t>(geometry, 0);
  paintSubbasins(flow, plan, out.grid, {}, ctx);
  const std::vector<bool> atEdge = labelsAtEdge(out.grid, static_cast<int64_t>(plan.origins.size()), flow);

  const size_t count = plan.origins.size();
  // The sums are indexed by the subbasin number itself, hence one slot more than there are
  // subbasins; slot 0 stays unused.
  std::vector<int64_t> cells(count + 1, 0);
  // On a grid in latitude and longitude each cell's own area on the ellipsoid.
  const CellMetric metric(flow.geometry);
  // Left empty on a projected grid, and that emptiness is what later selects the plain cell count
  // times cell size.
  std::vector<double> trueKm2(metric.geographic() ? count + 1 : 0, 0);
  std::vector<double> elevationSum(count + 1, 0);
  std::vector<int64_t> elevationCells(count + 1, 0);
  // The loop below reads both grids with the same linear index, so a DEM of another shape would
  // pair cells with the wrong elevations or be read past its end.
  if (dem && (dem->ncols() != flow.ncols() || dem->nrows() != flow.nrows()))
    throw Fatal("netexport: the DEM '" + demFile + "' has " + std::to_string(dem->ncols()) + " x " +
                std::to_string(dem->nrows()) + " cells, the flow-direction grid " + std::to_string(flow.ncols()) +
                " x " + std::to_string(flow.nrows()));
  out.withElevation = dem != nullptr;
  for (size_t i = 0; i < out.grid.cells(); ++i) {
    const int32_t b = out.grid[i];
    if (b <= 0) continue;
    ++cells[static_cast<size_t>(b)];
    if (!trueKm2.empty()) trueKm2[static_cast<size_t>(b)] += metric.area(out.grid.geometry.row(i)) / 1e6;
    if (!dem) continue;
    const float z = (*dem)[i];
    // A cell without elevation still counts towards the subbasin's cells and area, but not towards
    // the divisor of its mean.
    if (std::isnan(z) || z == dem->geometry.nodata) continue;
    elevationSum[static_cast<size_t>(b)] += z;
    ++elevationCells[static_cast<size_t>(b)];
  }

  std::vector<int32_t> basinOf(reaches.links.size(), 0);
  // The inverse of plan.origins: from a reach's index to its subbasin number, with 0 left for a
  // reach that has none.
  for (size_t b = 1; b <= count; ++b) basinOf[static_cast<size_t>(plan.origins[b - 1].reach)] = static_cast<int32_t>(b);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Takes the cell size as metres: 30 m cells give 900 / 1e6 = 0.0009 km2 each.
  const double cellKm2 = flow.geometry.cellsize * flow.geometry.cellsize / 1e6;
  out.rows.resize(count);
  for (size_t b = 1; b <= count; ++b) {
    const BasinOrigin& o = plan.origins[b - 1];
    BasinRow& row = out.rows[b - 1];
    const SubnetworkLink& reach = reaches[o.reach];
    row.basinId = static_cast<int32_t>(b);
    row.reachId = o.reachNumber;
    row.outletLink = reach.downLink;
    // This order comes from the network's link table, whereas buildLayers computes its orders from
    // the walked subnetwork.
    row.strahler = net.links[static_cast<size_t>(reach.downLink)].order;
    row.outletX = o.point >= 0 ? net.points[static_cast<size_t>(o.point)].x : nan;
    row.outletY = o.point >= 0 ? net.points[static_cast<size_t>(o.point)].y : nan;
    // A degenerate reach below has no subbasin: the next reach down that has one.
    int32_t below = reach.parent;
    while (below != 0 && basinOf[static_cast<size_t>(below)] == 0) below = reaches[below].parent;
    // With reaches 5 -> 3 -> 1 and no subbasin on 3, the row of reach 5 names the subbasin of
    // reach 1. Zero means that none lies downstream.
    row.downstreamBasin = below == 0 ? 0 : basinOf[static_cast<size_t>(below)];
    row.cells = cells[b];
    row.complete = !atEdge[b];
    row.areaKm2 = trueKm2.empty() ? static_cast<double>(cells[b]) * cellKm2 : trueKm2[b];
    row.meanElevation = elevationCells[b] > 0 ? elevationSum[b] / static_cast<double>(elevationCells[b]) : nan;
  }
  return out;
}

namespace {

// Nine digits give a float back exactly; fifteen are what a double holds.
std::string number(double v, int digits) {
  // NaN stands for a missing value and becomes an empty field, so the row keeps its number of
  // columns.
  if (std::isnan(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

}  // namespace

// The field order below must follow the header's. Mean elevation comes last because it is the one
// optional column, and the same flag governs it in header and rows.
void writeBasinTable(const Basins& basins, const std::string& path) {
  OutputFile out(path, OutputFile::Mode::Replace, "subbasin table");
  out.line(std::string("basin_id,reach_id,strahler,outlet_link_id,outlet_x,outlet_y,downstream_basin_id,cell_count,area_km2,complete") +
           (basins.withElevation ? ",mean_elevation_m" : ""));
  for (const BasinRow& r : basins.rows) {
    std::string line = std::to_string(r.basinId) + "," + std::to_string(r.reachId) + "," + std::to_string(r.strahler) +
                       "," + std::to_string(r.outletLink) + "," + number(r.outletX, 9) + "," + number(r.outletY, 9) + "," +
                       std::to_string(r.downstreamBasin) + "," + std::to_string(r.cells) + "," + number(r.areaKm2, 15) + "," +
                       (r.complete ? "true" : "false");
    if (basins.withElevation) line += "," + number(r.meanElevation, 15);
    out.line(line);
  }
  out.close();
}

}  // namespace ct::netexport
