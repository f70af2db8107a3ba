// D-infinity flow: Tarboton 1997, "A new method for the determination of flow
// directions and upslope areas in grid digital elevation models" (Water
// Resources Research 33(2)). The direction is the steepest downward slope on
// the eight triangular facets around a cell, and the flow is split between
// the two cells bounding that facet in proportion to the angle.
#include <algorithm>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "grid/metric.h"
#include "terrain/routing.h"
#include "terrain/tiled_stencils.h"

namespace ct::terrain {

namespace {

// Facet k: its cardinal cell e1 and diagonal cell e2 as D8 codes, counter-
// clockwise from the east, as in the paper's table.
struct Facet {
  int e1, e2;
};
constexpr Facet kFacets[8] = {{1, 2}, {3, 2}, {3, 4}, {5, 4}, {5, 6}, {7, 6}, {7, 8}, {1, 8}};

constexpr double kQuarter = std::numbers::pi / 4;

// The lengths of a row's facets: from the centre to each neighbour, along
// each facet's outer edge (from its cardinal to its diagonal cell), the
// tangent of the facet's angle and the angle. Square cells give every facet
// a quarter of a right angle; in latitude and longitude a cell is a
// rectangle of its row's east-west and north-south lengths.
struct FacetLengths {
  double toward[9];
  double along[8];
  double tangent[8];
  double angle[8];

