/*
 * Works out slow reference answers for routing over a grid: the level water would fill to, a mask
 * and directions across flats, D-infinity flow and cell counts. The functions share no state and
 * pass results on by argument. plainFlatDirections takes the mask that plainFlatMask built from
 * the same z and p, and plainDinfCells takes the flow that plainDinfFlow returns. Apart from the
 * flow and direction passes and the D8 count, the work is done by sweeping the whole grid until a
 * sweep changes nothing, so the results do not hang on a clever visiting order.
 */
#include "tests/support/plain_routing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ct::test {



namespace {

// The sign is tested first because d8Neighbour gives a negative index off the grid, which must not
// reach the array.
bool data(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

// A quarter of the range leaves room to add a step or double the value in plainFlatMask without
// overflow.
constexpr int32_t kFar = std::numeric_limits<int32_t>::max() / 4;

// 1 + steps from the cells where start holds, through the cells where
// through holds, staying in one set; kFar where none is reached.
template <typename Start, typename Through>
std::vector<int32_t> steps(const GridGeometry& g, const std::vector<size_t>& set, Start start, Through through) {
  // Distances only ever fall from kFar, so the sweeps must end. In a row of a start cell and two
  // through cells the result is 1, 2, 3.
  std::vector<int32_t> d(set.size(), kFar);
  for (size_t i = 0; i < set.size(); ++i)
    if (start(i)) d[i] = 1;
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < set.size(); ++i) {
      // Only through cells are lowered. A start cell that is not one keeps its 1 and still serves
      // as a source for its neighbours.
      if (!through(i)) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        // Equal set names are required, so a count cannot leak into a touching flat of another
        // elevation.
        if (j < 0 || set[static_cast<size_t>(j)] != set[i]) continue;
        const int32_t v = d[static_cast<size_t>(j)] + 1;
        if (d[static_cast<size_t>(j)] < kFar && v < d[i]) d[i] = v, moved = true;
      }
    }
  }
  return d;
}

}  // namespace

// Starts from infinity inside and the ground itself at the edge, then lowers cells until each
// rests on its cheapest way out.
std::vector<float> plainLevelFill(const GridGeometry& g, const std::vector<float>& z) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> w(z.size(), inf);
  for (size_t i = 0; i < z.size(); ++i) {
    bool edge = false;
    // A cell is at the edge when a neighbour is off the grid or NaN, so holes in the data let
    // water out too.
    for (int k = 1; k <= 8; ++k) edge = edge || !data(z, d8Neighbour(g, i, k));
    if (std::isnan(z[i]) || edge) w[i] = z[i];
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < z.size(); ++i) {
      if (std::isnan(z[i])) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (!data(z, j)) continue;
        // Water leaving by j stands at least as high as j's level and this cell's own ground:
        // ground 3 beside level 5 gives 5, ground 7 beside it gives 7. Edge cells already hold
        // their ground and cannot go lower.
        const float v = std::max(z[i], w[static_cast<size_t>(j)]);
        if (v < w[i]) w[i] = v, moved = true;
      }
    }
  }
  return w;
}

