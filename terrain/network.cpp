// The channel network of the largest basin as link and point records: links
// run between sources and junctions, a junction of three or more channels is
// split into binary ones by links of a single point, and each link carries
// its Strahler order (Strahler 1957).
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/parallel.h"
#include "grid/metric.h"
#include "terrain/routing.h"
#include "terrain/terrain.h"

namespace ct::terrain {

namespace {

int opposite(int k) { return k <= 4 ? k + 4 : k - 4; }

struct LinkTask {
  int32_t link;
  size_t endCell;
  int64_t firstUp;  // cell above endCell where the walk up starts; -1: endCell itself
  double endDistance;  // endCell's distance to the outlet along the channel
};

struct ChainCell {
  size_t cell;
  double distance;
};

// The grids a network is traced on: held whole, or as the list of the
// channel cells alone (tiles gathered from ranks that each hold a part).
struct WholeGrids {
  std::span<const float> z;
  std::span<const int16_t> p;
  std::span<const int32_t> ad8;
  std::span<const uint64_t> units;  // true areas; empty on a projected grid
  size_t slots() const { return p.size(); }
  size_t slot(size_t i) const { return i; }
  int16_t code(size_t i) const { return p[i]; }
  float elevation(size_t i) const { return z[i]; }
  int32_t cellsAbove(size_t i) const { return ad8[i]; }
  uint64_t trueUnits(size_t i) const { return units[i]; }
};

struct ChannelList {
  std::span<const ChannelCell> cells;  // sorted by index
  size_t slots() const { return cells.size(); }
  size_t slot(size_t i) const {
    const auto at = std::lower_bound(cells.begin(), cells.end(), i,
                                     [](const ChannelCell& c, size_t index) { return c.index < index; });
    return at != cells.end() && at->index == i ? static_cast<size_t>(at - cells.begin()) : cells.size();
  }
  // A cell off the list is no channel: no code drains it into the network.
  int16_t code(size_t i) const {
    const size_t s = slot(i);
    return s < cells.size() ? cells[s].p : int16_t{-1};
  }
  float elevation(size_t i) const { return cells[slot(i)].z; }
  int32_t cellsAbove(size_t i) const {
    const size_t s = slot(i);
    return s < cells.size() ? cells[s].ad8 : 0;
  }
  uint64_t trueUnits(size_t i) const {
    const size_t s = slot(i);
    return s < cells.size() ? cells[s].units : 0;
  }
};

// The areas a network is built on: in cells at a projected grid's cell
// size, or true areas on a geographic grid.
template <class Grids>
struct CellAreas {
  const Grids& grids;
  double threshold;
  double cellArea;
  int32_t key(size_t i) const { return grids.cellsAbove(i); }
  bool below(size_t i) const { return static_cast<double>(grids.cellsAbove(i)) < threshold; }
  float pointArea(size_t i) const { return static_cast<float>(grids.cellsAbove(i) * cellArea); }
};

template <class Grids>
struct TrueAreas {
  const Grids& grids;
  double unit;
  double threshold;
  bool byArea;
  uint64_t thresholdUnits;
  uint64_t key(size_t i) const { return grids.trueUnits(i); }
  bool below(size_t i) const {
    return byArea ? grids.trueUnits(i) < thresholdUnits : static_cast<double>(grids.cellsAbove(i)) < threshold;
  }
  float pointArea(size_t i) const { return static_cast<float>(static_cast<double>(grids.trueUnits(i)) * unit); }
};

uint64_t unitsOf(double threshold, double unit) {
  const double units = std::ceil(threshold / unit);
  return units >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(std::max(0.0, units));
}

// The outlet of the largest basin: off the outermost ring (cells there are
// outside every subbasin that the flow-direction grid can describe), the
// largest area among the cells whose downstream cell is on the ring or
// without data. Each block keeps its first largest; the blocks are then
// taken in column order, so that the first in column-major order wins among
// equals whatever the threads.
template <class Areas>
int64_t largestOutlet(const GridGeometry& g, std::span<const int16_t> p, const Areas& areas, Spread spread,
                      const Context& ctx) {
  int64_t outlet = -1;
  if (g.ncols <= 2 || g.nrows <= 2) return outlet;
  const int32_t block = std::max<int32_t>(1, spread.block);
  std::vector<int64_t> best(static_cast<size_t>((g.ncols + block - 1) / block), -1);
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    int64_t found = -1;
    for (int32_t c = std::max(first, 1); c < std::min(end, g.ncols - 1); ++c)
      for (int32_t r = 1; r < g.nrows - 1; ++r) {
        const size_t i = g.index(c, r);
        const int code = p[i];
        if (code < 0) continue;
        // Off the ring every code names a cell on the grid.
        if (code >= 1 && code <= 8) {
          const int32_t dc = c + kD8ColumnOffset[code], dr = r + kD8RowOffset[code];
          if (!g.onRing(dc, dr) && p[g.index(dc, dr)] >= 0) continue;
        }
        if (found < 0 || areas.key(i) > areas.key(static_cast<size_t>(found))) found = static_cast<int64_t>(i);
      }
    best[static_cast<size_t>(first / block)] = found;
  }, ctx);
  for (const int64_t i : best)
    if (i >= 0 && (outlet < 0 || areas.key(static_cast<size_t>(i)) > areas.key(static_cast<size_t>(outlet))))
      outlet = i;
  return outlet;
}

