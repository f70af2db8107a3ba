// The subnetwork walk and its derived values.
// The pick runs on a tournament tree over list positions, so that a walk of
// many thousand candidates costs O(log NS) per pick instead of a full scan.
#include "network/walk.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "common/fatal.h"

namespace ct {

namespace {

// The candidate list, positions 1 .. NS, with a tournament tree whose every
// node holds the position that the plain scan would choose within its span:
// the leftmost of the largest keys. A NaN key is left out of the tree, since
// "NaN > x" and "x > NaN" are both false: such an entry never wins, and a NaN
// at position 1 is chosen only because the scan starts there, which pick()
// tests first.
class CandidateList {
 public:
  explicit CandidateList(int32_t capacity)
      : capacity_(capacity), entry_(static_cast<size_t>(capacity) + 1), key_(static_cast<size_t>(capacity) + 1) {
    while (leaves_ < static_cast<size_t>(capacity)) leaves_ *= 2;
    tree_.assign(2 * leaves_, 0);
  }

  int32_t size() const { return ns_; }

  void append(int32_t s, float key) {
    assert(ns_ < capacity_);
    ++ns_;
    entry_[static_cast<size_t>(ns_)] = s;
    key_[static_cast<size_t>(ns_)] = key;
    update(ns_);
  }

  int32_t pick() const {
    assert(ns_ > 0);
    if (std::isnan(key_[1])) return 1;
    return tree_[1];
  }

  // Removes position pos by moving the last entry into it; returns its entry.
  int32_t remove(int32_t pos) {
    assert(pos >= 1 && pos <= ns_);
    const int32_t s = entry_[static_cast<size_t>(pos)];
    const int32_t last = ns_;
    if (pos != last) {
      entry_[static_cast<size_t>(pos)] = entry_[static_cast<size_t>(last)];
      key_[static_cast<size_t>(pos)] = key_[static_cast<size_t>(last)];
    }
    --ns_;
    if (pos != last) update(pos);
    update(last);
    return s;
  }

 private:
  int32_t better(int32_t a, int32_t b) const {
    if (a == 0) return b;
    if (b == 0) return a;
    // a lies left of b, so an equal key keeps a.
    return key_[static_cast<size_t>(b)] > key_[static_cast<size_t>(a)] ? b : a;
  }

  void update(int32_t pos) {
    size_t n = leaves_ + static_cast<size_t>(pos) - 1;
    tree_[n] = (pos <= ns_ && !std::isnan(key_[static_cast<size_t>(pos)])) ? pos : 0;
    for (n /= 2; n >= 1; n /= 2) tree_[n] = better(tree_[2 * n], tree_[2 * n + 1]);
  }

  [[maybe_unused]] int32_t capacity_;  // checked by the asserts only
  int32_t ns_ = 0;
  std::vector<int32_t> entry_;
  std::vector<float> key_;
  size_t leaves_ = 1;
  std::vector<int32_t> tree_;  // 1-based heap layout; 0 = no position
};

class Walker {
 public:
  Walker(std::span<const LinkRecord> links, std::span<const PointRecord> points, const WalkParams& p)
      : t_(links, points, p.linkFileName),
        p_(p),
        capacity_(p.capacity > 0 ? p.capacity : static_cast<int32_t>(links.size())),
        entered_(links.size(), 0),
        list_(capacity_) {}

  Subnetwork run() {
    Subnetwork sub;
    sub.links.assign(static_cast<size_t>(capacity_) + 1, SubnetworkLink{0, 0, 0, 0, 0});
    const int32_t outlet = t_.checkLink(p_.outlet, -1);
    enter(outlet, -1);
    sub.links[1] = SubnetworkLink{outlet, outlet, 0, 0, 0};
    sub.IT = 1;
    sub.N = 1;
    list_.append(1, key(sub, 1));

    while (list_.size() > 0) {
      if (p_.maxMagnitude > 0 && sub.N >= p_.maxMagnitude) break;
      if (p_.nmax >= 0 && sub.N > p_.nmax) break;
      const int32_t s = list_.remove(list_.pick());
      SubnetworkLink& rec = sub.links[static_cast<size_t>(s)];
      const int32_t j = rec.upLink;
      const LinkRecord& lj = t_.links()[static_cast<size_t>(j)];
      if (lj.upstreamLink1 <= 0) continue;  // a channel source
      const int32_t u1 = t_.checkLink(lj.upstreamLink1, j);
      const int32_t u2 = t_.checkLink(lj.upstreamLink2, j);
      const bool keep1 = kept(u1);
      const bool keep2 = kept(u2);
      if (keep1 && keep2) {
        const int64_t after = static_cast<int64_t>(sub.IT) + 2;
        if ((p_.recordLimit >= 0 && after > p_.recordLimit) || after > capacity_)
          throw Fatal("IT overflowed tree - logic error");
        enter(u1, j);
        enter(u2, j);
        const int32_t c1 = sub.IT + 1;
        const int32_t c2 = sub.IT + 2;
        sub.links[static_cast<size_t>(c1)] = SubnetworkLink{u1, u1, s, 0, 0};
        sub.links[static_cast<size_t>(c2)] = SubnetworkLink{u2, u2, s, 0, 0};
        rec.child1 = c1;
        rec.child2 = c2;
        sub.IT += 2;
        sub.N += 1;
        list_.append(c1, key(sub, c1));
        list_.append(c2, key(sub, c2));
      } else if (keep1 || keep2) {
        const int32_t u = keep1 ? u1 : u2;
        enter(u, j);
        rec.upLink = u;
        list_.append(s, key(sub, s));
      }
    }
    return sub;
  }