  FacetLengths(const CellMetric& m, const GridGeometry& g, int32_t r) {
    for (int k = 1; k <= 8; ++k) toward[k] = m.step(r, k);
    for (int k = 0; k < 8; ++k) {
      if (!m.geographic()) {
        along[k] = m.east(r);
        tangent[k] = 1;
        angle[k] = kQuarter;
        continue;
      }
      // From an east or west cell the edge runs north or south; from the
      // north or south cell it runs along the next row's parallel.
      const int e1 = kFacets[k].e1, e2 = kFacets[k].e2;
      if (e1 == 1 || e1 == 5) {
        along[k] = (e2 == 2 || e2 == 4) ? m.north(r) : m.south(r);
      } else {
        const int32_t next = std::clamp(r + kD8RowOffset[e1], 0, g.nrows - 1);
        along[k] = m.east(next);
      }
      tangent[k] = along[k] / toward[e1];
      angle[k] = std::atan2(along[k], toward[e1]);
    }
  }
};

// The flow of a cell at e0 whose D8 code is p, from its neighbours'
// elevations at[k] (NaN off the grid or the data).
struct CellFlow {
  int8_t first, second;
  float share, slope;
};

CellFlow cellFlow(double e0, const double at[9], const FacetLengths& len, int p) {
  // Each neighbour's slope from the centre and each facet's slope along
  // its edge, divided side by side before any is compared; NaN where a
  // cell is missing, and such a facet is skipped.
  double toward[9], along[8];
  for (int k = 1; k <= 8; ++k) toward[k] = (e0 - at[k]) / len.toward[k];
  for (int k = 0; k < 8; ++k) along[k] = (at[kFacets[k].e1] - at[kFacets[k].e2]) / len.along[k];
  double best = 0, bestAngle = 0, bestS1 = 0, bestS2 = 0, bestTop = kQuarter;
  int bestFacet = -1;
  for (int k = 0; k < 8; ++k) {
    const double e1 = at[kFacets[k].e1], e2 = at[kFacets[k].e2];
    if (std::isnan(e1) || std::isnan(e2)) continue;
    const double s1 = toward[kFacets[k].e1], s2 = along[k];
    // The angle atan2(s2, s1) decides between the facet's edges and its
    // inside; it is taken only where the signs and the ratio of the two
    // slopes leave the comparison with the facet's angle open (s2 is
    // never -0).
    const double top = len.angle[k], t = len.tangent[k];
    double angle = 0, s;
    if (s2 < 0) {
      s = s1;
    } else if (s1 <= 0) {
      if (s2 == 0 && s1 == 0) continue;  // level: no descent
      angle = top;
      s = toward[kFacets[k].e2];
    } else {
      const double edge = s1 * t;
      const bool open = s2 >= edge * (1 - 1e-9) && s2 <= edge * (1 + 1e-9);
      if (open) angle = std::atan2(s2, s1);
      if (open ? angle > top : s2 > edge) {
        angle = top;
        s = toward[kFacets[k].e2];
      } else {
        angle = open ? angle : -1;  // -1: atan2 still to take
        s = std::hypot(s1, s2);
      }
    }
    if (s > best) {
      best = s;
      bestAngle = angle;
      bestS1 = s1;
      bestS2 = s2;
      bestTop = top;
      bestFacet = k;
    }
  }
  if (bestAngle < 0) bestAngle = std::atan2(bestS2, bestS1);
  if (bestFacet >= 0)
    return CellFlow{static_cast<int8_t>(kFacets[bestFacet].e1), static_cast<int8_t>(kFacets[bestFacet].e2),
                    static_cast<float>(std::min(1.0, bestAngle / bestTop)), static_cast<float>(best)};
  // No facet descends: a flat resolved by D8, or the edge of the data.
  const int code = p > 0 ? p : 0;
  CellFlow out{static_cast<int8_t>(code), static_cast<int8_t>(code), 0, 0};
  if (code != 0 && !std::isnan(at[code])) out.slope = static_cast<float>(toward[code]);
  return out;
}

// put(i, first, second, share, slope) for every cell, on the threads, each
// column by one of them.
template <class Put>
void eachFlow(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p, Put put,
              const Context& ctx) {
  const CellMetric metric(g);
  const Neighbours nb(g);
  forColumns(g, [&](int32_t c) {
    FacetLengths len(metric, g, 0);
    for (int32_t r = 0; r < g.nrows; ++r) {
      if (metric.geographic()) len = FacetLengths(metric, g, r);
      const size_t i = g.index(c, r);
      if (std::isnan(z[i])) {
        put(i, -1, -1, 0.0f, kNoData);
        continue;
      }
      const double e0 = z[i];
      double at[9];  // the neighbours' elevations, NaN off the grid or the data
      std::fill(at, at + 9, std::numeric_limits<double>::quiet_NaN());
      nb.each(c, r, i, [&](int k, size_t j) { at[k] = z[j]; });
      const CellFlow cell = cellFlow(e0, at, len, p[i]);
      put(i, cell.first, cell.second, cell.share, cell.slope);
    }
  }, ctx);
}

}  // namespace

DinfFlow dinfFlow(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p, const Context& ctx) {
  const size_t n = g.cells();
  DinfFlow f;
  // Every cell is set below, on the threads.
  f.first.resize(n);
  f.second.resize(n);
  f.share.resize(n);
  f.slope.resize(n);
  eachFlow(g, z, p, [&](size_t i, int first, int second, float share, float slope) {
    f.first[i] = static_cast<int8_t>(first);
    f.second[i] = static_cast<int8_t>(second);
    f.share[i] = share;
    f.slope[i] = slope;
  }, ctx);
  return f;
}

void tileDinfFlow(const GridGeometry& g, const TileBox& box, std::span<const float> z, std::span<const int16_t> p,
                  DinfFlow& f) {
  const HaloIndex halo{box};
  const size_t n = halo.cells();
  f.first.assign(n, -1);
  f.second.assign(n, -1);
  f.share.assign(n, 0);
  f.slope.assign(n, kNoData);
  const CellMetric metric(g);
  const int64_t w = box.nrows + 2;
  int64_t offset[9] = {0};
  for (int k = 1; k <= 8; ++k) offset[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * w + kD8RowOffset[k];
  FacetLengths len(metric, g, box.row0);
  for (int32_t c = 0; c < box.ncols; ++c)
    for (int32_t r = 0; r < box.nrows; ++r) {
      if (metric.geographic()) len = FacetLengths(metric, g, box.row0 + r);
      const size_t i = halo.at(c, r);
      if (std::isnan(z[i])) continue;
      double at[9];
      for (int k = 0; k <= 8; ++k) at[k] = z[static_cast<size_t>(static_cast<int64_t>(i) + offset[k])];
      const CellFlow cell = cellFlow(z[i], at, len, p[i]);
      f.first[i] = cell.first;
      f.second[i] = cell.second;
      f.share[i] = cell.share;
      f.slope[i] = cell.slope;
    }
}

namespace {

// The area in cells, at least 1 on every cell with data, 0 without. Every
// cell of the buffers is set by the first pass, so their pages are first
// touched by the threads rather than cleared by one.
std::unique_ptr<double[]> cellsThrough(const GridGeometry& g, const DinfFlow& f, Spread spread, const Context& ctx) {
  const size_t n = g.cells();
  // On a geographic grid each cell brings its own area in square metres.
  const CellMetric metric(g);
  std::vector<double> weight(metric.geographic() ? static_cast<size_t>(g.nrows) : 0);
  for (size_t r = 0; r < weight.size(); ++r) weight[r] = metric.area(static_cast<int32_t>(r));
  const bool weighted = !weight.empty();
  std::unique_ptr<double[]> area(new double[n]);
  const std::unique_ptr<uint8_t[]> pending(new uint8_t[n]);  // upstream cells not yet summed
  // Bit k - 1 for an upstream neighbour at code k: the sum reads the flow of
  // those alone, out of the order of the grid.
  const std::unique_ptr<uint8_t[]> senders(new uint8_t[n]);
  // The part of the water of neighbour j, at code k from a cell with data,
  // that reaches the cell; 0 for none.
  auto partFrom = [&](int k, size_t j) { return dinfPart(f.first[j], f.second[j], f.share[j], kD8Inflow[k]); };
  // A cell that nothing drains into is marked apart from one whose count
  // has run down to 0, which the thread that ran it down sums.
  constexpr uint8_t kSource = 0xff;  // more than any count of upstream cells
  // Bit k - 1 for each code k that gets a part of cell j's water above 0:
  // partFrom(k', j) > 0 for the neighbour at k' whose kD8Inflow is k.
  auto sendsOf = [&](size_t j) { return dinfSends(f.first[j], f.second[j], f.share[j]); };
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    // What the cells of three columns send, each column with a row of
    // nothing above and below, so that every neighbour is read the same way
    // and each cell's flow is looked at about once rather than eight times.
    const size_t rows = static_cast<size_t>(g.nrows);
    std::vector<uint8_t> sends(3 * (rows + 2), 0);
    auto column = [&](int32_t c) { return sends.data() + static_cast<size_t>((c + 3) % 3) * (rows + 2) + 1; };
    auto load = [&](int32_t c) {
      uint8_t* out = column(c);
      if (c < 0 || c >= g.ncols) {
        std::fill(out, out + rows, 0);
        return;
      }
      const size_t top = g.index(c, 0);
      for (size_t r = 0; r < rows; ++r) out[r] = static_cast<uint8_t>(sendsOf(top + r));
    };
    load(first - 1);
    load(first);
    for (int32_t c = first; c < end; ++c) {
      load(c + 1);
      const uint8_t* side[3] = {column(c - 1), column(c), column(c + 1)};
      const size_t top = g.index(c, 0);
      for (size_t r = 0; r < rows; ++r) {
        const size_t i = top + r;
        pending[i] = senders[i] = 0;
        area[i] = 0;
        if (f.first[i] < 0) continue;
        area[i] = weighted ? weight[r] : 1;
        unsigned from = 0, count = 0;
        for (int k = 1; k <= 8; ++k) {
          const unsigned in = side[1 + kD8ColumnOffset[k]][static_cast<ptrdiff_t>(r) + kD8RowOffset[k]] >> (kD8Inflow[k] - 1) & 1u;
          from |= in << (k - 1);
          count += in;
        }
        senders[i] = static_cast<uint8_t>(from);
        pending[i] = from == 0 ? kSource : static_cast<uint8_t>(count);
      }
    }
  }, ctx);
  // Each cell is summed by one thread once all its upstream neighbours are,
  // and always in the order of their codes, so the rounding is the same
  // whatever the threads; a neighbour's area is read after the count that
  // it released. A thread that finds a count at 1 is the last to come.
  int64_t offset[9] = {0};
  for (int k = 1; k <= 8; ++k) offset[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * g.nrows + kD8RowOffset[k];
  auto sum = [&](size_t i) {
    double a = weighted ? weight[static_cast<size_t>(g.row(i))] : 1;
    for (unsigned from = senders[i]; from != 0; from &= from - 1) {
      const int k = std::countr_zero(from) + 1;
      const size_t j = static_cast<size_t>(static_cast<int64_t>(i) + offset[k]);
      a += partFrom(k, j) * area[j];
    }
    area[i] = a;
  };
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    std::vector<uint32_t> ready;  // made ready while another cell went on
    for (int32_t c0 = first; c0 < end; ++c0)
      for (int32_t r0 = 0; r0 < g.nrows; ++r0) {
        if (pending[g.index(c0, r0)] != kSource) continue;
        for (int32_t c = c0, r = r0;;) {
          const size_t i = g.index(c, r);
          sum(i);
          const int codes[2] = {f.first[i], f.second[i]};
          const double s = f.share[i];
          const double parts[2] = {1 - s, s};
          int32_t nextC = -1, nextR = -1;
          for (int q = 0; q < 2 && codes[0] > 0; ++q) {
            if (parts[q] <= 0 || (q == 1 && codes[1] == codes[0])) continue;
            const int32_t dc = c + kD8ColumnOffset[codes[q]], dr = r + kD8RowOffset[codes[q]];
            if (dc < 0 || dr < 0 || dc >= g.ncols || dr >= g.nrows) continue;
            const size_t j = g.index(dc, dr);
            if (f.first[j] < 0) continue;
            std::atomic_ref<uint8_t> count(pending[j]);
            if (count.load(std::memory_order_acquire) != 1 && count.fetch_sub(1, std::memory_order_acq_rel) != 1)
              continue;
            if (nextC < 0) {
              nextC = dc;
              nextR = dr;
            } else {
              ready.push_back(static_cast<uint32_t>(j));
            }
          }
          if (nextC >= 0) {
            c = nextC;
            r = nextR;
          } else if (!ready.empty()) {
            c = g.column(ready.back());
            r = g.row(ready.back());
            ready.pop_back();
          } else {
            break;
          }
        }
      }
  }, ctx);
  return area;
}

