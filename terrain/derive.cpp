// The steps shared by demnet's run and the library's other hosts.
#include "terrain/derive.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "common/fatal.h"
#include "common/parallel.h"
#include "grid/metric.h"
#include "terrain/tiled_accumulation.h"

namespace ct::terrain {

// Turns a DEM into D8 flow codes and then into a checked channel network. routeCodes changes z in
// place and returns the codes, which routeD8 pairs with areas in cells; the tracing that follows
// takes codes and elevations together. A network is traced either over areas held for the whole
// grid or tile by tile, where just the channel cells are kept, with a return to the whole grid
// when they grow too many. Both ways end in buildNetwork and share the request's checks, which
// throw Fatal.
Cells<int16_t> routeCodes(const GridGeometry& g, std::span<float> z, bool epsilonFill, const BreachLimits* breach,
                          const Context& ctx) {
  // The share done is counted in stages, which take times of one order.
  const double stages = breach ? 4 : 3;
  // Each stage reports the share done before it starts, hence the increment after use: with
  // breaching 0, 1/4 and 2/4, without it 0 and 1/3.
  double done = 0;
  if (breach) {
    ctx.stage("breaching depressions", done++ / stages);
    breachDepressions(g, z, *breach, ctx);
  }
  ctx.stage("filling depressions", done++ / stages);
  fillDepressions(g, z, epsilonFill ? Fill::Epsilon : Fill::Level, ctx);
  ctx.stage("D8 flow directions", done++ / stages);
  // Left unset by Cells; flowDirections writes every cell on its threads.
  Cells<int16_t> p(g.cells());
  flowDirections(g, z, p, ctx);
  // A level fill leaves flats without a step down to follow, so their codes are settled here,
  // after the directions of the sloping cells.
  if (!epsilonFill) drainFlats(g, z, p, flatSplit(g, ctx), ctx);
  return p;
}

D8Routing routeD8(const GridGeometry& g, std::span<float> z, bool epsilonFill, const BreachLimits* breach,
                  const Context& ctx) {
  D8Routing d8;
  d8.p = routeCodes(g, z, epsilonFill, breach, ctx);
  // Continues the count of routeCodes, whose stages come before this one: 3/4 with breaching, 2/3
  // without.
  ctx.stage("D8 area", (breach ? 3.0 : 2.0) / (breach ? 4 : 3));
  d8.ad8 = contributingArea(g, d8.p, Spread{}, ctx);
  return d8;
}

// An area in map units becomes a count of cells: 9000 at a cell size of 30 gives 10. On a
// geographic grid cells differ in area by row, so a requested area stays in square metres and is
// compared with true areas instead.
double thresholdCells(const GridGeometry& g, const NetworkRequest& request, bool geographic) {
  return request.byArea && !geographic ? request.given / (g.cellsize * g.cellsize) : request.given;
}

namespace {

// The request's checks, the same words whichever way the area is worked.
std::string outletPoint(const NetworkRequest& request) {
  return "(" + request.outletText[0] + ", " + request.outletText[1] + ")";
}

void requireOutletInside(const GridGeometry& g, const NetworkRequest& request, const std::string& dem) {
  const double x = request.outletAt[0], y = request.outletAt[1];
  // Half open, so that a point on the west or top edge is inside and one on the east or bottom
  // edge is not. The negated test also turns away NaN.
  if (!(x >= g.bndbox[0] && x < g.bndbox[2] && y > g.bndbox[1] && y <= g.bndbox[3]))
    throw Fatal("demnet: the outlet " + outletPoint(request) + " lies outside the DEM '" + dem + "'");
}

void requireSnapped(int64_t outletCell, const NetworkRequest& request, const std::string& dem) {
  if (outletCell < 0)
    throw Fatal("demnet: no cell with data inside the outermost ring of '" + dem + "' lies within " +
                request.snapText + " cells of the outlet " + outletPoint(request));
}

void requireOutlet(int64_t outletCell, const std::string& dem) {
  if (outletCell < 0)
    throw Fatal("demnet: the DEM '" + dem + "' has no cell with data inside its outermost ring of cells");
}

void requireLinks(const Network& net, const NetworkRequest& request, double threshold, bool geographic,
                  const std::string& dem) {
  if (!net.links.empty()) return;
  char t[64];
  std::snprintf(t, sizeof t, "%g", threshold);
  const std::string what =
      request.byArea && geographic ? "channel area of " + request.givenText + " square metres"
      : request.byArea ? "channel area of " + request.givenText + " map units squared, " + t + " cells"
                       : "channel threshold of " + std::string(t) + " cells";
  throw Fatal("demnet: no basin of '" + dem + "' reaches the " + what + " (the " +
              (request.outletGiven ? "outlet" : "largest") + " drains " + std::to_string(net.basinCells) + ")");
}

Network traceWhole(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                   std::span<const int32_t> ad8, const NetworkRequest& request, const std::string& dem,
                   const Context& ctx) {
  const bool geographic = CellMetric(g).geographic();
  const double threshold = thresholdCells(g, request, geographic);
  int64_t outletCell = -1;
  if (request.outletGiven) {
    requireOutletInside(g, request, dem);
    outletCell = snapOutlet(g, ad8, request.outletAt[0], request.outletAt[1], request.snap);
    // Must come before buildNetwork, where -1 stands for no outlet given: a failed snap would
    // otherwise pass for a request for the largest basin.
    requireSnapped(outletCell, request, dem);
  }
  Network net = geographic ? buildNetwork(g, z, p, ad8, trueArea(g, p, Spread{}, ctx), threshold, request.byArea,
                                          outletCell, Spread{}, ctx)
                           : buildNetwork(g, z, p, ad8, threshold, outletCell, Spread{}, ctx);
  requireOutlet(net.outlet, dem);
  requireLinks(net, request, threshold, geographic, dem);
  return net;
}

// What one tile leaves behind: its channel cells and its candidate for the
// outlet, with the candidate's own record in case it is no channel cell.
struct TileChannels {
  std::vector<ChannelCell> cells;
  OutletCandidate outlet;
  ChannelCell outletCell;
};

}  // namespace

Network traceNetwork(const GridGeometry& g, std::span<const float> z, const D8Routing& d8,
                     const NetworkRequest& request, const std::string& dem, const Context& ctx) {
  ctx.stage("channel network");
  return traceWhole(g, z, d8.p, d8.ad8, request, dem, ctx);
}

Network traceNetworkByTiles(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                            const NetworkRequest& request, const std::string& dem, int32_t tileCells,
                            const Context& ctx) {
  ctx.stage("D8 area");
  const bool geographic = CellMetric(g).geographic();
  const double threshold = thresholdCells(g, request, geographic);
  // Checked before any area is worked, so that a misplaced outlet fails early.
  if (request.outletGiven) requireOutletInside(g, request, dem);
  const Tiling tiling(g.ncols, g.nrows, tileCells, tileCells);
  const size_t tiles = tiling.count();
  const size_t threads = ctx.threadCount();
  AreaUnits units;
  if (geographic) units = trueAreaUnits(g);
  const std::span<const uint64_t> rowUnits = geographic ? std::span<const uint64_t>(units.perRow) : std::span<const uint64_t>();
  ChannelRule rule;
  rule.threshold = threshold;
  rule.geographic = geographic;
  // On a projected grid thresholdCells has already made the area a count of cells, so there the
  // rule compares cells.
  rule.byArea = request.byArea && geographic;
  rule.unit = units.unit;

  // The in-flows of the areas in cells and, on a grid in latitude and
  // longitude, apart those of the true area units.
  std::vector<D8TileSummary> summaries(tiles), unitSummaries(geographic ? tiles : 0);
  ct::onThreads(threads, tiles, [&](size_t t) {
    ctx.check();
    const std::vector<int16_t> halo = haloOf(tiling, tiling.box(t), p, int16_t{-1});
    summaries[t] = d8TileSummary(tiling, t, halo);
    if (geographic) unitSummaries[t] = d8TileSummary(tiling, t, halo, rowUnits);
  });
  // A tile's areas depend on what flows in from other tiles, so all summaries must be finished
  // before the in-flows are solved, and these before any tile's areas are made.
  std::vector<std::vector<D8Inflow>> inflows = solveD8Tiles(tiling, summaries), unitInflows;
  summaries = {};
  if (geographic) unitInflows = solveD8Tiles(tiling, unitSummaries);
  unitSummaries = {};

  // Past what a whole area takes the tiles stop keeping channel cells and
  // the area is made whole.
  const size_t budget = g.cells() * sizeof(int32_t) / sizeof(ChannelCell);
  std::atomic<size_t> kept{0};
  std::atomic<bool> tooMany{false};
  std::vector<TileChannels> found(tiles);
  ct::onThreads(threads, tiles, [&](size_t t) {
    ctx.check();
    const TileBox box = tiling.box(t);
    const std::vector<int16_t> halo = haloOf(tiling, box, p, int16_t{-1});
    const Cells<int32_t> area = d8TileArea(tiling, t, halo, inflows[t]);
    Cells<uint64_t> trueUnits;
    if (geographic) trueUnits = d8TileUnits(tiling, t, halo, rowUnits, unitInflows[t]);
    // Each tile frees its own in-flows once used; no other tile reads them.
    inflows[t] = {};
    if (geographic) unitInflows[t] = {};
    TileChannels& out = found[t];
    if (request.outletGiven) {
      out.outlet = snapCandidate(g, box, area, request.outletAt[0], request.outletAt[1], request.snap);
    } else {
      std::vector<uint64_t> keys(box.cells());
      for (size_t k = 0; k < keys.size(); ++k)
        keys[k] = geographic ? trueUnits[k] : static_cast<uint64_t>(std::max(0, area[k]));
      out.outlet = largestOutletCandidate(g, box, halo, keys);
    }
    const HaloIndex at{box};
    auto record = [&](int32_t lc, int32_t lr, size_t k) {
      const size_t i = g.index(box.col0 + lc, box.row0 + lr);
      return ChannelCell{i, halo[at.at(lc, lr)], area[k], geographic ? trueUnits[k] : 0, z[i]};
    };
    // Once the budget is passed a tile may stop partway: its incomplete list is never used, since
    // tooMany discards them all.
    for (int32_t lc = 0; lc < box.ncols && !tooMany; ++lc)
      for (int32_t lr = 0; lr < box.nrows; ++lr) {
        // Tile arrays are column-major like the grid: with 100 rows, column 2 and row 5 give 205.
        const size_t k = static_cast<size_t>(lc) * static_cast<size_t>(box.nrows) + static_cast<size_t>(lr);
        if (halo[at.at(lc, lr)] < 0 || !isChannelCell(area[k], geographic ? trueUnits[k] : 0, rule)) continue;
        out.cells.push_back(record(lc, lr, k));
      }
    // fetch_add returns the total before this tile, so its own count is added again. Tiles cut
    // their lists short only after the flag is set, so whether the budget is passed does not
    // depend on the threads' timing.
    if (kept.fetch_add(out.cells.size()) + out.cells.size() > budget) tooMany = true;
    if (out.outlet.index >= 0) {
      const size_t i = static_cast<size_t>(out.outlet.index);
      const int32_t lc = g.column(i) - box.col0, lr = g.row(i) - box.row0;
      out.outletCell = record(lc, lr, static_cast<size_t>(lc) * static_cast<size_t>(box.nrows) + static_cast<size_t>(lr));
    }
  });
  inflows = {};
  unitInflows = {};
  if (tooMany) {
    // Frees the tiles' records before the whole grid's areas are allocated.
    found = {};
    const Cells<int32_t> ad8 = contributingArea(g, p, Spread{}, ctx);
    ctx.stage("channel network");
    return traceWhole(g, z, p, ad8, request, dem, ctx);
  }

  ctx.stage("channel network");
  OutletCandidate outlet;
  ChannelCell outletCell;
  size_t count = 0;
  for (const TileChannels& f : found) {
    count += f.cells.size();
    const OutletCandidate b = better(outlet, f.outlet);
    // The record follows the candidate: it changes just when another tile's candidate wins.
    if (b.index != outlet.index) outletCell = f.outletCell;
    outlet = b;
  }
  if (request.outletGiven) requireSnapped(outlet.index, request, dem);
  requireOutlet(outlet.index, dem);
  std::vector<ChannelCell> cells;
  cells.reserve(count + 1);
  for (TileChannels& f : found) {
    cells.insert(cells.end(), f.cells.begin(), f.cells.end());
    // Each tile's list is released once copied, so that two full copies are not held to the end.
    f = {};
  }
  auto byIndex = [](const ChannelCell& a, const ChannelCell& b) { return a.index < b.index; };
  // Cells arrive tile by tile, not in grid order; the search below needs them sorted.
  std::sort(cells.begin(), cells.end(), byIndex);
  const auto place = std::lower_bound(cells.begin(), cells.end(), outletCell, byIndex);
  // The outlet joins the list even when it is below the threshold, but never twice: among 3, 7, 12
  // an outlet at 7 is found, and one at 9 goes in before 12. The reserve left room for it.
  if (place == cells.end() || place->index != outletCell.index) cells.insert(place, outletCell);
  Network net = buildNetwork(g, cells, rule, outlet.index, ctx);
  requireLinks(net, request, threshold, geographic, dem);
  return net;
}

}  // namespace ct::terrain