 private:
  float key(const Subnetwork& sub, int32_t s) const {
    const int32_t top = sub.links[static_cast<size_t>(s)].upLink;
    return t_.point(t_.links()[static_cast<size_t>(top)].startPoint, top).area;
  }

  bool kept(int32_t u) const {
    const LinkRecord& l = t_.links()[static_cast<size_t>(u)];
    if (p_.test == BranchTest::Order) return l.order >= p_.orderThresh;
    const int64_t p = std::max<int64_t>(static_cast<int64_t>(l.endPoint) - 1, l.startPoint);
    return t_.point(p, u).area >= p_.minArea;
  }

  // In a tree every link joins the subnetwork once; a second time means the
  // upstream links loop, and the walk would never end.
  void enter(int32_t link, int32_t from) {
    uint8_t& seen = entered_[static_cast<size_t>(link)];
    if (seen)
      throw Fatal("Error in link file '" + p_.linkFileName + "': link " + std::to_string(link) +
                  " is reached twice from the outlet (via link " + std::to_string(from) +
                  "): its upstream links form a cycle");
    seen = 1;
  }

  NetworkTables t_;
  const WalkParams& p_;
  int32_t capacity_;
  std::vector<uint8_t> entered_;
  CandidateList list_;
};

}  // namespace

Subnetwork walk(std::span<const LinkRecord> links, std::span<const PointRecord> points, const WalkParams& params) {
  return Walker(links, points, params).run();
}

Subnetwork walkNetwork(const ChannelNetwork& net, int32_t link_no, float min_area, WalkLimits limits) {
  WalkParams p;
  p.outlet = link_no;
  p.test = BranchTest::Area;
  p.minArea = min_area;
  switch (limits) {
    case WalkLimits::Tables:
      p.maxMagnitude = MAX_MAGNITUDE;
      p.capacity = 2 * MAX_MAGNITUDE;
      break;
    case WalkLimits::Exports:
      p.recordLimit = net.linkCount;
      p.capacity = MAX_LINKS;
      break;
    case WalkLimits::Whole:
      break;
  }
  p.linkFileName = net.linkFileName;
  return walk(net.links, net.points, p);
}

std::vector<int32_t> generations(const Subnetwork& sub) {
  std::vector<int32_t> g(static_cast<size_t>(sub.IT) + 1, 0);
  for (int32_t k = 2; k <= sub.IT; ++k) {
    const int32_t parent = sub[k].parent;
    assert(parent >= 1 && parent < k);
    g[static_cast<size_t>(k)] = g[static_cast<size_t>(parent)] + 1;
  }
  return g;
}

void strahlerOrders(const Subnetwork& sub, std::vector<int32_t>& order, std::vector<int32_t>* magnitude) {
  order.assign(static_cast<size_t>(sub.IT) + 1, 0);
  if (magnitude) magnitude->assign(static_cast<size_t>(sub.IT) + 1, 0);
  for (int32_t k = sub.IT; k >= 1; --k) {
    const SubnetworkLink& r = sub[k];
    const size_t i = static_cast<size_t>(k);
    if (r.child1 == 0 && r.child2 == 0) {
      order[i] = 1;
      if (magnitude) (*magnitude)[i] = 1;
      continue;
    }
    assert(r.child1 > k && r.child2 > k && r.child1 <= sub.IT && r.child2 <= sub.IT);
    const int32_t o1 = order[static_cast<size_t>(r.child1)];
    const int32_t o2 = order[static_cast<size_t>(r.child2)];
    order[i] = strahlerJoin(o1, o2);
    if (magnitude)
      (*magnitude)[i] = (*magnitude)[static_cast<size_t>(r.child1)] + (*magnitude)[static_cast<size_t>(r.child2)];
  }
}

}  // namespace ct