Cells<float> specificArea(const GridGeometry& g, const double* area, Cells<float>&& sca, const Context& ctx) {
  sca.resize(g.cells());
  const CellMetric metric(g);
  forColumns(g, [&](int32_t c) {
    const size_t top = g.index(c, 0);
    for (int32_t r = 0; r < g.nrows; ++r) sca[top + static_cast<size_t>(r)] = specificAreaOf(area[top + static_cast<size_t>(r)], metric, g, r);
  }, ctx);
  return std::move(sca);
}

}  // namespace

std::vector<double> dinfCells(const GridGeometry& g, const DinfFlow& f, Spread spread, const Context& ctx) {
  const std::unique_ptr<double[]> area = cellsThrough(g, f, spread, ctx);
  return std::vector<double>(area.get(), area.get() + g.cells());
}

Cells<float> dinfArea(const GridGeometry& g, const DinfFlow& f, Spread spread, const Context& ctx) {
  return specificArea(g, cellsThrough(g, f, spread, ctx).get(), Cells<float>(), ctx);
}

Cells<float> dinfArea(const GridGeometry& g, DinfFlow&& f, Spread spread, const Context& ctx) {
  const std::unique_ptr<double[]> area = cellsThrough(g, f, spread, ctx);
  // The shares' floats, no longer needed, take the result.
  Cells<float> sca = std::move(f.share);
  f = DinfFlow{};
  return specificArea(g, area.get(), std::move(sca), ctx);
}