std::vector<int32_t> plainFlatMask(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p) {
  const size_t n = z.size();
  // Connected sets of one elevation, named by their least cell.
  std::vector<size_t> set(n);
  // Each cell starts as its own set and takes over smaller names from equal neighbours, so the
  // name is also a valid index for the per-set arrays below.
  for (size_t i = 0; i < n; ++i) set[i] = i;
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < n; ++i) {
      if (std::isnan(z[i])) continue;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        if (data(z, j) && z[static_cast<size_t>(j)] == z[i] && set[static_cast<size_t>(j)] < set[i])
          set[i] = set[static_cast<size_t>(j)], moved = true;
      }
    }
  }
  auto flat = [&](size_t i) { return p[i] == 0; };
  auto touches = [&](size_t i, auto rule) {
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = d8Neighbour(g, i, k);
      if (data(z, j) && rule(static_cast<size_t>(j))) return true;
    }
    return false;
  };
  // low marks draining cells beside a flat cell of their own elevation, high marks flat cells
  // beside higher ground. drainable is indexed by set name, not by cell.
  std::vector<char> low(n, 0), high(n, 0), drainable(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(z[i])) continue;
    low[i] = p[i] > 0 && touches(i, [&](size_t j) { return flat(j) && z[j] == z[i]; });
    high[i] = flat(i) && touches(i, [&](size_t j) { return z[j] > z[i]; });
    if (low[i]) drainable[set[i]] = 1;
  }
  // A set without a low cell has no way out, so its flat cells fail here and keep mask 0.
  auto onFlat = [&](size_t i) { return !std::isnan(z[i]) && flat(i) && drainable[set[i]]; };
  // Cells of other sets never pass a step on, since each set stays apart.
  const std::vector<int32_t> towards =
      steps(g, set, [&](size_t i) { return low[i] != 0; }, onFlat);
  // Here the start cells are flat themselves, while the towards count starts from low cells, which
  // drain and so are not.
  const std::vector<int32_t> away = steps(g, set, [&](size_t i) { return onFlat(i) && high[i]; }, onFlat);
  std::vector<int32_t> highest(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (onFlat(i) && away[i] < kFar) highest[set[i]] = std::max(highest[set[i]], away[i]);
  std::vector<int32_t> mask(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (low[i]) mask[i] = 2;
    // Take a low cell, then flat cells A and B, with B beside higher ground. towards is 2 and 3,
    // away 2 and 1, highest 2, so A gets 4 + 0 = 4 and B gets 6 + 1 = 7. With 2 on the low cell
    // the mask falls 7, 4, 2 towards the drain.
    if (onFlat(i)) mask[i] = 2 * towards[i] + (away[i] < kFar ? highest[set[i]] - away[i] : 0);
  }
  return mask;
}

std::vector<int16_t> plainFlatDirections(const GridGeometry& g, const std::vector<float>& z,
                                         const std::vector<int16_t>& p, const std::vector<int32_t>& mask) {
  std::vector<int16_t> out = p;
  for (size_t i = 0; i < z.size(); ++i) {
    // Mask 0 on a flat cell means its set has no drain, so its code stays 0.
    if (std::isnan(z[i]) || p[i] != 0 || mask[i] == 0) continue;
    for (int k = 1; k <= 8; ++k) {
      const int64_t j = d8Neighbour(g, i, k);
      // Each step must go to a strictly smaller mask, which keeps the new directions from forming
      // a ring within a flat.
      if (!data(z, j) || z[static_cast<size_t>(j)] != z[i] || mask[static_cast<size_t>(j)] >= mask[i]) continue;
      const int best = out[i];
      // out[i] is still 0 until a neighbour qualifies. The strict comparison leaves a tie with the
      // lower code.
      if (best == 0 || mask[static_cast<size_t>(j)] < mask[static_cast<size_t>(d8Neighbour(g, i, best))]) out[i] = static_cast<int16_t>(k);
    }
  }
  return out;
}

