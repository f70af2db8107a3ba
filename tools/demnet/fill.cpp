// demnet's depression filling.
// Barnes, Lehman & Mulla 2014, "Priority-flood: An optimal
// depression-filling and watershed-labeling algorithm for digital elevation
// models" (Computers & Geosciences 62), its +epsilon variant: a cell reached
// from a cell at least as high is raised just above it, so flats and pits get
// a gradient towards their spill point. Raised cells go back into the priority
// queue (not a separate FIFO), so a flat drains towards its nearest outlet.
// The level variant leaves flats level for resolveFlats.
// The queue is a radix heap (see RadixHeap).
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "tools/demnet/demnet.h"

namespace ct::demnet {

namespace {

// Orders floats like their values when compared as unsigned integers.
uint32_t orderedBits(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

bool hasData(const std::vector<float>& z, int64_t j) { return j >= 0 && !std::isnan(z[static_cast<size_t>(j)]); }

bool isEdgeOfData(const GridGeometry& g, const std::vector<float>& z, int32_t c, int32_t r) {
  if (c == 0 || r == 0 || c == g.ncols - 1 || r == g.nrows - 1) return true;
  for (int k = 1; k <= 8; ++k)
    if (!hasData(z, d8Neighbour(g, c, r, k))) return true;
  return false;
}

// A radix heap (Ahuja, Mehlhorn, Orlin & Tarjan 1990) of cells keyed by
// elevation: valid because the flood is monotone, every key pushed being at or
// above the last one popped. An entry moves only to lower buckets, so a pop
// costs little more than a vector's. Cells of equal elevation leave in no
// particular order, which does not change the result: a cell is raised just
// above the lowest neighbour to reach it, whichever of equals comes first.
class RadixHeap {
 public:
  bool empty() const { return size_ == 0; }
  void push(uint32_t key, uint32_t cell) {
    buckets_[bucketOf(key)].push_back(Entry{key, cell});
    ++size_;
  }
  uint32_t pop() {
    if (buckets_[0].empty()) {
      int b = 1;
      while (buckets_[b].empty()) ++b;
      last_ = std::min_element(buckets_[b].begin(), buckets_[b].end(),
                               [](const Entry& x, const Entry& y) { return x.key < y.key; })
                  ->key;
      for (const Entry& e : buckets_[b]) buckets_[bucketOf(e.key)].push_back(e);
      buckets_[b].clear();
    }
    const uint32_t cell = buckets_[0].back().cell;
    buckets_[0].pop_back();
    --size_;
    return cell;
  }

 private:
  struct Entry {
    uint32_t key, cell;
  };
  int bucketOf(uint32_t key) const { return key == last_ ? 0 : 32 - std::countl_zero(key ^ last_); }
  std::vector<Entry> buckets_[33];
  uint32_t last_ = 0;
  size_t size_ = 0;
};

}  // namespace

void fillDepressions(const GridGeometry& g, std::vector<float>& z, Fill fill) {
  const size_t n = g.cells();
  std::vector<uint8_t> seen(n, 0);
  RadixHeap open;
  auto push = [&](size_t i) {
    seen[i] = 1;
    open.push(orderedBits(z[i]), static_cast<uint32_t>(i));
  };
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      const size_t i = g.index(c, r);
      if (std::isnan(z[i]))
        seen[i] = 1;
      else if (isEdgeOfData(g, z, c, r))
        push(i);
    }
  const float inf = std::numeric_limits<float>::infinity();
  while (!open.empty()) {
    const size_t i = open.pop();
    const int32_t c = g.column(i), r = g.row(i);
    for (int k = 1; k <= 8; ++k) {
      const int64_t jj = d8Neighbour(g, c, r, k);
      if (jj < 0) continue;
      const size_t j = static_cast<size_t>(jj);
      if (seen[j]) continue;
      if (fill == Fill::Level) {
        if (z[j] < z[i]) z[j] = z[i];
      } else if (z[j] <= z[i]) {
        z[j] = std::nextafter(z[i], inf);
      }
      push(j);
    }
  }
}

}  // namespace ct::demnet
