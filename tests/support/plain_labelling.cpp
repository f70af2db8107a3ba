/*
 * Numbers subbasins by walking the reaches from reach 1 upwards, each reach before its two
 * children. A reach picks a start cell from its points, and the fill paints the cells that drain
 * to it over labels already there, so a later fill upstream cuts its part out of the basin below.
 * Counters, labels and console text are shared by the whole recursion, which makes the visiting
 * order part of the result.
 */
#include "tests/support/plain_labelling.h"

#include <cmath>
#include <sstream>

namespace ct::test {

namespace {

struct Cell {
  double col, row;
  bool inside;
};

struct Plain {
  const std::vector<LinkRecord>& links;
  const std::vector<PointRecord>& points;
  const Subnetwork& reaches;
  const PlainFlowGrid& g;
  PlainLabelResult& out;
  std::ostringstream console;

  // Col and row stay doubles, so a point far off the grid is rejected before the cast in fill.
  // With west 100 and cellsize 10, x = 125 gives 2.5, so column 2; x on the east edge gives ncols,
  // which is outside.
  Cell cellOf(int32_t p) const {
    const PointRecord& pt = points.at(static_cast<size_t>(p));
    Cell c;
    c.col = std::floor((static_cast<double>(pt.x) - g.west) / g.cellsize);
    c.row = std::floor((g.north - static_cast<double>(pt.y)) / g.cellsize);
    c.inside = c.col >= 0 && c.col <= g.ncols - 1 && c.row >= 0 && c.row <= g.nrows - 1;
    return c;
  }

  int16_t code(int32_t i, int32_t j) const { return g.codes[static_cast<size_t>(i) * g.nrows + j]; }
  int32_t& basin(int32_t i, int32_t j) { return out.basin[static_cast<size_t>(i) * g.nrows + j]; }

  // The recursion of the rule, with its checks made where a call would make
  // them, on a work list.
  void basinfill(int32_t i0, int32_t j0, int32_t b) {
    static const int di[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    static const int dj[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
    std::vector<std::pair<int32_t, int32_t>> work{{i0, j0}};
    while (!work.empty()) {
      const auto [i, j] = work.back();
      work.pop_back();
      // A cell that already has b was expanded before, so stopping here also ends a loop in the
      // codes. Other labels are painted over.
      if (basin(i, j) == b) continue;
      // Border cells are not painted, which keeps the eight neighbour reads below inside the grid.
      if (j == 0 || j == g.nrows - 1 || i == 0 || i == g.ncols - 1) continue;
      if (code(i, j) == -1) continue;
      basin(i, j) = b;
      for (int k = 1; k <= 8; ++k) {
        // The code opposite to k: the neighbour at k = 1 drains into this cell when its own code
        // is 5.
        const int into = k <= 4 ? k + 4 : k - 4;
        if (code(i + di[k], j + dj[k]) == into) work.push_back({i + di[k], j + dj[k]});
      }
    }
  }

  void fill(const Cell& c, int64_t b) {
    if (c.inside) basinfill(static_cast<int32_t>(c.col), static_cast<int32_t>(c.row), static_cast<int32_t>(b));
  }

  void reachlabel(int32_t r) {
    const SubnetworkLink& reach = reaches.links.at(static_cast<size_t>(r));
    const LinkRecord& d = links.at(static_cast<size_t>(reach.downLink));
    const int32_t e = d.endPoint;
    bool degenerate = false;
    if (d.startPoint < e) {
      ++out.basins;
      // Only basin 1 includes the end point; a later basin starts one point before it.
      const Cell c = cellOf(out.basins == 1 ? e : e - 1);
      if (!c.inside) console << "Error 1: encountered coordinate outside grid\n";
      fill(c, out.basins);
    } else {
      const Cell ce = cellOf(e);
      if (!ce.inside) console << "Error 2: encountered coordinate outside grid\n";
      const Cell cu = cellOf(links.at(static_cast<size_t>(reach.upLink)).startPoint);
      if (!cu.inside) console << "Error 3: encountered coordinate outside grid\n";
      // Both ends in one cell: the reach takes no basin number, but its children are still
      // visited.
      if (ce.col == cu.col && ce.row == cu.row) {
        degenerate = true;
      } else {
        ++out.basins;
        if (out.basins == 1) {
          fill(ce, out.basins);
        } else {
          int32_t start = -1;
          if (reach.upLink == reach.downLink) {
            console << "Logic error in tree structure\n";
          } else {
            // Going down from the upper link, the last hit wins, so start comes from the link of
            // several points nearest above downLink.
            for (int32_t l = reach.upLink; l != reach.downLink;
                 l = links.at(static_cast<size_t>(l)).downstreamLink) {
              const LinkRecord& rec = links.at(static_cast<size_t>(l));
              if (rec.endPoint > rec.startPoint) start = rec.endPoint - 1;
            }
            if (start < 0) console << "Logic error in tree structure\n";
          }
          if (start >= 0) {
            const Cell c = cellOf(start);
            if (!c.inside) console << "Error 4: encountered coordinate outside grid\n";
            fill(c, out.basins);
          }
        }
      }
    }
    // With N = 2 the counter starts at 3; a root that is not degenerate adds 2 and its two leaves
    // 1 each, ending at 7.
    if (reach.child1 <= 0) {
      ++out.highestReach;
    } else if (degenerate) {
      ++out.highestReach;
      reachlabel(reach.child1);
      reachlabel(reach.child2);
    } else {
      out.highestReach += 2;
      reachlabel(reach.child1);
      reachlabel(reach.child2);
    }
  }
};

}  // namespace

PlainLabelResult plainLabelling(const std::vector<LinkRecord>& links, const std::vector<PointRecord>& points,
                                const Subnetwork& reaches, const PlainFlowGrid& grid) {
  PlainLabelResult out;
  out.basin.assign(static_cast<size_t>(grid.ncols) * static_cast<size_t>(grid.nrows), 0);
  out.highestReach = 2 * int64_t{reaches.N} - 1;
  Plain p{links, points, reaches, grid, out, {}};
  p.reachlabel(1);
  out.console = p.console.str();
  return out;
}

}  // namespace ct::test