terrain::DinfFlow plainDinfFlow(const GridGeometry& g, const std::vector<float>& z, const std::vector<int16_t>& p) {
  const size_t n = z.size();
  terrain::DinfFlow f;
  // Cells without data are skipped below and keep -1, which plainDinfCells reads as no cell at
  // all.
  f.first.assign(n, -1);
  f.second.assign(n, -1);
  f.share.assign(n, 0);
  f.slope.assign(n, terrain::kNoData);
  const double quarter = std::numbers::pi / 4, d = g.cellsize, diagonal = g.cellsize * std::sqrt(2.0);
  // Cardinal and diagonal cell of each facet, counter-clockwise from the east.
  const int facets[8][2] = {{1, 2}, {3, 2}, {3, 4}, {5, 4}, {5, 6}, {7, 6}, {7, 8}, {1, 8}};
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(z[i])) continue;
    const double e0 = z[i];
    // Off the grid and no data both come back as NaN, so one test per facet cell covers both.
    auto at = [&](int k) {
      const int64_t j = d8Neighbour(g, i, k);
      return j < 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(z[static_cast<size_t>(j)]);
    };
    // Even codes are the diagonal neighbours, a factor of root two further away.
    auto toward = [&](int k) { return (e0 - at(k)) / (k % 2 == 0 ? diagonal : d); };
    double best = 0, bestAngle = 0;
    int facet = -1;
    for (int k = 0; k < 8; ++k) {
      const int e1 = facets[k][0], e2 = facets[k][1];
      if (std::isnan(at(e1)) || std::isnan(at(e2))) continue;
      // With cell size 1 and elevations 10 here, 8 at e1 and 7 at e2, s1 is 2 and s2 is 1. The
      // angle is about 0.464, the slope 2.236, and the share for the diagonal cell 0.59.
      const double s1 = toward(e1), s2 = (at(e1) - at(e2)) / d;
      double angle = std::atan2(s2, s1), s = std::hypot(s1, s2);
      if (angle < 0) {
        angle = 0;
        s = s1;
      } else if (angle > quarter) {
        angle = quarter;
        s = toward(e2);
      }
      if (s > best) best = s, bestAngle = angle, facet = k;
    }
    if (facet >= 0) {
      f.first[i] = static_cast<int8_t>(facets[facet][0]);
      f.second[i] = static_cast<int8_t>(facets[facet][1]);
      f.share[i] = static_cast<float>(std::min(1.0, bestAngle / quarter));
      f.slope[i] = static_cast<float>(best);
      continue;
    }
    // No facet falls, as in pits and on flats. Both receivers get the same code, which
    // plainDinfCells takes as the whole flow whatever the share; code 0 passes nothing on.
    const int code = p[i] > 0 ? p[i] : 0;
    f.first[i] = f.second[i] = static_cast<int8_t>(code);
    f.slope[i] = code > 0 && !std::isnan(at(code)) ? static_cast<float>(toward(code)) : 0.0f;
  }
  return f;
}

std::vector<double> plainDinfCells(const GridGeometry& g, const terrain::DinfFlow& f) {
  const size_t n = f.first.size();
  // The part of cell j's water that its neighbour at code k receives.
  auto part = [&](size_t j, int k) {
    // Covers both -1 (no data) and 0 (no direction).
    if (f.first[j] <= 0) return 0.0;
    const double s = f.share[j];
    if (f.first[j] == f.second[j]) return f.first[j] == k ? 1.0 : 0.0;
    return f.first[j] == k ? 1 - s : f.second[j] == k ? s : 0.0;
  };
  std::vector<double> a(n, 0);
  // Each sweep reads only the previous sweep's areas. Three cells draining in a row go 1 1 1, then
  // 1 2 2, then 1 2 3, and a fourth sweep finds no change. The flow must not pass its whole water
  // round a ring, or the areas would grow without settling.
  for (bool moved = true; moved;) {
    std::vector<double> next(n, 0);
    for (size_t i = 0; i < n; ++i) {
      if (f.first[i] < 0) continue;
      double v = 1;
      for (int k = 1; k <= 8; ++k) {
        const int64_t j = d8Neighbour(g, i, k);
        // kD8Inflow[k] is the code by which neighbour k points back at this cell.
        if (j >= 0) v += part(static_cast<size_t>(j), kD8Inflow[k]) * a[static_cast<size_t>(j)];
      }
      next[i] = v;
    }
    moved = next != a;
    a.swap(next);
  }
  return a;
}

std::vector<int32_t> plainD8Area(const GridGeometry& g, const std::vector<int16_t>& p) {
  std::vector<int32_t> area(p.size(), -1);
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] >= 0) area[i] = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] < 0) continue;
    size_t at = i;
    // A path without a ring visits no cell twice, so this bound cuts none short; it only stops a
    // walk caught in a ring.
    for (size_t steps = 0; steps <= p.size(); ++steps) {
      ++area[at];
      const int64_t j = p[at] >= 1 && p[at] <= 8 ? d8Neighbour(g, at, p[at]) : -1;
      if (j < 0 || p[static_cast<size_t>(j)] < 0) break;
      at = static_cast<size_t>(j);
    }
  }
  return area;
}

}  // namespace ct::test
