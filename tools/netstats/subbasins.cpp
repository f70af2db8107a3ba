// Figures per subbasin: wenlode's reaches and subbasin painting at an order
// threshold, with the subnetwork's streams and channel points assigned to
// the subbasin of the cell they lie in.
#include "analysis/subbasins.h"
#include "common/memory.h"
#include "grid/grid.h"
#include "grid/labels.h"
#include "grid/metric.h"
#include "tools/netstats/netstats.h"

namespace ct::netstats {

using namespace ct::analysis;

// Selects the reaches at the order threshold, plans their labels, paints them over the direction
// grid and then notes which labels touch the edge. Label 0 means no subbasin.
Subbasins subbasinGrid(const ChannelNetwork& net, const Settings& settings, const Context& ctx) {
  const Subnetwork reaches = analysis::reachselect(net.links, net.points, settings.basinOrder, settings.linkFile);
  // The 16-bit directions and the 32-bit subbasins, checked at the header.
  const Grid<int16_t> flow = readGrid<int16_t>(settings.flowFile, [&](const GridGeometry& g) {
    // Six bytes a cell are two for a direction and four for a label, so ten million cells need 60
    // million bytes. The labels take the geometry of the directions, so one header settles both.
    checkMemory(MemoryNeed{"netstats", "the flow-direction grid '" + settings.flowFile + "'", 6.0, g.cells(), 0});
  });
  const GridGeometry& grid = flow.geometry;

  analysis::LabelInput in;
  in.links = net.links;
  in.points = net.points;
  // Only a pointer is stored, so reaches has to stay alive while the input is in use.
  in.reaches = &reaches;
  in.grid = grid;
  in.linkFileName = settings.linkFile;
  in.coordFileName = settings.coordFile;
  const analysis::LabelPlan plan = analysis::labelReaches(in, ctx);
  Subbasins out{Grid<int32_t>(grid, 0), plan.basins, {}};
  // Painting has to precede labelsAtEdge, which reads the finished labels. Cells that are not
  // painted keep the initial 0.
  analysis::paintSubbasins<int32_t>(flow, plan, out.basin, {}, ctx);
  out.atEdge = labelsAtEdge(out.basin, out.count, flow);
  return out;
}

// Row b describes label b + 1 throughout, so every step below converts between the two and drops
// cells, streams and samples with label 0.
std::vector<SubbasinRow> subbasinRows(const ChannelNetwork& net, const Channel& ch, const Settings& settings,
                                      const Context& ctx) {
  const Subbasins painted = subbasinGrid(net, settings, ctx);
  const Grid<int32_t>& basin = painted.basin;
  const GridGeometry& grid = basin.geometry;
  const size_t count = static_cast<size_t>(painted.count);
  std::vector<SubbasinRow> rows(count);
  // This entry sets the length of each streamsByOrder, so no stream may have a higher order: with
  // 4 here, slots 0 to 3 count orders 1 to 4.
  const size_t orders = ch.order.size() > 1 ? static_cast<size_t>(ch.order[1]) : 0;
  for (size_t b = 0; b < count; ++b) {
    rows[b].number = static_cast<int32_t>(b + 1);
    rows[b].complete = !painted.atEdge[b + 1];
    rows[b].streamsByOrder.assign(orders, 0);
  }
  for (const int32_t v : basin.values())
    if (v >= 1 && static_cast<size_t>(v) <= count) ++rows[static_cast<size_t>(v - 1)].cells;
  const CellMetric metric(grid);
  if (metric.geographic()) {
    // Each cell's own area on the ellipsoid.
    for (size_t i = 0; i < basin.cells(); ++i) {
      const int32_t v = basin[i];
      if (v >= 1 && static_cast<size_t>(v) <= count) rows[static_cast<size_t>(v - 1)].area += metric.area(grid.row(i));
    }
  } else {
    // On a projected grid all cells are equal: 250 cells of size 10 give an area of 25000.
    for (SubbasinRow& r : rows) r.area = static_cast<double>(r.cells) * grid.cellsize * grid.cellsize;
  }

  // The subbasin of a node: 0 outside the grid or outside every subbasin.
  auto basinOf = [&](int32_t node) -> size_t {
    const ChannelNode& n = ch.nodes[static_cast<size_t>(node)];
    // pointCell takes a point record, so the node's coordinates are narrowed to float for it. Its
    // inside flag must be tested before the cell is used as an index.
    PointRecord p{};
    p.x = static_cast<float>(n.x);
    p.y = static_cast<float>(n.y);
    const PointCell c = pointCell(grid, p);
    if (!c.inside) return 0;
    const int32_t v = basin.at(static_cast<int32_t>(c.col), static_cast<int32_t>(c.row));
    return v >= 1 && static_cast<size_t>(v) <= count ? static_cast<size_t>(v) : 0;
  };
  for (size_t s = 0; s < ch.streams.size(); ++s) {
    const std::vector<int32_t> nodes = streamNodes(ch, static_cast<int32_t>(s + 1));
    // Guards the front() below, which is undefined on an empty list.
    if (nodes.empty()) continue;
    // A stream counts in the subbasin of its lowest point.
    if (const size_t b = basinOf(nodes.front()); b > 0)
      ++rows[b - 1].streamsByOrder[static_cast<size_t>(ch.streams[s].order - 1)];
  }
  std::vector<int32_t> lower;
  // lower runs parallel to samples and names the node that places each one. The arguments match
  // those of the fit over the whole channel, so the subbasins divide up the same samples.
  const std::vector<SlopeAreaSample> samples =
      pointSamples(ch, settings.window, settings.windowLength, settings.slopeFloor, &lower);
  std::vector<std::vector<SlopeAreaSample>> byBasin(count);
  for (size_t i = 0; i < samples.size(); ++i)
    if (const size_t b = basinOf(lower[i]); b > 0) byBasin[b - 1].push_back(samples[i]);
  for (size_t b = 0; b < count; ++b) {
    // Only the binned fit is kept, and no resample count or seed is passed. A subbasin without
    // samples still goes through with an empty list.
    rows[b].fit = fitPowerLaws(byBasin[b], settings.binWidth, settings.binMinCount, settings.thetaRef).binned;
    applyFitRules(rows[b].fit, settings.rules);
  }
  return rows;
}

}  // namespace ct::netstats
