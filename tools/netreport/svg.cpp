// The plot writer: marks are clipped to the plot area, axes drawn last.
#include "tools/netreport/svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ct::netreport {

// Builds SVG as text. A Plot turns lines, dots, cells and bands into pixel markup at the moment
// they are added, but keeps notes, keys and colour scales as data; svg() then sizes the page and
// joins clip path, marks, axes and legend without changing the object, so it can be called again.
// Data values reach pixels through axisFraction, which ticks and marks share, so a tick and a
// point of equal value fall on the same place. Label placement stands apart and works on plain
// boxes alone.
std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The apostrophe passes unchanged, so the result fits element text and double-quoted
    // attributes, not single-quoted ones.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string formatNumber(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "n/a" : (v > 0 ? "inf" : "-inf");
  char buf[32];
  const double a = std::fabs(v);
  // Both formats drop trailing zeros and turn to an exponent on their own when a number needs more
  // digits than they allow: 123456 gives 1.235e+05, 2500000 gives 2.5e+06.
  if (a != 0 && (a >= 1e6 || a < 1e-3))
    std::snprintf(buf, sizeof buf, "%.3g", v);
  else
    std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::vector<double> axisTicks(const Axis& axis) {
  std::vector<double> ticks;
  // Written as a negated comparison so that a NaN limit ends here too; going on would take the
  // logarithm of a zero or undefined step.
  if (!(axis.max > axis.min)) return {axis.min};
  if (axis.log) {
    // The decades are rounded outwards and surplus candidates dropped below. For 30 to 5000 the
    // exponents run 1 to 4, the span of 2.2 decades turns fill on, and 50, 100, 200, 500, 1000,
    // 2000 and 5000 remain.
    const int lo = static_cast<int>(std::floor(std::log10(axis.min)));
    const int hi = static_cast<int>(std::ceil(std::log10(axis.max)));
    const bool fill = std::log10(axis.max / axis.min) <= 2.5;
    for (int e = lo; e <= hi; ++e)
      for (const double m : fill ? std::vector<double>{1, 2, 5} : std::vector<double>{1}) {
        const double t = m * std::pow(10.0, e);
        // The relative margin keeps a tick that equals a limit when pow or the product misses it
        // by a rounding error.
        if (t >= axis.min * (1 - 1e-9) && t <= axis.max * (1 + 1e-9)) ticks.push_back(t);
      }
    return ticks;
  }
  // A sixth of the span is the least step allowed, so an axis gets at most seven ticks. For 0 to
  // 1700, raw is 283.3 and mag 100; 1 and 2 times mag are too small, so the step is 500 and the
  // ticks are 0, 500, 1000 and 1500.
  const double raw = (axis.max - axis.min) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  // 1-2-5 steps of 1 and above are whole numbers already.
  if (axis.integer) step = std::max(1.0, step);
  // Whole multiples of the step, so that no rounding piles up along the axis.
  const auto first = static_cast<int64_t>(std::ceil(axis.min / step - 1e-9));
  // The 1e-9 in both bounds is a fraction of a step: it lets a limit that is itself a multiple
  // count although the division may land just beside the whole number.
  const auto last = static_cast<int64_t>(std::floor(axis.max / step + 1e-9));
  for (int64_t i = first; i <= last; ++i) ticks.push_back(static_cast<double>(i) * step);
  return ticks;
}

// The result is not clamped: a value outside the axis gives less than 0 or more than 1, and Plot
// leaves the cutting to its clip path. The limits must differ, and a log axis needs v above 0. On
// a log axis from 10 to 1000, 100 gives 0.5.
double axisFraction(const Axis& a, double v) {
  if (a.log) return (std::log10(v) - std::log10(a.min)) / (std::log10(a.max) - std::log10(a.min));
  return (v - a.min) / (a.max - a.min);
}

std::string formatTick(double v, double step) {
  // The decimals follow the step's leading digit: 0.05 has log10 -1.3, floor -2, so two decimals;
  // 100 gives -2, clamped to 0. Adding 1e-9 stops a step such as 0.001, whose logarithm may come
  // out a hair below -3, from gaining a decimal too many.
  const int decimals = step > 0 ? std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 9) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  // Rounding leaves a sign on zero ("-0.0"): none is meant.
  if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) std::snprintf(buf, sizeof buf, "%.*f", decimals, 0.0);
  return buf;
}