template <class Grids, class Areas>
Network build(const GridGeometry& g, const Grids& grids, const Areas& areas, int64_t outletCell,
              const Context& ctx) {
  ctx.check();
  const CellMetric metric(g);
  Network net;
  net.outlet = outletCell;
  if (net.outlet < 0) return net;
  const size_t outlet = static_cast<size_t>(net.outlet);
  net.basinCells = grids.cellsAbove(outlet);
  if (areas.below(outlet)) return net;

  // Channel cells draining straight into cell i: those of area at least
  // the threshold; since area only grows downstream, they all belong to the
  // outlet's network. The ring stays out of the network as it stays out of
  // the outlet: a channel there would feed the outlet straight from the
  // grid's edge. Cell i, the outlet or a channel cell, lies off the ring, so
  // its neighbours are on the grid at fixed offsets.
  int64_t offset[9] = {0};
  for (int k = 1; k <= 8; ++k) offset[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * g.nrows + kD8RowOffset[k];
  auto channelsInto = [&](size_t i, size_t* out) {
    const int32_t c = g.column(i), r = static_cast<int32_t>(i - g.index(c, 0));
    int count = 0;
    for (int k = 1; k <= 8; ++k) {
      const size_t j = static_cast<size_t>(static_cast<int64_t>(i) + offset[k]);
      if (grids.code(j) != opposite(k) || areas.below(j)) continue;
      if (g.onRing(c + kD8ColumnOffset[k], r + kD8RowOffset[k])) continue;
      out[count++] = j;
    }
    return count;
  };

  // Breadth-first from the outlet: downstream cells come first, so the
  // Strahler orders can be formed from the last cell back. The orders are
  // kept per cell in a byte (an order never exceeds 33 on fewer than 2^32
  // cells), so that no cell-sized table of positions is needed.
  std::vector<uint32_t> order{static_cast<uint32_t>(outlet)};
  size_t ups[8];
  for (size_t head = 0; head < order.size(); ++head) {
    const int count = channelsInto(order[head], ups);
    for (int u = 0; u < count; ++u) order.push_back(static_cast<uint32_t>(ups[u]));
  }
  std::vector<uint8_t> strahler(grids.slots(), 0);
  auto orderAt = [&](size_t i) -> uint8_t& { return strahler[grids.slot(i)]; };
  // A junction of k channels makes 2k - 2 links; every cell is one point, and
  // every link but link 0 also repeats the junction it leaves. Knowing both
  // counts, the records are made in place without regrowing.
  size_t links = 1;
  for (size_t q = order.size(); q-- > 0;) {
    const int count = channelsInto(order[q], ups);
    if (count >= 2) links += 2 * static_cast<size_t>(count) - 2;
    int32_t best = 0, atBest = 0;
    for (int u = 0; u < count; ++u) {
      const int32_t s = orderAt(ups[u]);
      if (s > best) {
        best = s;
        atBest = 1;
      } else if (s == best) {
        ++atBest;
      }
    }
    orderAt(order[q]) = static_cast<uint8_t>(count == 0 ? 1 : atBest >= 2 ? best + 1 : best);
  }
  net.links.reserve(links);
  net.points.reserve(order.size() + links - 1);
  order = std::vector<uint32_t>();
  // The distance to the outlet grows by one step per cell up the channel.
  auto stepUp = [&](size_t cell, double below) { return below + metric.step(g.row(cell), grids.code(cell)); };

  auto addPoint = [&](size_t cell, double distance) {
    const double x = g.bndbox[0] + (g.column(cell) + 0.5) * g.cellsize;
    const double y = g.bndbox[3] - (g.row(cell) + 0.5) * g.cellsize;
    net.points.push_back(PointRecord{static_cast<float>(x), static_cast<float>(y),
                                     static_cast<float>(distance), grids.elevation(cell),
                                     areas.pointArea(cell)});
    return static_cast<int32_t>(net.points.size() - 1);
  };
  auto newLink = [&](int32_t down) {
    const int32_t id = static_cast<int32_t>(net.links.size());
    net.links.push_back(LinkRecord{id, 0, 0, down, -1, -1, 1});
    return id;
  };

  std::vector<LinkTask> tasks{LinkTask{newLink(-1), outlet, -1, 0.0}};
  std::vector<ChainCell> chain;
  for (size_t t = 0; t < tasks.size(); ++t) {
    if ((t & 0x3ff) == 0) ctx.check();
    const LinkTask task = tasks[t];
    chain.assign(1, ChainCell{task.endCell, task.endDistance});
    if (task.firstUp >= 0) {
      const size_t up = static_cast<size_t>(task.firstUp);
      chain.push_back(ChainCell{up, stepUp(up, task.endDistance)});
    }
    int count;
    while ((count = channelsInto(chain.back().cell, ups)) == 1)
      chain.push_back(ChainCell{ups[0], stepUp(ups[0], chain.back().distance)});
    const size_t top = chain.back().cell;
    const double topDistance = chain.back().distance;
    // Point numbers grow downstream.
    net.links[task.link].startPoint = static_cast<int32_t>(net.points.size());
    for (size_t q = chain.size(); q-- > 0;) addPoint(chain[q].cell, chain[q].distance);
    net.links[task.link].endPoint = static_cast<int32_t>(net.points.size() - 1);
    if (count == 0) {
      ++net.sources;
      continue;
    }

    // Higher orders, then larger areas, join first: folding the branches in
    // that order gives every link the Strahler order of the multi-way junction.
    auto before = [&](size_t a, size_t b) {
      const int32_t sa = orderAt(a), sb = orderAt(b);
      if (sa != sb) return sa > sb;
      if (areas.key(a) != areas.key(b)) return areas.key(a) > areas.key(b);
      return a < b;
    };
    // At most eight branches: an insertion sort (std::sort here trips a
    // false array-bounds warning of GCC 12).
    for (int m = 1; m < count; ++m)
      for (int q = m; q > 0 && before(ups[q], ups[q - 1]); --q) std::swap(ups[q], ups[q - 1]);
    // joins[m] takes branch m + 1 and what joined below it; joins[0] is this
    // link, the others single-point links at the junction cell. Each is made
    // before the links above it so that links are numbered upstream.
    int32_t joins[8];
    joins[0] = task.link;
    for (int m = 1; m < count - 1; ++m) {
      joins[m] = newLink(joins[m - 1]);
      net.links[joins[m]].startPoint = net.links[joins[m]].endPoint = addPoint(top, topDistance);
    }
    for (int m = 0; m < count - 1; ++m) {
      int32_t first;
      if (m == count - 2) {
        first = newLink(joins[m]);
        tasks.push_back(LinkTask{first, top, static_cast<int64_t>(ups[0]), topDistance});
      } else {
        first = joins[m + 1];
      }
      const int32_t second = newLink(joins[m]);
      tasks.push_back(LinkTask{second, top, static_cast<int64_t>(ups[count - 1 - m]), topDistance});
      net.links[joins[m]].upstreamLink1 = first;
      net.links[joins[m]].upstreamLink2 = second;
    }
  }

  assert(net.links.size() == links && net.points.size() == net.points.capacity());
  // Upstream links have larger numbers than the link they flow into.
  for (size_t k = net.links.size(); k-- > 0;) {
    LinkRecord& l = net.links[k];
    if (l.upstreamLink1 > 0)
      l.order = strahlerJoin(net.links[static_cast<size_t>(l.upstreamLink1)].order,
                              net.links[static_cast<size_t>(l.upstreamLink2)].order);
  }
  return net;
}

}  // namespace

