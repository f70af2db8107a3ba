// The tiled level fill. Within a tile this is fillLevelTiled's flood of a
// strip, with every border cell a seed of its own label rather than one
// label a region of border cells: a tile then knows the labels across its
// border from their places alone, and needs from its neighbours nothing but
// the halo's elevations. A border cell on the edge of the data spills into
// the outlets at no height.
#include "terrain/tiled_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "terrain/priority_flood.h"
#include "grid/grid.h"

namespace ct::terrain {

namespace {

// The tile's own labels: outlets, cells not reached yet, border cell k as
// kFirst + k.
constexpr uint32_t kUnreached = 0, kOutlet = 1, kFirst = 2;
constexpr uint32_t kWithoutData = std::numeric_limits<uint32_t>::max();

// f(c, r) for the tile's border cells, column-major.
template <class F>
void eachBorderCell(const TileBox& box, F f) {
  for (int32_t c = 0; c < box.ncols; ++c) {
    if (c == 0 || c == box.ncols - 1) {
      for (int32_t r = 0; r < box.nrows; ++r) f(c, r);
    } else {
      f(c, 0);
      if (box.nrows > 1) f(c, box.nrows - 1);
    }
  }
}

FillLabel wholeLabel(const Tiling& tiling, const TileBox& box, int32_t c, int32_t r) {
  return 1 + static_cast<uint64_t>(box.col0 + c) * static_cast<uint64_t>(tiling.nrows) +
         static_cast<uint64_t>(box.row0 + r);
}

}  // namespace

std::vector<LabelSpill> floodFillTile(const Tiling& tiling, size_t t, std::span<float> z, FloodedTile& kept) {
  const HaloIndex at{tiling.box(t)};
  const TileBox& box = at.box;
  kept.box = box;
  std::vector<uint32_t>& label = kept.label;
  label.assign(at.cells(), kWithoutData);
  const ptrdiff_t w = box.nrows + 2;
  ptrdiff_t offset[9] = {0};
  for (int k = 1; k <= 8; ++k) offset[k] = kD8ColumnOffset[k] * w + kD8RowOffset[k];
  auto edgeOfData = [&](size_t i) {
    for (int k = 1; k <= 8; ++k)
      if (std::isnan(z[static_cast<size_t>(static_cast<ptrdiff_t>(i) + offset[k])])) return true;
    return false;
  };

  flood::Spills spills;
  std::vector<FillLabel> border;  // the whole grid's label of border cell k
  flood::RadixHeap open;
  for (int32_t c = 0; c < box.ncols; ++c)
    for (int32_t r = 0; r < box.nrows; ++r) {
      const size_t i = at.at(c, r);
      const bool onBorder = c == 0 || r == 0 || c == box.ncols - 1 || r == box.nrows - 1;
      // Border cells are numbered with or without data, as tileFillLevels
      // numbers them.
      if (onBorder) border.push_back(wholeLabel(tiling, box, c, r));
      if (std::isnan(z[i])) continue;
      if (onBorder) {
        label[i] = kFirst + static_cast<uint32_t>(border.size() - 1);
        if (edgeOfData(i)) spills.add(kOutlet, label[i], -std::numeric_limits<float>::infinity());
      } else {
        label[i] = edgeOfData(i) ? kOutlet : kUnreached;
      }
      if (label[i] != kUnreached) open.push(flood::orderedBits(z[i]), static_cast<uint32_t>(i));
    }

  // Every seed holds its label: a cell comes out of the queue once, with
  // the label of the cell that reached it.
  std::vector<uint32_t> atLevel;
  while (!atLevel.empty() || !open.empty()) {
    size_t i;
    if (!atLevel.empty()) {
      i = atLevel.back();
      atLevel.pop_back();
    } else {
      i = open.pop();
    }
    const uint32_t own = label[i];
    const float level = z[i];
    for (int k = 1; k <= 8; ++k) {
      const size_t j = static_cast<size_t>(static_cast<ptrdiff_t>(i) + offset[k]);
      const uint32_t other = label[j];
      if (other == kUnreached) {
        label[j] = own;
        if (z[j] <= level) {
          z[j] = level;
          atLevel.push_back(static_cast<uint32_t>(j));
        } else {
          open.push(flood::orderedBits(z[j]), static_cast<uint32_t>(j));
        }
      } else if (other != own && other != kWithoutData) {
        spills.add(own, other, std::max(level, z[j]));
      }
    }
  }

  // Of the spills inside the tile only a minimum spanning forest (Kruskal)
  // is sent: the highest spill on the way between two labels is the same
  // over the forest as over all of them, and it is all the solve asks. At
  // most one spill a label is left.
  std::vector<flood::Spill> inside = spills.take();
  std::sort(inside.begin(), inside.end(), [](const flood::Spill& x, const flood::Spill& y) {
    return x.level != y.level ? x.level < y.level : x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  std::vector<uint32_t> root(kFirst + border.size());
  for (uint32_t k = 0; k < root.size(); ++k) root[k] = k;
  auto find = [&](uint32_t k) {
    while (root[k] != k) k = root[k] = root[root[k]];
    return k;
  };
  auto whole = [&](uint32_t own) { return own == kOutlet ? kOutletLabel : border[own - kFirst]; };
  std::vector<LabelSpill> out;
  for (const flood::Spill& s : inside) {
    const uint32_t a = find(s.a), b = find(s.b);
    if (a == b) continue;
    root[a] = b;
    const FillLabel wa = whole(s.a), wb = whole(s.b);
    out.push_back(LabelSpill{std::min(wa, wb), std::max(wa, wb), s.level});
  }
  // Across the border both cells are seeds, and keep their elevations:
  // the tiles on both sides find the same spill, and the one holding the
  // lower label gives it.
  eachBorderCell(box, [&](int32_t c, int32_t r) {
    const size_t i = at.at(c, r);
    if (label[i] == kWithoutData) return;
    for (int k = 1; k <= 8; ++k) {
      const int32_t cc = c + kD8ColumnOffset[k], rr = r + kD8RowOffset[k];
      if (cc >= 0 && cc < box.ncols && rr >= 0 && rr < box.nrows) continue;
      const size_t j = at.at(cc, rr);
      if (std::isnan(z[j])) continue;
      const FillLabel a = border[label[i] - kFirst], b = wholeLabel(tiling, box, cc, rr);
      if (a < b) out.push_back(LabelSpill{a, b, std::max(z[i], z[j])});
    }
  });
  return out;
}

float FillLevels::of(FillLabel label) const {
  const auto it = std::lower_bound(labels.begin(), labels.end(), label);
  return it != labels.end() && *it == label ? levels[static_cast<size_t>(it - labels.begin())]
                                            : std::numeric_limits<float>::infinity();
}

FillLevels solveFillLevels(std::span<const LabelSpill> spills) {
  FillLevels solved;
  solved.labels.reserve(2 * spills.size() + 1);
  solved.labels.push_back(kOutletLabel);
  for (const LabelSpill& s : spills) {
    solved.labels.push_back(s.a);
    solved.labels.push_back(s.b);
  }
  std::sort(solved.labels.begin(), solved.labels.end());
  solved.labels.erase(std::unique(solved.labels.begin(), solved.labels.end()), solved.labels.end());
  auto dense = [&](FillLabel label) {
    return static_cast<uint32_t>(std::lower_bound(solved.labels.begin(), solved.labels.end(), label) -
                                 solved.labels.begin());
  };
  flood::Spills graph;
  for (const LabelSpill& s : spills) graph.add(dense(s.a), dense(s.b), s.level);
  solved.levels = flood::spillLevels(static_cast<uint32_t>(solved.labels.size()), graph.lowest());
  return solved;
}

size_t tileBorderCells(const TileBox& box) {
  return box.ncols <= 2 || box.nrows <= 2 ? box.cells() : 2 * static_cast<size_t>(box.ncols + box.nrows) - 4;
}

std::vector<float> tileFillLevels(const FillLevels& levels, const Tiling& tiling, size_t t) {
  const TileBox box = tiling.box(t);
  std::vector<float> out;
  eachBorderCell(box, [&](int32_t c, int32_t r) { out.push_back(levels.of(wholeLabel(tiling, box, c, r))); });
  return out;
}

void raiseFillTile(std::span<float> z, const FloodedTile& kept, std::span<const float> borderLevels) {
  const HaloIndex at{kept.box};
  for (int32_t c = 0; c < kept.box.ncols; ++c)
    for (int32_t r = 0; r < kept.box.nrows; ++r) {
      const size_t i = at.at(c, r);
      const uint32_t own = kept.label[i];
      if (own != kWithoutData && own != kOutlet) z[i] = std::max(z[i], borderLevels[own - kFirst]);
    }
}

}  // namespace ct::terrain