std::string rampColour(std::span<const uint32_t> stops, double t) {
  if (stops.empty()) return "#000000";
  // A t that is not finite takes the first stop's colour. With three stops, t = 0.75 gives at =
  // 1.5, halfway between the second and the third.
  const double at = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
  // At t = 1 the index is already the last stop, so j is held there too instead of reading past
  // the end; the same covers a ramp of one stop.
  const size_t i = std::min(static_cast<size_t>(at), stops.size() - 1), j = std::min(i + 1, stops.size() - 1);
  const double w = at - static_cast<double>(i);
  // Exactly enough for "#", six digits and the terminator: blending two bytes stays within 0 to
  // 255, so no channel needs a third digit.
  char buf[8];
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double a = (stops[i] >> shift) & 0xff, b = (stops[j] >> shift) & 0xff;
    rgb[c] = static_cast<int>(std::lround(a + (b - a) * w));
  }
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buf;
}

static std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string colourScaleSvg(const ColourScale& scale, double x, double y, double width) {
  constexpr int kSteps = 48;
  // Measured from y, the bar spans 16 to 28 and the tick labels stand on 43, which keeps the scale
  // within the kColourScaleHeight that svg() reserves for it. Moving one of these offsets means
  // checking that constant.
  const double barY = y + 16, barH = 12;
  std::string s = "<g class=\"colour-scale\"><text x=\"" + num(x) + "\" y=\"" + num(y + 11) + "\">" +
                  xmlEscape(scale.axis.label) + "</text>\n";
  // Each slice takes the colour at its middle and is 0.4 pixels wider than its share, so that
  // neighbours overlap and no light seam shows between them.
  for (int i = 0; i < kSteps; ++i)
    s += "<rect x=\"" + num(x + width * i / kSteps) + "\" y=\"" + num(barY) + "\" width=\"" + num(width / kSteps + 0.4) +
         "\" height=\"" + num(barH) + "\" fill=\"" + rampColour(scale.stops, (i + 0.5) / kSteps) + "\"/>";
  s += "\n<rect x=\"" + num(x) + "\" y=\"" + num(barY) + "\" width=\"" + num(width) + "\" height=\"" + num(barH) +
       "\" fill=\"none\" stroke=\"#444\"/>\n";
  const std::vector<double> ticks = axisTicks(scale.axis);
  for (const double t : ticks) {
    // The ramp runs evenly along the axis fraction, not the value. Marks match the bar only if
    // their colour comes from rampColour at axisFraction of the same axis.
    const double p = x + axisFraction(scale.axis, t) * width;
    s += "<line x1=\"" + num(p) + "\" y1=\"" + num(barY + barH) + "\" x2=\"" + num(p) + "\" y2=\"" + num(barY + barH + 4) +
         "\" stroke=\"#444\"/><text x=\"" + num(p) + "\" y=\"" + num(barY + barH + 15) + "\" text-anchor=\"middle\">" +
         formatNumber(t) + "</text>\n";
  }
  return s + "</g>\n";
}

// The comparisons are strict, so boxes that merely share an edge do not overlap and labels may
// touch.
bool overlaps(const Box& a, const Box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Greedy: a placed box is never moved for a later one, so the order of the wishes is their
// priority. The result has one entry per wish, at the same index.
std::vector<std::optional<Box>> placeLabels(std::span<const Box> wishes, const Box& bounds, double reach) {
  std::vector<std::optional<Box>> out(wishes.size());
  std::vector<Box> placed;
  auto inside = [&](const Box& b) {
    return b.x >= bounds.x && b.y >= bounds.y && b.x + b.w <= bounds.x + bounds.w && b.y + b.h <= bounds.y + bounds.h;
  };
  auto free = [&](const Box& b) {
    return inside(b) && std::none_of(placed.begin(), placed.end(), [&](const Box& p) { return overlaps(p, b); });
  };
  constexpr int kAngles = 16;
  for (size_t i = 0; i < wishes.size(); ++i) {
    const Box& w = wishes[i];
    std::optional<Box> at;
    if (free(w)) at = w;
    // Rings a label's height apart, the nearest free place on each taken.
    const double stepOut = std::max(1.0, w.h);
    // The step is at least 1, so the radius grows even for very low boxes. Reach limits the
    // vertical shift; sideways the ring is stretched by the box's proportions. A 40 by 10 box with
    // reach 30 tries rings 10, 20 and 30 high and 40, 80 and 120 wide.
    for (double r = stepOut; !at && r <= reach; r += stepOut)
      for (int a = 0; a < kAngles && !at; ++a) {
        // The search starts straight to the right and turns in steps of 22.5 degrees, downwards
        // first because y grows down the page.
        const double angle = 2 * 3.14159265358979 * a / kAngles;
        Box b = w;
        b.x += r * std::cos(angle) * std::max(1.0, w.w / w.h);  // wider across, as the labels are
        b.y += r * std::sin(angle);
        if (free(b)) at = b;
      }
    // A label without a place is not recorded, so it blocks none of the later ones.
    if (at) placed.push_back(*at);
    out[i] = at;
  }
  return out;
}

Plot::Plot(int width, int height, Axis x, Axis y, std::string title)
    : width_(width), height_(height), x_(std::move(x)), y_(std::move(y)), title_(std::move(title)) {}

// SVG's y grows downwards, hence py subtracts from the bottom edge. In a plot 600 by 400 the area
// is 510 by 320, and the middle of both axes lies at 325, 190.
double Plot::px(double x) const { return left_ + axisFraction(x_, x) * (width_ - left_ - right_); }
double Plot::py(double y) const { return height_ - bottom_ - axisFraction(y_, y) * (height_ - top_ - bottom_); }

void Plot::line(std::span<const XY> points, std::string_view colour, double width, std::string_view dash) {
  if (points.size() < 2) return;
  marks_ += "<polyline class=\"mark\" fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
            num(width) + "\"";
  if (!dash.empty()) marks_ += " stroke-dasharray=\"" + std::string(dash) + "\"";
  marks_ += " points=\"";
  // Points within half a pixel of the last one drawn add nothing visible but
  // bytes: long profiles hold hundreds of thousands.
  double lx = 0, ly = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = px(points[i].first), y = py(points[i].second);
    // The first and last points are always written so that the line reaches its ends. The distance
    // is taken from the last point written, not the last one seen, so many tiny moves add up until
    // one is drawn.
    if (i > 0 && i + 1 < points.size() && std::hypot(x - lx, y - ly) < 0.5) continue;
    marks_ += num(x) + "," + num(y) + " ";
    lx = x, ly = y;
  }
  marks_ += "\"/>\n";
}

