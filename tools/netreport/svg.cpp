// The plot writer: marks are clipped to the plot area, axes drawn last.
#include "tools/netreport/svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ct::netreport {

// The ampersand is escaped too, so text must pass through here once only: a second pass turns &lt;
// into &amp;lt;.
std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
  // Zero has to be kept out of the small values, or it would count as below 1e-3. 1500000 gives
  // 1.5e+06 and 0.25 stays 0.25; %.4g itself turns to an exponent for larger values, 123456 giving
  // 1.235e+05.
  if (a != 0 && (a >= 1e6 || a < 1e-3))
    std::snprintf(buf, sizeof buf, "%.3g", v);
  else
    std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::vector<double> axisTicks(const Axis& axis) {
  std::vector<double> ticks;
  // Written as a negation so that a NaN limit ends here too, along with an empty or reversed
  // range; the step below needs the logarithm of a positive width.
  if (!(axis.max > axis.min)) return {axis.min};
  if (axis.log) {
    const int lo = static_cast<int>(std::floor(std::log10(axis.min)));
    const int hi = static_cast<int>(std::ceil(std::log10(axis.max)));
    // From 1 to 300 is 2.48 decades, so the ticks are 1, 2, 5, 10, 20, 50, 100 and 200; from 1 to
    // 1000 is 3 decades, with ticks at the powers of ten alone.
    const bool fill = std::log10(axis.max / axis.min) <= 2.5;
    for (int e = lo; e <= hi; ++e)
      for (const double m : fill ? std::vector<double>{1, 2, 5} : std::vector<double>{1}) {
        const double t = m * std::pow(10.0, e);
        // The loop covers whole decades, which may reach beyond the axis, so ticks outside are
        // dropped here. The relative slack keeps a tick at either end despite rounding in pow.
        if (t >= axis.min * (1 - 1e-9) && t <= axis.max * (1 + 1e-9)) ticks.push_back(t);
      }
    return ticks;
  }
  // The step is the first of 1, 2, 5 or 10 times the power of ten that is no smaller than a sixth
  // of the range. For 0 to 100, raw is 16.7 and mag 10, so the step is 20 and the ticks run 0, 20
  // .. 100.
  const double raw = (axis.max - axis.min) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  // Whole multiples of the step, so that no rounding piles up along the axis.
  const auto first = static_cast<int64_t>(std::ceil(axis.min / step - 1e-9));
  // The slack of 1e-9 steps, here and in first, keeps an end tick whose quotient is slightly off:
  // 0.3 / 0.1 comes out just below 3.
  const auto last = static_cast<int64_t>(std::floor(axis.max / step + 1e-9));
  for (int64_t i = first; i <= last; ++i) ticks.push_back(static_cast<double>(i) * step);
  return ticks;
}

Plot::Plot(int width, int height, Axis x, Axis y, std::string title)
    : width_(width), height_(height), x_(std::move(x)), y_(std::move(y)), title_(std::move(title)) {}

// The fraction of the way along the axis, 0 at min and 1 at max: 10 on a log axis from 1 to 1000
// gives 1/3. Values outside the range go below 0 or above 1 and are left to the clipping in svg.
// The limits must differ, and a log axis needs v > 0.
static double unit(const Axis& a, double v) {
  if (a.log) return (std::log10(v) - std::log10(a.min)) / (std::log10(a.max) - std::log10(a.min));
  return (v - a.min) / (a.max - a.min);
}

double Plot::px(double x) const { return left_ + unit(x_, x) * (width_ - left_ - right_); }
// SVG's y grows downwards, so the fraction is taken off the bottom edge: in a plot 400 high, min
// lands at 350 and max at 30.
double Plot::py(double y) const { return height_ - bottom_ - unit(y_, y) * (height_ - top_ - bottom_); }

// For pixel coordinates and sizes, with a fixed tenth of a pixel; formatNumber's four significant
// digits would lose the tenth from 1000 pixels up.
static std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Like the other marks, this is turned into SVG text at once and appended to marks_, so later
// calls paint over earlier ones. The colour and dash are inserted as given and must be valid
// attribute values.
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
    // The distance is taken from the last point drawn, not the last one seen, so small moves add
    // up: with points 0.2 px apart in a row, the third after a drawn one is drawn. The first and
    // last points stay, so the line keeps its full extent.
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
  // The larger y is nearer the top, so py(y1) is normally the upper edge; the min and fabs below
  // accept corners in either order.
  const double a = px(x0), b = px(x1), c = py(y1), d = py(y0);
  char op[16];
  std::snprintf(op, sizeof op, "%.2f", opacity);
  // The extra 0.3 px makes adjoining cells overlap slightly, so that no hairline shows between
  // them.
  marks_ += "<rect class=\"mark\" x=\"" + num(std::min(a, b)) + "\" y=\"" + num(std::min(c, d)) + "\" width=\"" +
            num(std::fabs(b - a) + 0.3) + "\" height=\"" + num(std::fabs(d - c) + 0.3) + "\" fill=\"" +
            std::string(colour) + "\" fill-opacity=\"" + op + "\"/>\n";
}

