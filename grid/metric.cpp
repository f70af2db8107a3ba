// Cell lengths and areas of a grid, in metres on the ellipsoid for grids in
// latitude and longitude.
#include "grid/metric.h"

#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ct {

namespace {

std::string upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// The keyword of the WKT node that starts at pos (after white space), and
// where its bracket opens; npos when there is none.
std::string keywordAt(const std::string& w, size_t& pos) {
  while (pos < w.size() && std::isspace(static_cast<unsigned char>(w[pos]))) ++pos;
  const size_t start = pos;
  while (pos < w.size() && (std::isalnum(static_cast<unsigned char>(w[pos])) || w[pos] == '_')) ++pos;
  std::string word = upper(w.substr(start, pos - start));
  while (pos < w.size() && std::isspace(static_cast<unsigned char>(w[pos]))) ++pos;
  if (pos >= w.size() || (w[pos] != '[' && w[pos] != '(')) {
    pos = std::string::npos;
    return {};
  }
  return word;
}

// The end of the node whose bracket opens at open (one past its closing
// bracket), quotes respected.
size_t nodeEnd(const std::string& w, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < w.size(); ++i) {
    const char ch = w[i];
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '[' || ch == '(') ++depth;
    if (ch == ']' || ch == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return w.size();
}

// The numbers of the node keyword[...] found first in w (its quoted name
// skipped), case-insensitive; empty when there is none.
std::vector<double> numbersOf(const std::string& w, const std::vector<std::string>& keywords) {
  const std::string u = upper(w);
  size_t best = std::string::npos, bestLength = 0;
  for (const std::string& k : keywords) {
    for (size_t at = u.find(k); at != std::string::npos; at = u.find(k, at + 1)) {
      const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(u[at - 1])) || u[at - 1] == '_');
      size_t after = at + k.size();
      while (after < u.size() && std::isspace(static_cast<unsigned char>(u[after]))) ++after;
      if (starts && after < u.size() && (u[after] == '[' || u[after] == '(')) {
        if (at < best) {
          best = at;
          bestLength = after - at;
        }
        break;
      }
    }
  }
  std::vector<double> out;
  if (best == std::string::npos) return out;
  const size_t open = best + bestLength, end = nodeEnd(w, open);
  bool quoted = false;
  int depth = 0;
  for (size_t i = open + 1; i < end - 1; ++i) {
    const char ch = w[i];
    if (ch == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (ch == '[' || ch == '(') ++depth;
    if (ch == ']' || ch == ')') --depth;
    if (depth > 0) continue;
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '+' || ch == '.') {
      char* stop = nullptr;
      const double v = std::strtod(w.c_str() + i, &stop);
      if (stop != w.c_str() + i) {
        out.push_back(v);
        i = static_cast<size_t>(stop - w.c_str()) - 1;
      }
    }
  }
  return out;
}

// The horizontal part of a system: a compound system's first component.
std::string horizontal(const std::string& w, std::string& keyword) {
  size_t pos = 0;
  keyword = keywordAt(w, pos);
  if (pos == std::string::npos) return {};
  if (keyword != "COMPD_CS" && keyword != "COMPOUNDCRS") return w;
  // Past the quoted name to the first child node.
  size_t i = pos + 1;
  bool quoted = false;
  for (; i < w.size(); ++i) {
    if (w[i] == '"') quoted = !quoted;
    if (!quoted && w[i] == ',') break;
  }
  if (i >= w.size()) return {};
  size_t child = i + 1;
  keyword = keywordAt(w, child);
  if (child == std::string::npos) return {};
  const size_t start = w.find_first_not_of(" \t\r\n", i + 1);
  return w.substr(start, nodeEnd(w, child) - start);
}

}  // namespace