void Plot::dots(std::span<const XY> points, std::string_view colour, double radius) {
  for (const auto& [x, y] : points)
    marks_ += "<circle class=\"mark\" cx=\"" + num(px(x)) + "\" cy=\"" + num(py(y)) + "\" r=\"" + num(radius) +
              "\" fill=\"" + std::string(colour) + "\"/>\n";
}

void Plot::cell(double x0, double y0, double x1, double y1, std::string_view colour, double opacity) {
  // y1 gives the upper pixel edge on a rising axis; the min and fabs below accept corners in
  // either order.
  const double a = px(x0), b = px(x1), c = py(y1), d = py(y0);
  char op[16];
  std::snprintf(op, sizeof op, "%.2f", opacity);
  marks_ += "<rect class=\"mark\" x=\"" + num(std::min(a, b)) + "\" y=\"" + num(std::min(c, d)) + "\" width=\"" +
            num(std::fabs(b - a) + 0.3) + "\" height=\"" + num(std::fabs(d - c) + 0.3) + "\" fill=\"" +
            std::string(colour) + "\" fill-opacity=\"" + op + "\"/>\n";
}

void Plot::band(std::span<const XY> lower, std::span<const XY> upper, std::string_view colour, double opacity,
                std::string_view kind) {
  if (lower.size() < 2 || upper.size() < 2) return;
  char op[16];
  std::snprintf(op, sizeof op, "%.2f", opacity);
  marks_ += "<polygon class=\"mark" + (kind.empty() ? std::string() : " " + std::string(kind)) + "\" fill=\"" + std::string(colour) + "\" fill-opacity=\"" + op + "\" points=\"";
  for (const auto& [x, y] : lower) marks_ += num(px(x)) + "," + num(py(y)) + " ";
  // The upper edge is walked backwards so that the outline runs out along one edge and home along
  // the other; forwards, the polygon would cross itself.
  for (auto it = upper.rbegin(); it != upper.rend(); ++it) marks_ += num(px(it->first)) + "," + num(py(it->second)) + " ";
  marks_ += "\"/>\n";
}

// Notes and keys are stored as plain text and escaped when svg() writes them, so a caller must not
// escape them first. The colour is written as given.
void Plot::note(const std::string& text, std::string_view colour) { notes_.emplace_back(text, colour); }
void Plot::key(const std::string& text, std::string_view colour) { keys_.emplace_back(text, colour); }

