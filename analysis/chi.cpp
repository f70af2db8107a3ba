// Chi analysis (Perron & Royden 2013): chi = integral of (A0 / A)^theta dx
// from the outlet upstream, A0 = 1; the concavity at which tributaries and
// main stem fall on one line in chi-elevation space (after Mudd et al. 2014);
// steepness as the slope of elevation against chi.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/chi.h"

namespace ct::analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

namespace {

// What chi needs of the nodes, packed once for a scan of many concavities.
struct ChiInput {
  std::vector<int32_t> down;
  std::vector<double> step, logArea;  // distance to the node below; ln A (NaN for A <= 0)
};

ChiInput chiInput(const Channel& ch) {
  ChiInput in;
  const size_t n = ch.nodes.size();
  in.down.resize(n);
  in.step.resize(n);
  in.logArea.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const ChannelNode& node = ch.nodes[i];
    in.down[i] = node.down;
    in.step[i] = node.down < 0 ? 0.0 : std::abs(node.distance - ch.nodes[static_cast<size_t>(node.down)].distance);
    in.logArea[i] = node.area > 0 ? std::log(node.area) : kNaN;
  }
  return in;
}

void chiFrom(const ChiInput& in, double theta, std::vector<double>& f, std::vector<double>& chi) {
  const size_t n = in.down.size();
  f.resize(n);
  chi.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) f[i] = std::exp(-theta * in.logArea[i]);
  // A node's downstream node always comes first.
  for (size_t i = 0; i < n; ++i) {
    const int32_t d = in.down[i];
    if (d >= 0) chi[i] = chi[static_cast<size_t>(d)] + 0.5 * (f[i] + f[static_cast<size_t>(d)]) * in.step[i];
  }
}

}  // namespace

std::vector<double> chiValues(const Channel& ch, double theta) {
  std::vector<double> f, chi;
  chiFrom(chiInput(ch), theta, f, chi);
  return chi;
}

double collinearityMisfit(const Channel& ch, std::span<const int32_t> stem, std::span<const double> chi) {
  std::vector<std::pair<double, double>> trunk;  // chi, elevation
  std::vector<uint8_t> onStem(ch.nodes.size(), 0);
  for (const int32_t i : stem) {
    onStem[static_cast<size_t>(i)] = 1;
    // A chi that is not finite (above a point of no area) cannot be ordered.
    if (std::isfinite(chi[static_cast<size_t>(i)]))
      trunk.emplace_back(chi[static_cast<size_t>(i)], ch.nodes[static_cast<size_t>(i)].elevation);
  }
  // Along the main stem from the outlet chi never decreases: usually sorted already.
  auto byChi = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(trunk.begin(), trunk.end(), byChi)) std::stable_sort(trunk.begin(), trunk.end(), byChi);
  if (trunk.size() < 2) return kNaN;
  double sum = 0;
  int64_t n = 0;
  for (size_t i = 0; i < ch.nodes.size(); ++i) {
    const double c = chi[i];
    if (onStem[i] || !(c >= trunk.front().first && c <= trunk.back().first)) continue;
    auto hi = std::upper_bound(trunk.begin(), trunk.end(), c, [](double v, const auto& t) { return v < t.first; });
    if (hi == trunk.end()) --hi;
    const auto lo = hi - 1;
    const double span = hi->first - lo->first;
    const double z = span > 0 ? lo->second + (hi->second - lo->second) * (c - lo->first) / span : hi->second;
    const double r = ch.nodes[i].elevation - z;
    sum += r * r;
    ++n;
  }
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : kNaN;
}

ConcavityScan scanConcavity(const Channel& ch, std::span<const int32_t> stem, double min, double max, double step) {
  ConcavityScan scan;
  if (!(step > 0)) return scan;
  double bestMisfit = std::numeric_limits<double>::infinity();
  const ChiInput in = chiInput(ch);
  std::vector<double> f, chi;
  // Counted steps, so that the grid does not drift with repeated additions.
  for (int64_t k = 0;; ++k) {
    const double theta = min + static_cast<double>(k) * step;
    if (theta > max + step * 1e-9) break;
    chiFrom(in, theta, f, chi);
    const double misfit = collinearityMisfit(ch, stem, chi);
    scan.theta.push_back(theta);
    scan.misfit.push_back(misfit);
    if (misfit < bestMisfit) {
      bestMisfit = misfit;
      scan.best = theta;
      scan.valid = true;
    }
  }
  return scan;
}

LineFit elevationAgainstChi(const Channel& ch, std::span<const int32_t> nodes, std::span<const double> chi) {
  std::vector<double> x, y;
  x.reserve(nodes.size());
  y.reserve(nodes.size());
  for (const int32_t i : nodes) {
    x.push_back(chi[static_cast<size_t>(i)]);
    y.push_back(ch.nodes[static_cast<size_t>(i)].elevation);
  }
  return leastSquares(x, y);
}

ChiSteepness chiSteepness(const Channel& ch, std::span<const double> chi) {
  ChiSteepness s;
  const size_t IT = ch.begin.empty() ? 0 : ch.begin.size() - 1;
  s.links.resize(IT + 1);
  std::vector<int32_t> nodes;
  // Each run or stream with the node it drains into, so that a run of one
  // point still spans a stretch of channel.
  auto withOutletNode = [&](std::vector<int32_t>& v) {
    if (!v.empty() && ch.nodes[static_cast<size_t>(v.front())].down >= 0)
      v.insert(v.begin(), ch.nodes[static_cast<size_t>(v.front())].down);
  };
  for (size_t k = 1; k <= IT; ++k) {
    nodes.clear();
    for (int32_t i = ch.begin[k]; i < ch.end[k]; ++i) nodes.push_back(i);
    withOutletNode(nodes);
    s.links[k] = elevationAgainstChi(ch, nodes, chi);
  }
  s.streams.resize(ch.streams.size() + 1);
  for (size_t st = 1; st <= ch.streams.size(); ++st) {
    nodes = streamNodes(ch, static_cast<int32_t>(st));
    withOutletNode(nodes);
    s.streams[st] = elevationAgainstChi(ch, nodes, chi);
  }
  return s;
}

}  // namespace ct::analysis