GeographicFrame geographicFrame(const std::string& wkt) {
  GeographicFrame frame;
  std::string keyword;
  const std::string h = horizontal(wkt, keyword);
  if (h.empty()) return frame;
  const std::string u = upper(h);
  if (keyword == "GEOGCS" || keyword == "GEOGCRS" || keyword == "GEOGRAPHICCRS") {
    frame.geographic = true;
  } else if (keyword == "GEODCRS" || keyword == "GEODETICCRS") {
    frame.geographic = u.find("ELLIPSOIDAL") != std::string::npos;
  }
  if (!frame.geographic) return frame;
  const std::vector<double> spheroid = numbersOf(h, {"SPHEROID", "ELLIPSOID"});
  if (spheroid.size() >= 2 && spheroid[0] > 0 && std::isfinite(spheroid[0]) && spheroid[1] >= 0 &&
      std::isfinite(spheroid[1])) {
    frame.a = spheroid[0];
    frame.f = spheroid[1] == 0 ? 0.0 : 1.0 / spheroid[1];
  }
  // WKT 1 gives the angular unit as the geographic system's own UNIT, WKT 2
  // as ANGLEUNIT (or UNIT) inside its coordinate system; the PRIMEM node
  // comes first in both and carries no unit of its own in WKT 1.
  std::vector<double> unit = numbersOf(h, {"ANGLEUNIT"});
  if (unit.empty()) {
    const size_t primem = u.find("PRIMEM");
    const size_t from = primem == std::string::npos ? 0 : nodeEnd(h, h.find_first_of("[(", primem));
    unit = numbersOf(h.substr(from), {"UNIT"});
  }
  if (!unit.empty() && unit[0] > 0 && std::isfinite(unit[0])) {
    const double degrees = unit[0] * 180 / std::numbers::pi;
    if (std::abs(degrees - 1) > 1e-9) frame.degreesPerUnit = degrees;
  }
  return frame;
}

bool looksLikeDegrees(const GridGeometry& g) {
  return g.cellsize > 0 && g.cellsize < 0.01 && g.bndbox[0] >= -180 && g.bndbox[2] <= 180 && g.bndbox[1] >= -90 &&
         g.bndbox[3] <= 90;
}

CellMetric::CellMetric(const GridGeometry& g) {
  side_ = g.cellsize;
  diagonal_ = g.cellsize * std::sqrt(2.0);
  largestArea_ = side_ * side_;
  smallestStep_ = side_;
  const GeographicFrame frame = g.crs.empty() ? GeographicFrame{} : geographicFrame(g.crs);
  if (!frame.geographic || g.nrows <= 0) return;
  geographic_ = true;
  const GeographicLib::Geodesic geodesic(frame.a, frame.f);
  const GeographicLib::Ellipsoid ellipsoid(frame.a, frame.f);
  const double size = g.cellsize * frame.degreesPerUnit, top = g.bndbox[3] * frame.degreesPerUnit;
  auto clampLat = [](double lat) { return std::clamp(lat, -90.0, 90.0); };
  auto centre = [&](int32_t r) { return clampLat(top - (r + 0.5) * size); };
  auto length = [&](double lat1, double lon, double lat2) {
    double s = 0;
    geodesic.Inverse(lat1, 0.0, lat2, lon, s);
    return s;
  };
  // The area between two parallels over a span of longitude, from the
  // authalic latitudes (exact for the ellipsoid).
  const double quarter = ellipsoid.Area() * std::min(size, 360.0) / 360.0 / 2;
  rows_.resize(static_cast<size_t>(g.nrows));
  largestArea_ = 0;
  smallestStep_ = 0;
  for (int32_t r = 0; r < g.nrows; ++r) {
    Row& w = rows_[static_cast<size_t>(r)];
    const double lat = centre(r), up = clampLat(lat + size), down = clampLat(lat - size);
    w.east = length(lat, size, lat);
    w.north = length(lat, 0, up);
    w.south = length(lat, 0, down);
    w.northDiagonal = length(lat, size, up);
    w.southDiagonal = length(lat, size, down);
    const double north = ellipsoid.AuthalicLatitude(clampLat(lat + size / 2)) * std::numbers::pi / 180;
    const double south = ellipsoid.AuthalicLatitude(clampLat(lat - size / 2)) * std::numbers::pi / 180;
    w.area = quarter * (std::sin(north) - std::sin(south));
    w.width = std::sqrt(w.area);
    largestArea_ = std::max(largestArea_, w.area);
    const double least = std::min({w.east, w.north, w.south});
    if (r == 0 || least < smallestStep_) smallestStep_ = least;
  }
}

}  // namespace ct