std::string Plot::svg() const {
  const double x0 = left_, x1 = width_ - right_, y0 = top_, y1 = height_ - bottom_;
  // The legend below the axis title: notes on the left, keys on the right,
  // then the colour scales across.
  const size_t rows = std::max(notes_.size(), keys_.size());
  const double legendTop = height_ + 2.0;
  // Notes and keys stand side by side, so the longer column counts. With two notes, three keys and
  // one scale the box is 8 + 45 + 50 = 103 high, and a plot 400 high becomes an image of 509.
  const double legendHeight =
      rows == 0 && scales_.empty() ? 0 : 8 + 15.0 * static_cast<double>(rows) + kColourScaleHeight * static_cast<double>(scales_.size());
  const std::string total = num(height_ + legendHeight + (legendHeight > 0 ? 6 : 0));
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" + std::to_string(width_) +
                  "\" height=\"" + total + "\" viewBox=\"0 0 " + std::to_string(width_) + " " + total +
                  "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  // Ids are document-wide in a page of several plots: one from the title.
  std::string id = "clip-";
  // Characters other than letters and digits become "-", so plots on one page need titles that
  // differ in more than punctuation, or they share a clip path id.
  for (const char c : title_) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  s += "<defs><clipPath id=\"" + id + "\"><rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(x1 - x0) +
       "\" height=\"" + num(y1 - y0) + "\"/></clipPath></defs>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width_) + "\" height=\"" + total + "\" fill=\"white\"/>\n";
  s += "<text x=\"" + num(width_ / 2.0) + "\" y=\"18\" text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\">" +
       xmlEscape(title_) + "</text>\n";
  s += "<g clip-path=\"url(#" + id + ")\">\n" + marks_ + "</g>\n";
  s += "<g class=\"axis\" stroke=\"#444\" fill=\"none\"><rect class=\"data-area\" x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" +
       num(x1 - x0) + "\" height=\"" + num(y1 - y0) + "\"/></g>\n<g class=\"axis\" fill=\"#222\">\n";
  for (const double t : axisTicks(x_)) {
    const double p = px(t);
    s += "<line x1=\"" + num(p) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(p) + "\" y2=\"" + num(y1 + 5) +
         "\" stroke=\"#444\"/><text class=\"x-tick\" x=\"" + num(p) + "\" y=\"" + num(y1 + 18) + "\" text-anchor=\"middle\">" +
         formatNumber(t) + "</text>\n";
  }
  for (const double t : axisTicks(y_)) {
    const double p = py(t);
    s += "<line x1=\"" + num(x0 - 5) + "\" y1=\"" + num(p) + "\" x2=\"" + num(x0) + "\" y2=\"" + num(p) +
         "\" stroke=\"#444\"/><text x=\"" + num(x0 - 8) + "\" y=\"" + num(p + 4) + "\" text-anchor=\"end\">" +
         formatNumber(t) + "</text>\n";
  }
  s += "<text class=\"axis-title\" x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(height_ - 10.0) + "\" text-anchor=\"middle\">" +
       xmlEscape(x_.label) + "</text>\n";
  // The text is first moved to the middle of the area's height and then turned about that point,
  // so it stays centred while reading upwards.
  s += "<text class=\"axis-title\" transform=\"translate(14," + num((y0 + y1) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
       xmlEscape(y_.label) + "</text>\n";
  s += "</g>\n";
  if (legendHeight > 0) {
    s += "<g class=\"legend\"><rect class=\"legend-box\" x=\"" + num(x0) + "\" y=\"" + num(legendTop) + "\" width=\"" +
         num(x1 - x0) + "\" height=\"" + num(legendHeight) + "\" fill=\"#fafafa\" stroke=\"#ccc\"/>\n";
    double ty = legendTop + 18;
    for (const auto& [text, colour] : notes_) {
      s += "<text x=\"" + num(x0 + 8) + "\" y=\"" + num(ty) + "\" fill=\"" + colour + "\">" + xmlEscape(text) + "</text>\n";
      ty += 15;
    }
    ty = legendTop + 18;
    // Without notes the keys take the left column instead of leaving it blank.
    const double kx = notes_.empty() ? x0 + 8 : (x0 + x1) / 2;
    for (const auto& [text, colour] : keys_) {
      s += "<rect x=\"" + num(kx) + "\" y=\"" + num(ty - 9) + "\" width=\"10\" height=\"10\" fill=\"" + colour +
           "\"/><text x=\"" + num(kx + 16) + "\" y=\"" + num(ty) + "\">" + xmlEscape(text) + "</text>\n";
      ty += 15;
    }
    double sy = legendTop + 6 + 15.0 * static_cast<double>(rows);
    for (const ColourScale& c : scales_) {
      // The 16 is the 8-pixel inset on both sides; a wide plot stops the bar at 360.
      s += colourScaleSvg(c, x0 + 8, sy, std::min(360.0, x1 - x0 - 16));
      sy += kColourScaleHeight;
    }
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace ct::netreport
