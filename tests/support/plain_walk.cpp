/*
 * Grows a subnetwork from the outlet link by repeatedly taking the candidate reach with the
 * largest area and moving it one link up. Where both upstream links pass the test the reach splits
 * into two new records; where one passes, the same reach runs on; where none does, it ends. The
 * list of open reaches drives the loop, and its order decides ties. Stream orders are a separate
 * pass over the finished records.
 */
#include "tests/support/plain_walk.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "common/fatal.h"

namespace ct::test {

// The first of equal keys wins. With fewer than three entries the scan does not run and the result
// is 1, even for an empty vector.
int plainPick(const std::vector<float>& keys) {
  int chosen = 1;
  for (int k = 2; k < static_cast<int>(keys.size()); ++k)
    if (keys[static_cast<size_t>(k)] > keys[static_cast<size_t>(chosen)]) chosen = k;
  return chosen;
}

void plainStrahlerOrders(const Subnetwork& sub, std::vector<int32_t>& order, std::vector<int32_t>& magnitude) {
  order.assign(static_cast<size_t>(sub.IT) + 1, 0);
  magnitude.assign(static_cast<size_t>(sub.IT) + 1, 0);
  for (bool unset = true; unset;) {
    unset = false;
    for (int32_t k = 1; k <= sub.IT; ++k) {
      const size_t i = static_cast<size_t>(k);
      // Zero means not yet set, so the entry at index 0 must stay 0. Each record needs two
      // children or none; a single child would leave it unset and the sweeps would never end.
      if (order[i] != 0) continue;
      const SubnetworkLink& r = sub[k];
      if (r.child1 == 0) {
        order[i] = 1;
        magnitude[i] = 1;
        continue;
      }
      const int32_t o1 = order.at(static_cast<size_t>(r.child1));
      const int32_t o2 = order.at(static_cast<size_t>(r.child2));
      if (o1 == 0 || o2 == 0) {
        unset = true;
        continue;
      }
      // Children of orders 1 and 1 give 2, while 2 and 1 give 2 as well.
      order[i] = o1 == o2 ? o1 + 1 : std::max(o1, o2);
      magnitude[i] = magnitude[static_cast<size_t>(r.child1)] + magnitude[static_cast<size_t>(r.child2)];
    }
  }
}

Subnetwork plainWalk(std::span<const LinkRecord> linkSpan, std::span<const PointRecord> pointSpan,
                     const WalkParams& p) {
  const std::span<const LinkRecord> links = linkSpan;
  const std::span<const PointRecord> points = pointSpan;
  const int32_t capacity = p.capacity > 0 ? p.capacity : static_cast<int32_t>(links.size());
  Subnetwork sub;
  sub.links.assign(static_cast<size_t>(capacity) + 1, SubnetworkLink{0, 0, 0, 0, 0});
  auto rec = [&](int32_t k) -> SubnetworkLink& {
    assert(k >= 0 && static_cast<size_t>(k) < sub.links.size());
    return sub.links[static_cast<size_t>(k)];
  };
  auto link = [&](int32_t l) -> const LinkRecord& {
    assert(l >= 0 && static_cast<size_t>(l) < links.size());
    return links[static_cast<size_t>(l)];
  };
  auto area = [&](int64_t q) {
    assert(q >= 0 && static_cast<size_t>(q) < points.size());
    return points[static_cast<size_t>(q)].area;
  };
  auto key = [&](int32_t s) { return area(link(rec(s).upLink).startPoint); };
  auto kept = [&](int32_t u) {
    if (p.test == BranchTest::Order) return link(u).order >= p.orderThresh;
    // Tests the point before the link's last one, held at the start for a link of one point:
    // points 10 to 15 give 14, and 10 to 10 gives 10.
    return area(std::max<int64_t>(static_cast<int64_t>(link(u).endPoint) - 1, link(u).startPoint)) >= p.minArea;
  };

  rec(1) = SubnetworkLink{p.outlet, p.outlet, 0, 0, 0};
  sub.IT = 1;
  sub.N = 1;
  std::vector<int32_t> list{0, 1};  // positions 1 .. NS
  while (list.size() > 1) {
    // Checked before each pick, while a split adds one to N. A maxMagnitude of 5 stops at N = 5,
    // but an nmax of 5 lets N reach 6.
    if (p.maxMagnitude > 0 && sub.N >= p.maxMagnitude) break;
    if (p.nmax >= 0 && sub.N > p.nmax) break;
    size_t chosen = 1;
    for (size_t k = 2; k < list.size(); ++k)
      if (key(list[k]) > key(list[chosen])) chosen = k;
    const int32_t s = list[chosen];
    const int32_t j = rec(s).upLink;
    // The last entry fills the gap, so a, b, c, d without b becomes a, d, c. Closing the gap by
    // shifting would change which of two equal keys is picked later.
    if (chosen != list.size() - 1) list[chosen] = list.back();
    list.pop_back();
    if (link(j).upstreamLink1 <= 0) continue;
    const int32_t u1 = link(j).upstreamLink1;
    const int32_t u2 = link(j).upstreamLink2;
    const bool k1 = kept(u1);
    const bool k2 = kept(u2);
    if (k1 && k2) {
      const int32_t ups[2] = {u1, u2};
      for (int b = 0; b < 2; ++b) {
        const int32_t u = ups[b];
        // Tested before IT grows, so rec stays inside the table that was sized once at the start.
        if ((p.recordLimit >= 0 && sub.IT + 1 > p.recordLimit) || sub.IT + 1 > capacity)
          throw Fatal("IT overflowed tree - logic error");
        ++sub.IT;
        rec(sub.IT) = SubnetworkLink{u, u, s, 0, 0};
        list.push_back(sub.IT);
        (b == 0 ? rec(s).child1 : rec(s).child2) = sub.IT;
      }
      ++sub.N;
    } else if (k1) {
      // The record keeps its number and downLink; only its upper end moves, and it rejoins at the
      // back of the list.
      rec(s).upLink = u1;
      list.push_back(s);
    } else if (k2) {
      rec(s).upLink = u2;
      list.push_back(s);
    }
  }
  return sub;
}

}  // namespace ct::test
