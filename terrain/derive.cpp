// The steps shared by demnet's run and the library's other hosts.
#include "terrain/derive.h"

#include <cstdio>

#include "common/fatal.h"
#include "grid/metric.h"

namespace ct::terrain {

D8Routing routeD8(const GridGeometry& g, std::span<float> z, bool epsilonFill, const BreachLimits* breach,
                  const Context& ctx) {
  // The share done is counted in stages, which take times of one order.
  const double stages = breach ? 4 : 3;
  double done = 0;
  if (breach) {
    ctx.stage("breaching depressions", done++ / stages);
    breachDepressions(g, z, *breach, ctx);
  }
  ctx.stage("filling depressions", done++ / stages);
  fillDepressions(g, z, epsilonFill ? Fill::Epsilon : Fill::Level, ctx);
  ctx.stage("D8 flow directions", done++ / stages);
  D8Routing d8;
  d8.p = Cells<int16_t>(g.cells());
  flowDirections(g, z, d8.p, ctx);
  if (!epsilonFill) drainFlats(g, z, d8.p, flatSplit(g, ctx), ctx);
  ctx.stage("D8 area", done / stages);
  d8.ad8 = contributingArea(g, d8.p, Spread{}, ctx);
  return d8;
}

double thresholdCells(const GridGeometry& g, const NetworkRequest& request, bool geographic) {
  return request.byArea && !geographic ? request.given / (g.cellsize * g.cellsize) : request.given;
}

Network traceNetwork(const GridGeometry& g, std::span<const float> z, const D8Routing& d8,
                     const NetworkRequest& request, const std::string& dem, const Context& ctx) {
  ctx.stage("channel network");
  const bool geographic = CellMetric(g).geographic();
  const double threshold = thresholdCells(g, request, geographic);
  int64_t outletCell = -1;
  if (request.outletGiven) {
    const double x = request.outletAt[0], y = request.outletAt[1];
    const std::string point = "(" + request.outletText[0] + ", " + request.outletText[1] + ")";
    if (!(x >= g.bndbox[0] && x < g.bndbox[2] && y > g.bndbox[1] && y <= g.bndbox[3]))
      throw Fatal("demnet: the outlet " + point + " lies outside the DEM '" + dem + "'");
    outletCell = snapOutlet(g, d8.ad8, x, y, request.snap);
    if (outletCell < 0)
      throw Fatal("demnet: no cell with data inside the outermost ring of '" + dem + "' lies within " +
                  request.snapText + " cells of the outlet " + point);
  }
  Network net = geographic
                    ? buildNetwork(g, z, d8.p, d8.ad8, trueArea(g, d8.p, Spread{}, ctx), threshold, request.byArea,
                                   outletCell, Spread{}, ctx)
                    : buildNetwork(g, z, d8.p, d8.ad8, threshold, outletCell, Spread{}, ctx);
  if (net.outlet < 0)
    throw Fatal("demnet: the DEM '" + dem + "' has no cell with data inside its outermost ring of cells");
  if (net.links.empty()) {
    char t[64];
    std::snprintf(t, sizeof t, "%g", threshold);
    const std::string what =
        request.byArea && geographic ? "channel area of " + request.givenText + " square metres"
        : request.byArea ? "channel area of " + request.givenText + " map units squared, " + t + " cells"
                         : "channel threshold of " + std::string(t) + " cells";
    throw Fatal("demnet: no basin of '" + dem + "' reaches the " + what + " (the " +
                (request.outletGiven ? "outlet" : "largest") + " drains " + std::to_string(net.basinCells) + ")");
  }
  return net;
}

}  // namespace ct::terrain
