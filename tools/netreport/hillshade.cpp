// The map background: a hillshade sampled down to the page's width.
// Horn (1981) gradients and the usual illumination formula (sun from the
// north-west, 45° above the horizon), as desktop GIS draw it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/netreport/netreport.h"

namespace ct::netreport {

namespace {

bool isData(const GridGeometry& g, float v) { return std::isfinite(v) && !(v == g.nodata); }

}  // namespace

double hillshadeAt(const Grid<float>& dem, int32_t c, int32_t r) { return hillshadeAt(dem, c, r, CellMetric(dem.geometry)); }

double hillshadeAt(const Grid<float>& dem, int32_t c, int32_t r, const CellMetric& metric) {
  const GridGeometry& g = dem.geometry;
  const float centre = dem.at(c, r);
  // z(dc, dr): the neighbour, or the centre where the neighbour is missing.
  auto z = [&](int32_t dc, int32_t dr) -> double {
    const int32_t cc = c + dc, rr = r + dr;
    if (cc < 0 || rr < 0 || cc >= g.ncols || rr >= g.nrows) return centre;
    const float v = dem.at(cc, rr);
    return isData(g, v) ? v : centre;
  };
  // The cell's sides in metres on a grid in latitude and longitude.
  const double dx = metric.geographic() ? metric.east(r) : g.dx > 0 ? g.dx : g.cellsize;
  const double dy = metric.geographic() ? (metric.north(r) + metric.south(r)) / 2 : g.dy > 0 ? g.dy : g.cellsize;
  // Row numbers grow southwards: dzdy is the change towards the south.
  const double dzdx = ((z(1, -1) + 2 * z(1, 0) + z(1, 1)) - (z(-1, -1) + 2 * z(-1, 0) + z(-1, 1))) / (8 * dx);
  const double dzdy = ((z(-1, 1) + 2 * z(0, 1) + z(1, 1)) - (z(-1, -1) + 2 * z(0, -1) + z(1, -1))) / (8 * dy);
  constexpr double kPi = std::numbers::pi;
  const double zenith = (90.0 - 45.0) * kPi / 180;
  const double azimuth = (360.0 - 315.0 + 90.0) * kPi / 180;
  const double slope = std::atan(std::hypot(dzdx, dzdy));
  double aspect = std::atan2(dzdy, -dzdx);
  if (aspect < 0) aspect += 2 * kPi;
  const double v = 255 * (std::cos(zenith) * std::cos(slope) + std::sin(zenith) * std::sin(slope) * std::cos(azimuth - aspect));
  return std::clamp(v, 0.0, 255.0);
}

Image hillshade(const Grid<float>& dem, int32_t maxWidth) {
  const GridGeometry& g = dem.geometry;
  const int32_t step = std::max<int32_t>(1, (g.ncols + maxWidth - 1) / std::max<int32_t>(1, maxWidth));
  Image im;
  im.width = (g.ncols + step - 1) / step;
  im.height = (g.nrows + step - 1) / step;
  im.channels = 4;
  im.pixels.assign(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4, 0);
  const CellMetric metric(g);
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      const int32_t c = std::min(g.ncols - 1, x * step + step / 2), r = std::min(g.nrows - 1, y * step + step / 2);
      uint8_t* p = &im.pixels[(static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 4];
      if (!isData(g, dem.at(c, r))) continue;
      const auto v = static_cast<uint8_t>(std::lround(hillshadeAt(dem, c, r, metric)));
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return im;
}

}  // namespace ct::netreport