Network buildNetwork(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                     std::span<const int32_t> ad8, double threshold, int64_t given, Spread spread,
                     const Context& ctx) {
  const WholeGrids grids{z, p, ad8, {}};
  const CellAreas<WholeGrids> areas{grids, threshold, g.cellsize * g.cellsize};
  return build(g, grids, areas, given >= 0 ? given : largestOutlet(g, p, areas, spread, ctx), ctx);
}

Network buildNetwork(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                     std::span<const int32_t> ad8, const TrueArea& area, double threshold, bool areaThreshold,
                     int64_t given, Spread spread, const Context& ctx) {
  const WholeGrids grids{z, p, ad8, std::span<const uint64_t>(area.units)};
  const TrueAreas<WholeGrids> areas{grids, area.unit, threshold, areaThreshold, unitsOf(threshold, area.unit)};
  return build(g, grids, areas, given >= 0 ? given : largestOutlet(g, p, areas, spread, ctx), ctx);
}

OutletCandidate largestOutletCandidate(const GridGeometry& g, const TileBox& box, std::span<const int16_t> pHalo,
                                       std::span<const uint64_t> keys) {
  OutletCandidate best;
  const HaloIndex at{box};
  for (int32_t lc = 0; lc < box.ncols; ++lc)
    for (int32_t lr = 0; lr < box.nrows; ++lr) {
      const int32_t c = box.col0 + lc, r = box.row0 + lr;
      if (g.onRing(c, r)) continue;
      const int code = pHalo[at.at(lc, lr)];
      if (code < 0) continue;
      if (code >= 1 && code <= 8) {
        const int32_t dc = kD8ColumnOffset[code], dr = kD8RowOffset[code];
        if (!g.onRing(c + dc, r + dr) && pHalo[at.at(lc + dc, lr + dr)] >= 0) continue;
      }
      const uint64_t key = keys[static_cast<size_t>(lc) * static_cast<size_t>(box.nrows) + static_cast<size_t>(lr)];
      best = better(best, OutletCandidate{key, static_cast<int64_t>(g.index(c, r))});
    }
  return best;
}