Cells<float> dinfSlope(const GridGeometry& g, std::span<const float> z, std::span<const int16_t> p,
                       const Context& ctx) {
  Cells<float> slope(g.cells());  // every cell set below, on the threads
  eachFlow(g, z, p, [&](size_t i, int, int, float, float s) { slope[i] = s; }, ctx);
  return slope;
}

namespace {

// A cell's flow in a byte: 0 drains nowhere, 1 to 8 the whole to that
// code, (second << 4) | first split between the two by the share (strictly
// between 0 and 1, kept in a float beside), kNone without data. A whole
// flow keeps a share of 0, so that each part is 1 - share from the first
// code and share from the second, as the unpacked flow gives it.
constexpr uint8_t kNone = 0xff;

// A cell's counts: its packed flow, a bit for each code k (at k - 1) that
// sends to it and whether that one sends its share, the senders not yet
// summed, and whether it is summed and done (every cell it sends to summed).
constexpr int kSendersAt = 8, kSecondAt = 16, kPendingAt = 24;
constexpr uint32_t kPendingOne = uint32_t{1} << kPendingAt;
constexpr uint32_t kSummed = uint32_t{1} << 28, kDone = uint32_t{1} << 29;

unsigned codeOf(uint32_t counts) { return counts & 0xff; }
unsigned sendersOf(uint32_t counts) { return counts >> kSendersAt & 0xff; }
unsigned pendingOf(uint32_t counts) { return counts >> kPendingAt & 0xf; }

// The codes that get a part of a packed flow's water, the second one's as
// the share; none for 0 and kNone.
int receiversOf(unsigned code, int to[2]) {
  if (code == 0 || code == kNone) return 0;
  to[0] = static_cast<int>(code & 0xf);
  to[1] = static_cast<int>(code >> 4);
  return to[1] == 0 ? 1 : 2;
}

struct FreeBlock {
  void operator()(void* at) const { std::free(at); }
};
using Block = std::unique_ptr<void, FreeBlock>;

Block allocate(size_t bytes) {
  Block b(std::malloc(std::max<size_t>(bytes, 1)));
  if (!b) throw std::bad_alloc();
  return b;
}

// The n bytes at the front of block widened in place to n values T (each
// from its byte by widen): the block grown, then from the end down a round
// of values lo to hi - 1 writes from byte sizeof(T) lo >= hi on, over bytes
// the rounds before have read, its values side by side on the threads.
template <class T, class Widen>
T* widenInPlace(Block& block, size_t n, size_t threads, Widen widen) {
  void* grown = std::realloc(block.get(), std::max<size_t>(n, 1) * sizeof(T));
  if (!grown) throw std::bad_alloc();
  static_cast<void>(block.release());
  block.reset(grown);
  const unsigned char* byte = static_cast<const unsigned char*>(grown);
  T* value = static_cast<T*>(grown);
  for (size_t hi = n; hi > 1;) {
    const size_t lo = (hi + sizeof(T) - 1) / sizeof(T);
    constexpr size_t kPiece = size_t{1} << 16;
    const size_t pieces = (hi - lo + kPiece - 1) / kPiece;
    ct::onThreads(std::min(threads, pieces), pieces, [&](size_t q) {
      const size_t from = lo + q * kPiece, to = std::min(hi, from + kPiece);
      for (size_t i = from; i < to; ++i) value[i] = widen(byte[i]);
    });
    hi = lo;
  }
  if (n > 0) value[0] = widen(byte[0]);
  return value;
}

// Cells' values in pieces of memory of their own, each mapped when a value
// in it is first set and unmapped once each of its cells has left.
class Pieces {
 public:
  explicit Pieces(size_t n) : count_((n + kCells - 1) / kCells), piece_(new std::atomic<double*>[count_]),
                              left_(new std::atomic<uint32_t>[count_]) {
    for (size_t q = 0; q < count_; ++q) {
      piece_[q].store(nullptr, std::memory_order_relaxed);
      left_[q].store(static_cast<uint32_t>(std::min(kCells, n - q * kCells)), std::memory_order_relaxed);
    }
  }
  ~Pieces() {
    for (size_t q = 0; q < count_; ++q) unmap(piece_[q].load(std::memory_order_relaxed));
  }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  // Set before it is read, and read after the set is seen.
  double at(size_t i) const { return piece_[i / kCells].load(std::memory_order_relaxed)[i % kCells]; }
  void set(size_t i, double v) {
    std::atomic<double*>& piece = piece_[i / kCells];
    double* at = piece.load(std::memory_order_acquire);
    if (!at) {
      void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      double* mine = static_cast<double*>(mapped);
      if (piece.compare_exchange_strong(at, mine, std::memory_order_acq_rel, std::memory_order_acquire))
        at = mine;
      else
        unmap(mine);
    }
    at[i % kCells] = v;
  }
  // Cell i needs its value no more (or never had one).
  void leave(size_t i) {
    const size_t q = i / kCells;
    if (left_[q].fetch_sub(1, std::memory_order_acq_rel) == 1) unmap(piece_[q].exchange(nullptr, std::memory_order_acq_rel));
  }

