// The pieces of the level fill that the strips of fillLevelTiled and the
// 2-D tiles of tiled_fill share: the flood's queue, the spills between
// labels and the solve of the spill graph.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace ct::terrain::flood {

// Orders floats like their values when compared as unsigned integers.
inline uint32_t orderedBits(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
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

// Two labels whose cells touch, and the level at which water crosses there.
template <class Label>
struct SpillOf {
  Label a, b;
  float level;
};

// The lowest spill of each pair of labels that touch. Pairs touch many
// times over (a tile has some hundred pairs, met a hundred thousand times),
// so the list is cut back to one spill a pair whenever it has grown.
template <class Label>
class SpillsOf {
 public:
  using Spill = SpillOf<Label>;
  void add(Label a, Label b, float level) {
    if (a > b) std::swap(a, b);
    list_.push_back(Spill{a, b, level});
    if (list_.size() >= bound_) {
      lowest();
      bound_ = std::max(bound_, 2 * list_.size());
    }
  }
  // Sorted by pair, one spill each.
  const std::vector<Spill>& lowest() {
    std::sort(list_.begin(), list_.end(), [](const Spill& x, const Spill& y) {
      return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.level < y.level;
    });
    list_.erase(std::unique(list_.begin(), list_.end(),
                            [](const Spill& x, const Spill& y) { return x.a == y.a && x.b == y.b; }),
                list_.end());
    return list_;
  }
  std::vector<Spill> take() {
    lowest();
    return std::move(list_);
  }

 private:
  std::vector<Spill> list_;
  size_t bound_ = 4096;
};

using Spill = SpillOf<uint32_t>;
using Spills = SpillsOf<uint32_t>;

// The level of each global label: the least, over chains of spills to the
// outlets (label 0), of the highest spill on the chain.
inline std::vector<float> spillLevels(uint32_t labels, const std::vector<Spill>& spills) {
  std::vector<uint32_t> start(labels + 2, 0);
  for (const Spill& s : spills) ++start[s.a + 2], ++start[s.b + 2];
  for (size_t k = 2; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::pair<uint32_t, float>> across(2 * spills.size());
  for (const Spill& s : spills) {
    across[start[s.a + 1]++] = {s.b, s.level};
    across[start[s.b + 1]++] = {s.a, s.level};
  }
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> level(labels, inf);
  using Item = std::pair<float, uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  level[0] = -inf;
  open.push({-inf, 0});
  while (!open.empty()) {
    const auto [at, u] = open.top();
    open.pop();
    if (at > level[u]) continue;
    for (uint32_t e = start[u]; e < start[u + 1]; ++e) {
      const auto [v, w] = across[e];
      const float to = std::max(at, w);
      if (to < level[v]) {
        level[v] = to;
        open.push({to, v});
      }
    }
  }
  return level;
}

}  // namespace ct::terrain::flood