bool isChannelCell(int32_t ad8, uint64_t units, const ChannelRule& rule) {
  if (rule.geographic && rule.byArea) return units >= unitsOf(rule.threshold, rule.unit);
  return !(static_cast<double>(ad8) < rule.threshold);
}

Network buildNetwork(const GridGeometry& g, std::span<const ChannelCell> cells, const ChannelRule& rule, int64_t outlet,
                     const Context& ctx) {
  const ChannelList grids{cells};
  if (outlet >= 0 && grids.slot(static_cast<size_t>(outlet)) == cells.size())
    throw std::invalid_argument("the outlet is not among the channel cells");
  if (rule.geographic) {
    const TrueAreas<ChannelList> areas{grids, rule.unit, rule.threshold, rule.byArea, unitsOf(rule.threshold, rule.unit)};
    return build(g, grids, areas, outlet, ctx);
  }
  return build(g, grids, CellAreas<ChannelList>{grids, rule.threshold, g.cellsize * g.cellsize}, outlet, ctx);
}

namespace {

void appendFloat(std::string& s, float v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  s += ' ';
  s.append(buf, res.ptr);
}

void appendInt(std::string& s, int32_t v) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const size_t len = static_cast<size_t>(res.ptr - buf);
  s.append(len < 7 ? 7 - len : 1, ' ');
  s.append(buf, len);
}

}  // namespace

NetworkText networkText(const Network& net, const Context& ctx) {
  // Pieces of records side by side, joined in order: the shortest float of
  // each value is most of a large network's writing.
  constexpr size_t kPerPiece = 4096;
  auto inPieces = [&ctx](size_t count, auto line) {
    const size_t pieces = (count + kPerPiece - 1) / kPerPiece;
    std::vector<std::string> text(pieces);
    ct::onThreads(pieces < 4 ? 1 : ctx.threadCount(), pieces, [&](size_t k) {
      ctx.check();
      for (size_t q = k * kPerPiece; q < std::min(count, (k + 1) * kPerPiece); ++q) {
        line(q, text[k]);
        text[k] += '\n';
      }
    });
    size_t size = 0;
    for (const std::string& t : text) size += t.size();
    std::string whole;
    whole.reserve(size);
    for (const std::string& t : text) whole += t;
    return whole;
  };
  NetworkText text;
  text.tree = inPieces(net.links.size(), [&](size_t q, std::string& s) {
    const LinkRecord& l = net.links[q];
    for (int32_t v : {l.firstValue, l.startPoint, l.endPoint, l.downstreamLink, l.upstreamLink1, l.upstreamLink2, l.order})
      appendInt(s, v);
  });
  text.coord = inPieces(net.points.size(), [&](size_t q, std::string& s) {
    const PointRecord& pt = net.points[q];
    for (float v : {pt.x, pt.y, pt.distance, pt.elevation, pt.area}) appendFloat(s, v);
  });
  return text;
}

}  // namespace ct::terrain
