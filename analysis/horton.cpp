// Horton analysis of the Strahler streams (Horton 1945, Strahler 1957):
// figures per order and the bifurcation, length, area and slope ratios as
// the antilog of the least-squares slope of log10(value) against order.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/horton.h"

namespace ct::analysis {
namespace {

// Summarises streams by Strahler order and derives ratios from how the figures change from one
// order to the next. streamFigures measures each stream of a channel, and hortonAnalysis takes
// such records, sums them per order, forms means and passes them to ratioOf. Order o sits at index
// o - 1 throughout. An order without data shows as NaN in its means, which in turn prevents a
// fitted ratio.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sign -1: a ratio of the lower order to the higher (Rb, Rs).
template <class Value>
Ratio ratioOf(const std::vector<OrderFigures>& orders, int32_t top, const Value& value, int sign) {
  std::vector<double> x, y;
  for (int32_t o = 1; o <= top; ++o) {
    const double v = value(orders[static_cast<size_t>(o - 1)]);
    // One order whose value is zero, negative or NaN voids the whole ratio; it is not skipped.
    if (!(v > 0)) return {};
    x.push_back(o);
    y.push_back(std::log10(v));
  }
  const LineFit f = leastSquares(x, y);
  Ratio r;
  if (!f.valid) return r;
  // Stream counts of 64, 16 and 4 have a log10 slope of -0.602, and sign -1 turns that into a
  // ratio of 4.
  r.value = std::pow(10.0, sign * f.slope);
  r.r2 = f.r2;
  r.valid = true;
  return r;
}

}  // namespace

Horton hortonAnalysis(std::span<const StreamFigures> streams, bool leaveOutHighest) {
  Horton h;
  int32_t highest = 0;
  // Starting from 0 means no streams give empty tables and invalid ratios.
  for (const StreamFigures& s : streams) highest = std::max(highest, s.order);
  std::vector<int64_t> sloped(static_cast<size_t>(highest), 0);
  std::vector<double> slopeSum(static_cast<size_t>(highest), 0), areaSum(static_cast<size_t>(highest), 0),
      dropSum(static_cast<size_t>(highest), 0);
  h.orders.resize(static_cast<size_t>(highest));
  for (int32_t o = 1; o <= highest; ++o) h.orders[static_cast<size_t>(o - 1)].order = o;
  for (const StreamFigures& s : streams) {
    // An order below 1 would index before the start of the tables.
    if (s.order < 1) continue;
    const size_t i = static_cast<size_t>(s.order - 1);
    OrderFigures& f = h.orders[i];
    ++f.count;
    f.totalLength += s.length;
    areaSum[i] += s.area;
    dropSum[i] += s.drop;
    // A stream of no length still counts in the other means; only its slope is left out, which is
    // why sloped is kept apart from count.
    if (s.length > 0) {
      // Averages the streams' own slopes. Drops of 10 over lengths of 100 and 1000 give 0.055, not
      // 20 / 1100.
      slopeSum[i] += s.drop / s.length;
      ++sloped[i];
    }
  }
  for (size_t i = 0; i < h.orders.size(); ++i) {
    OrderFigures& f = h.orders[i];
    const double n = static_cast<double>(f.count);
    f.meanLength = f.count ? f.totalLength / n : kNaN;
    f.meanArea = f.count ? areaSum[i] / n : kNaN;
    f.meanDrop = f.count ? dropSum[i] / n : kNaN;
    f.meanSlope = sloped[i] ? slopeSum[i] / static_cast<double>(sloped[i]) : kNaN;
  }
  // With two orders and the highest left out a single point remains, so no ratio is valid.
  h.fittedOrders = leaveOutHighest ? highest - 1 : highest;
  h.Rb = ratioOf(h.orders, h.fittedOrders, [](const OrderFigures& f) { return static_cast<double>(f.count); }, -1);
  h.Rl = ratioOf(h.orders, h.fittedOrders, [](const OrderFigures& f) { return f.meanLength; }, 1);
  h.Ra = ratioOf(h.orders, h.fittedOrders, [](const OrderFigures& f) { return f.meanArea; }, 1);
  h.Rs = ratioOf(h.orders, h.fittedOrders, [](const OrderFigures& f) { return f.meanSlope; }, -1);
  // Covers every adjacent pair, even when the highest order is left out of the fits. These are
  // floating-point divisions, so an order without streams yields infinity or NaN.
  for (int32_t o = 1; o < highest; ++o) {
    const OrderFigures& a = h.orders[static_cast<size_t>(o - 1)];
    const OrderFigures& b = h.orders[static_cast<size_t>(o)];
    SuccessiveRatios r;
    r.order = o;
    r.Rb = static_cast<double>(a.count) / static_cast<double>(b.count);
    r.Rl = b.meanLength / a.meanLength;
    r.Ra = b.meanArea / a.meanArea;
    r.Rs = a.meanSlope / b.meanSlope;
    h.successive.push_back(r);
  }
  return h;
}

std::vector<StreamFigures> streamFigures(const ChannelNetwork& net, const Subnetwork& sub, const Channel& ch,
                                         float min_area) {
  std::vector<StreamFigures> figures;
  figures.reserve(ch.streams.size());
  for (const Stream& s : ch.streams) {
    const StreamMeasures m = measureStream(sub, net, s, min_area);
    // Filled by position, so the values must keep the order of the fields in StreamFigures. The
    // records follow ch.streams, so index i is stream id i + 1.
    figures.push_back({s.order, m.length, m.drop, m.area, m.firstLink, m.lastLink});
  }
  return figures;
}

}  // namespace ct::analysis