 private:
  static constexpr size_t kCells = size_t{1} << 15, kBytes = kCells * sizeof(double);
  static void unmap(double* at) {
    if (at) munmap(at, kBytes);
  }
  size_t count_;
  std::unique_ptr<std::atomic<double*>[]> piece_;
  std::unique_ptr<std::atomic<uint32_t>[]> left_;
};

}  // namespace

Cells<float> dinfAreaOf(const GridGeometry& g, Cells<float>&& z, Cells<int16_t>&& p, Spread spread,
                        const Context& ctx) {
  const size_t n = g.cells();
  const size_t threads = spread.threads != 0 ? spread.threads : n < (size_t{1} << 18) ? 1 : ctx.threadCount();
  Block countBlock = allocate(n);
  Cells<float> share(n);  // every cell set below, on the threads
  {
    uint8_t* code = static_cast<uint8_t*>(countBlock.get());
    eachFlow(g, z, p, [&](size_t i, int first, int second, float s, float) {
      uint8_t packed = kNone;
      if (first >= 0) packed = static_cast<uint8_t>(first);
      if (first > 0 && second != first && s >= 1) packed = static_cast<uint8_t>(second);
      const bool split = first > 0 && second != first && s > 0 && s < 1;
      if (split) packed = static_cast<uint8_t>(second << 4 | first);
      code[i] = packed;
      share[i] = split ? s : 0.0f;
    }, ctx);
  }
  Cells<float>().swap(z);
  Cells<int16_t>().swap(p);
  uint32_t* counts = widenInPlace<uint32_t>(countBlock, n, threads, [](unsigned char c) { return uint32_t{c}; });
  auto at = [&](size_t i) { return std::atomic_ref<uint32_t>(counts[i]); };
  // The areas in pieces mapped when a cell in them is first summed and
  // unmapped once every cell in them is done, so that the double areas are
  // held, in memory and in address space, mostly along the front of the walks.
  Pieces area(n);
  int64_t offset[9] = {0};
  for (int k = 1; k <= 8; ++k) offset[k] = static_cast<int64_t>(kD8ColumnOffset[k]) * g.nrows + kD8RowOffset[k];
  // Each cell with data marks itself in the counts of the cells with data
  // that it sends to: its bit, whether it sends its share, and one count.
  // A cell without data needs no area.
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    for (int32_t c = first; c < end; ++c)
      for (int32_t r = 0; r < g.nrows; ++r) {
        const size_t j = g.index(c, r);
        const unsigned code = codeOf(at(j).load(std::memory_order_relaxed));
        if (code == kNone) area.leave(j);
        int to[2];
        const int count = receiversOf(code, to);
        for (int q = 0; q < count; ++q) {
          const int32_t dc = c + kD8ColumnOffset[to[q]], dr = r + kD8RowOffset[to[q]];
          if (dc < 0 || dr < 0 || dc >= g.ncols || dr >= g.nrows) continue;
          const size_t i = g.index(dc, dr);
          if (codeOf(at(i).load(std::memory_order_relaxed)) == kNone) continue;
          const int back = kD8Inflow[to[q]];
          const uint32_t mark = uint32_t{1} << (kSendersAt + back - 1) |
                                (q == 1 ? uint32_t{1} << (kSecondAt + back - 1) : 0) | kPendingOne;
          at(i).fetch_add(mark, std::memory_order_relaxed);
        }
      }
  }, ctx);

  // On a geographic grid each cell brings its own area in square metres.
  const CellMetric metric(g);
  std::vector<double> weight(metric.geographic() ? static_cast<size_t>(g.nrows) : 0);
  for (size_t r = 0; r < weight.size(); ++r) weight[r] = metric.area(static_cast<int32_t>(r));
  const bool weighted = !weight.empty();
  auto specific = [&](double a, int32_t r) {
    if (!(a > 0)) return kNoData;
    return metric.geographic() ? static_cast<float>(a / metric.width(r)) : static_cast<float>(a * g.cellsize);
  };
  // Once done, a cell's share takes its result.
  auto done = [&](size_t j) {
    share[j] = specific(area.at(j), g.row(j));
    at(j).fetch_or(kDone, std::memory_order_relaxed);
    area.leave(j);
  };
  // A share's sign marks that one cell it sends to is still to be summed:
  // the one that finds it set is the last, and sees the other's reads of
  // the cell done.
  auto shareOf = [&](size_t j) { return std::fabs(std::atomic_ref<float>(share[j]).load(std::memory_order_relaxed)); };
  auto lastOf = [&](size_t j) {
    std::atomic_ref<float> s(share[j]);
    float old = s.load(std::memory_order_acquire);
    while (!std::signbit(old))
      if (s.compare_exchange_weak(old, -old, std::memory_order_acq_rel, std::memory_order_acquire)) return false;
    return true;
  };

  // As dinfArea's walk: each cell summed by one thread once all its
  // upstream neighbours are, in the order of their codes; the area is
  // stored before the counts that release it.
  auto sum = [&](size_t i, uint32_t from) {
    double a = weighted ? weight[static_cast<size_t>(g.row(i))] : 1;
    for (unsigned senders = sendersOf(from); senders != 0; senders &= senders - 1) {
      const int k = std::countr_zero(senders) + 1;
      const size_t j = static_cast<size_t>(static_cast<int64_t>(i) + offset[k]);
      const double s = shareOf(j);
      const double part = (from >> (kSecondAt + k - 1) & 1) != 0 ? s : 1 - s;
      a += part * area.at(j);
    }
    area.set(i, a);
    at(i).fetch_or(kSummed, std::memory_order_relaxed);
    for (unsigned senders = sendersOf(from); senders != 0; senders &= senders - 1) {
      const size_t j = static_cast<size_t>(static_cast<int64_t>(i) + offset[std::countr_zero(senders) + 1]);
      if (lastOf(j)) done(j);
    }
  };
  forBlocks(g, spread, [&](int32_t first, int32_t end) {
    std::vector<uint32_t> ready;  // made ready while another cell went on
    for (int32_t c0 = first; c0 < end; ++c0)
      for (int32_t r0 = 0; r0 < g.nrows; ++r0) {
        // A source is summed by this scan alone.
        const uint32_t start = at(g.index(c0, r0)).load(std::memory_order_relaxed);
        if (codeOf(start) == kNone || sendersOf(start) != 0) continue;
        for (int32_t c = c0, r = r0;;) {
          const size_t i = g.index(c, r);
          const uint32_t from = at(i).load(std::memory_order_relaxed);
          sum(i, from);
          int to[2];
          const int count = receiversOf(codeOf(from), to);
          size_t down[2];
          int downs = 0;
          for (int q = 0; q < count; ++q) {
            const int32_t dc = c + kD8ColumnOffset[to[q]], dr = r + kD8RowOffset[to[q]];
            if (dc < 0 || dr < 0 || dc >= g.ncols || dr >= g.nrows) continue;
            const size_t j = g.index(dc, dr);
            if (codeOf(at(j).load(std::memory_order_relaxed)) != kNone) down[downs++] = j;
          }
          // Marked before any of them can be summed.
          if (downs == 0) done(i);
          if (downs == 1) std::atomic_ref<float>(share[i]).store(-share[i], std::memory_order_relaxed);
          int32_t nextC = -1, nextR = -1;
          for (int q = 0; q < downs; ++q) {
            const size_t j = down[q];
            if (pendingOf(at(j).load(std::memory_order_acquire)) != 1 &&
                pendingOf(at(j).fetch_sub(kPendingOne, std::memory_order_acq_rel)) != 1)
              continue;
            if (nextC < 0) {
              nextC = g.column(j);
              nextR = g.row(j);
            } else {
              ready.push_back(static_cast<uint32_t>(j));
            }
          }
          if (nextC >= 0) {
            c = nextC;
            r = nextR;
          } else if (!ready.empty()) {
            c = g.column(ready.back());
            r = g.row(ready.back());
            ready.pop_back();
          } else {
            break;
          }
        }
      }
  }, ctx);

  // What no walk finished: the cells without data, and on a graph with a
  // cycle the cells never summed (which keep their own area, as in
  // dinfArea) and those summed that send into them.
  forColumns(g, [&](int32_t c) {
    const size_t top = g.index(c, 0);
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = top + static_cast<size_t>(r);
      const uint32_t v = counts[i];
      if ((v & kDone) != 0) continue;
      const double own = weighted ? weight[static_cast<size_t>(r)] : 1;
      share[i] = specific(codeOf(v) == kNone ? 0 : (v & kSummed) != 0 ? area.at(i) : own, r);
    }
  }, ctx);
  return share;
}

}  // namespace ct::terrain
