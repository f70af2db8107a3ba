// The walk, its derived values, the per-link measures and the stream rule on
// networks decoded from fuzz bytes. A Fatal is the expected stop on a broken
// network; anything else (a sanitizer report, a broken invariant) is a crash.
// A walk that ends well must equal the plain walk (a full scan per pick),
// NaN keys, ties and every limit included.
#include <memory>
#include <span>
#include <vector>

#include "common/fatal.h"
#include "network/measures.h"
#include "network/streams.h"
#include "network/walk.h"
#include "tests/fuzz/network_bytes.h"
#include "tests/support/plain_walk.h"

namespace {

void checkTree(const ct::Subnetwork& sub, int32_t linkRows) {
  if (sub.IT < 1 || sub.N < 1 || sub.IT != 2 * sub.N - 1) __builtin_trap();
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const ct::SubnetworkLink& r = sub[k];
    if (r.downLink < 0 || r.downLink >= linkRows || r.upLink < 0 || r.upLink >= linkRows) __builtin_trap();
    if (k > 1 && (r.parent < 1 || r.parent >= k)) __builtin_trap();
    if ((r.child1 == 0) != (r.child2 == 0)) __builtin_trap();
    if (r.child1 != 0 && (r.child1 <= k || r.child2 != r.child1 + 1 || r.child2 > sub.IT)) __builtin_trap();
  }
}

void samePlain(const ct::Subnetwork& sub, std::span<const ct::LinkRecord> links,
               std::span<const ct::PointRecord> points, const ct::WalkParams& p) {
  const ct::Subnetwork plain = ct::test::plainWalk(links, points, p);
  if (plain.IT != sub.IT || plain.N != sub.N) __builtin_trap();
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const ct::SubnetworkLink &a = sub[k], &b = plain[k];
    if (a.downLink != b.downLink || a.upLink != b.upLink || a.parent != b.parent || a.child1 != b.child1 ||
        a.child2 != b.child2)
      __builtin_trap();
  }
}

void derive(const ct::Subnetwork& sub, const ct::ChannelNetwork& net, float threshold) {
  checkTree(sub, ct::MAX_LINKS);
  const std::vector<int32_t> gen = ct::generations(sub);
  std::vector<int32_t> order, magnitude;
  ct::strahlerOrders(sub, order, &magnitude);
  std::vector<int32_t> plainOrder, plainMagnitude;
  ct::test::plainStrahlerOrders(sub, plainOrder, plainMagnitude);
  if (order != plainOrder || magnitude != plainMagnitude) __builtin_trap();
  if (magnitude[1] > sub.N) __builtin_trap();
  for (int32_t k = 1; k <= sub.IT; ++k) {
    bool onTop = true;
    const int32_t top = ct::topPoint(sub, net, k, threshold, &onTop);
    const int32_t bottom = ct::bottomPoint(sub, net, k);
    if (top < 0 || top >= ct::MAX_POINTS || bottom < 0 || bottom >= ct::MAX_POINTS) __builtin_trap();
    ct::measureLink(sub, net, k, threshold);
  }
  int32_t sources = 0;
  for (const ct::Stream& s : ct::formStreams(sub, order)) {
    if (s.order == 1) ++sources;
    ct::measureStream(sub, net, s, threshold);
  }
  if (sources != sub.N) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto net = std::make_unique<ct::ChannelNetwork>();
  ct::fuzz::Bytes b(data, size);
  const uint8_t mode = b.u8();
  const ct::fuzz::DecodedNetwork d = ct::fuzz::decodeNetwork(b, *net);
  const float threshold = ct::fuzz::decodeArea(b);
  try {
    if (mode % 32 == 0) {
      // The network programs' walk on the whole fixed tables.
      const int32_t outlet = b.index(d.links);
      const ct::Subnetwork sub = ct::walkNetwork(*net, outlet, threshold, (mode & 2) ? ct::WalkLimits::Exports : ct::WalkLimits::Tables);
      derive(sub, *net, threshold);
    } else {
      // The walk on tables cut to the decoded rows, with any limits (wenlode's
      // order test and nmax among them).
      ct::WalkParams p;
      p.outlet = b.index(d.links);
      p.test = (mode & 2) ? ct::BranchTest::Order : ct::BranchTest::Area;
      p.minArea = threshold;
      p.orderThresh = b.u8() % 6;
      if (mode & 4) p.maxMagnitude = 1 + b.u8() % 32;
      if (mode & 8) p.nmax = (d.links + 1) / 2;
      if (mode & 16) p.recordLimit = b.u8() % 64;
      p.capacity = (mode & 32) ? 1 + b.u8() % 64 : 0;
      p.linkFileName = "fuzz-tree.dat";
      const std::span<const ct::LinkRecord> links(net->links.data(), static_cast<size_t>(d.links));
      const std::span<const ct::PointRecord> points(net->points.data(), static_cast<size_t>(d.points));
      const ct::Subnetwork sub = ct::walk(links, points, p);
      checkTree(sub, d.links);
      samePlain(sub, links, points, p);
      derive(sub, *net, threshold);
    }
  } catch (const ct::Fatal&) {
  }
  ct::fuzz::clearNetwork(d, *net);
  return 0;
}