void Plot::band(std::span<const XY> lower, std::span<const XY> upper, std::string_view colour, double opacity) {
  if (lower.size() < 2 || upper.size() < 2) return;
  char op[16];
  std::snprintf(op, sizeof op, "%.2f", opacity);
  marks_ += "<polygon class=\"mark\" fill=\"" + std::string(colour) + "\" fill-opacity=\"" + op + "\" points=\"";
  for (const auto& [x, y] : lower) marks_ += num(px(x)) + "," + num(py(y)) + " ";
  // The upper edge is walked backwards so that the outline runs round the band; with both edges in
  // the same direction it would cross itself. Both spans must therefore come in the same x order.
  for (auto it = upper.rbegin(); it != upper.rend(); ++it) marks_ += num(px(it->first)) + "," + num(py(it->second)) + " ";
  marks_ += "\"/>\n";
}

// Kept as plain text until svg, which escapes it and places it once the corner is known; notesLeft
// may thus be called before or after.
void Plot::note(const std::string& text, std::string_view colour) { notes_.emplace_back(text, colour); }
void Plot::key(const std::string& text, std::string_view colour) { keys_.emplace_back(text, colour); }

std::string Plot::svg() const {
  const double x0 = left_, x1 = width_ - right_, y0 = top_, y1 = height_ - bottom_;
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" width=\"" + std::to_string(width_) +
                  "\" height=\"" + std::to_string(height_) + "\" viewBox=\"0 0 " + std::to_string(width_) + " " +
                  std::to_string(height_) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  // Ids are document-wide in a page of several plots: one from the title.
  std::string id = "clip-";
  // "Slope-area plot" gives clip-Slope-area-plot. Titles on one page must still differ after this
  // replacement, or two plots would share an id. The cast is needed because isalnum takes no
  // negative values other than EOF.
  for (const char c : title_) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  s += "<defs><clipPath id=\"" + id + "\"><rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(x1 - x0) +
       "\" height=\"" + num(y1 - y0) + "\"/></clipPath></defs>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width_) + "\" height=\"" + std::to_string(height_) +
       "\" fill=\"white\"/>\n";
  s += "<text x=\"" + num(width_ / 2.0) + "\" y=\"18\" text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\">" +
       xmlEscape(title_) + "</text>\n";
  // The marks go in unescaped since they are SVG already, and before the axes so that the frame
  // stays visible over them.
  s += "<g clip-path=\"url(#" + id + ")\">\n" + marks_ + "</g>\n";
  s += "<g class=\"axis\" stroke=\"#444\" fill=\"none\"><rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" +
       num(x1 - x0) + "\" height=\"" + num(y1 - y0) + "\"/></g>\n<g class=\"axis\" fill=\"#222\">\n";
  for (const double t : axisTicks(x_)) {
    const double p = px(t);
    s += "<line x1=\"" + num(p) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(p) + "\" y2=\"" + num(y1 + 5) +
         "\" stroke=\"#444\"/><text x=\"" + num(p) + "\" y=\"" + num(y1 + 18) + "\" text-anchor=\"middle\">" +
         formatNumber(t) + "</text>\n";
  }
  for (const double t : axisTicks(y_)) {
    const double p = py(t);
    // An SVG text's y is its baseline, so the label sits 4 px lower to look centred on its tick.
    s += "<line x1=\"" + num(x0 - 5) + "\" y1=\"" + num(p) + "\" x2=\"" + num(x0) + "\" y2=\"" + num(p) +
         "\" stroke=\"#444\"/><text x=\"" + num(x0 - 8) + "\" y=\"" + num(p + 4) + "\" text-anchor=\"end\">" +
         formatNumber(t) + "</text>\n";
  }
  s += "<text x=\"" + num((x0 + x1) / 2) + "\" y=\"" + num(height_ - 10.0) + "\" text-anchor=\"middle\">" +
       xmlEscape(x_.label) + "</text>\n";
  // The rotation turns the label about its own origin, which the translation has put at mid-height
  // near the left edge; it reads upwards.
  s += "<text transform=\"translate(14," + num((y0 + y1) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
       xmlEscape(y_.label) + "</text>\n";
  // Runs on through both loops, so the keys continue below the last note, 15 px a line.
  double ty = y0 + 16;
  const std::string anchor = notesLeft_ ? "start" : "end";
  const double tx = notesLeft_ ? x0 + 8 : x1 - 8;
  for (const auto& [text, colour] : notes_) {
    s += "<text x=\"" + num(tx) + "\" y=\"" + num(ty) + "\" text-anchor=\"" + anchor + "\" fill=\"" + colour + "\">" +
         xmlEscape(text) + "</text>\n";
    ty += 15;
  }
  for (const auto& [text, colour] : keys_) {
    // The swatch sits at the corner, the text beside it towards the middle.
    const double sx = notesLeft_ ? tx : tx - 10;
    // Leaves 6 px between swatch and text on either side. In a plot 600 wide, right-hand keys have
    // tx = 572, the swatch from 562 to 572 and the text ending at 556.
    const double textX = notesLeft_ ? tx + 16 : tx - 16;
    s += "<rect x=\"" + num(sx) + "\" y=\"" + num(ty - 9) + "\" width=\"10\" height=\"10\" fill=\"" + colour +
         "\"/><text x=\"" + num(textX) + "\" y=\"" + num(ty) + "\" text-anchor=\"" + anchor + "\">" + xmlEscape(text) +
         "</text>\n";
    ty += 15;
  }
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace ct::netreport
