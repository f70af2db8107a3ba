// Decodes fuzz bytes into the first rows of a loaded network: link and point
// numbers mostly inside the decoded rows, sometimes negative, just past them
// or any 32-bit value, so every index in or out of range and any cycle of
// upstream or downstream links can occur.
#pragma once

#include <algorithm>
#include <cstdint>

#include "network/network.h"
#include "tests/fuzz/fuzz_support.h"

namespace ct::fuzz {

struct DecodedNetwork {
  int32_t links = 0;
  int32_t points = 0;
};

inline float decodeArea(Bytes& b) {
  const uint8_t sel = b.u8();
  if (sel < 230) return static_cast<float>(sel % 16);  // many ties
  return b.f32();                                      // NaN, infinities, anything
}

inline DecodedNetwork decodeNetwork(Bytes& b, ChannelNetwork& net) {
  DecodedNetwork d;
  d.links = 1 + b.u8() % 48;
  d.points = 1 + b.u8() % 96;
  for (int32_t k = 0; k < d.links; ++k) {
    LinkRecord& l = net.links[static_cast<size_t>(k)];
    l.firstValue = k;
    l.startPoint = b.index(d.points);
    l.endPoint = b.index(d.points);
    l.downstreamLink = b.index(d.links);
    l.upstreamLink1 = b.index(d.links);
    l.upstreamLink2 = b.index(d.links);
    l.order = static_cast<int32_t>(b.u8() % 6);
  }
  for (int32_t p = 0; p < d.points; ++p) {
    PointRecord& r = net.points[static_cast<size_t>(p)];
    r.x = static_cast<float>(b.u8());
    r.y = static_cast<float>(b.u8());
    r.distance = static_cast<float>(b.u8());
    r.elevation = static_cast<float>(b.u8());
    r.area = decodeArea(b);
  }
  net.linkCount = std::min<int32_t>(d.links, static_cast<int32_t>(b.u8() % 64));
  net.pointCount = d.points;
  net.linkFileName = "fuzz-tree.dat";
  net.coordFileName = "fuzz-coord.dat";
  return d;
}

// Puts the rows back to the zeros of a fresh network.
inline void clearNetwork(const DecodedNetwork& d, ChannelNetwork& net) {
  std::fill_n(net.links.begin(), d.links, LinkRecord{});
  std::fill_n(net.points.begin(), d.points, PointRecord{});
}

}  // namespace ct::fuzz
