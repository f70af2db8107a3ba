// Slope-area samples: channel slope measured along the streams of the
// network (over a distance window or runs of a fixed drop), and the pairs of
// tamrick's raw table restricted to channel cells.
#include <cmath>
#include <limits>

#include "analysis/fit.h"

namespace ct::analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each measured slope goes to visit(lower node, nodes it stands for, area,
// slope). Windows stay within a stream, so none spans the jump of area at a
// junction; a run of the drop takes the geometric mean of its ends' areas.
template <class Visit>
void measureStreams(const Channel& ch, SlopeWindow window, double length, const Visit& visit) {
  for (int32_t s = 1; s <= static_cast<int32_t>(ch.streams.size()); ++s) {
    const std::vector<int32_t> seq = streamNodes(ch, s);
    auto node = [&](size_t i) -> const ChannelNode& { return ch.nodes[static_cast<size_t>(seq[i])]; };
    const size_t m = seq.size();
    if (window == SlopeWindow::Distance) {
      const double half = length / 2;
      size_t lo = 0, hi = 0;
      for (size_t i = 0; i < m; ++i) {
        while (lo < i && node(i).distance - node(lo).distance > half) ++lo;
        if (hi < i) hi = i;
        while (hi + 1 < m && node(hi + 1).distance - node(i).distance <= half) ++hi;
        const size_t down = lo < i ? lo : (i > 0 ? i - 1 : i);
        const size_t up = hi > i ? hi : (i + 1 < m ? i + 1 : i);
        const double run = node(up).distance - node(down).distance;
        const double slope = run > 0 ? (node(up).elevation - node(down).elevation) / run : kNaN;
        visit(seq[i], std::span<const int32_t>(&seq[i], 1), node(i).area, slope);
      }
    } else {
      size_t k = 0;
      for (size_t j = 1; j < m; ++j) {
        if (node(j).elevation - node(k).elevation < length) continue;
        const double run = node(j).distance - node(k).distance;
        const double slope = run > 0 ? (node(j).elevation - node(k).elevation) / run : kNaN;
        visit(seq[k], std::span<const int32_t>(&seq[k], j - k), std::sqrt(node(k).area * node(j).area), slope);
        k = j;
      }
    }
  }
}

}  // namespace

std::vector<double> nodeSlopes(const Channel& ch, SlopeWindow window, double length) {
  std::vector<double> slope(ch.nodes.size(), kNaN);
  measureStreams(ch, window, length, [&](int32_t, std::span<const int32_t> nodes, double, double s) {
    for (const int32_t i : nodes) slope[static_cast<size_t>(i)] = s;
  });
  return slope;
}

std::vector<SlopeAreaSample> pointSamples(const Channel& ch, SlopeWindow window, double length, double floor,
                                          std::vector<int32_t>* lowerNodes) {
  std::vector<SlopeAreaSample> samples;
  measureStreams(ch, window, length, [&](int32_t lower, std::span<const int32_t>, double area, double s) {
    if (!(area > 0 && s >= floor)) return;
    samples.push_back({area, s});
    if (lowerNodes) lowerNodes->push_back(lower);
  });
  return samples;
}

std::vector<SlopeAreaSample> channelPairs(std::span<const SlopeAreaSample> pairs, double minArea, double floor) {
  std::vector<SlopeAreaSample> kept;
  for (const SlopeAreaSample& p : pairs)
    if (p.area >= minArea && p.area > 0 && p.slope >= floor) kept.push_back(p);
  return kept;
}

}  // namespace ct::analysis
