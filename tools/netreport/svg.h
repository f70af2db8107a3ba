// A small SVG writer for the report's plots: data coordinates mapped onto a
// plot area with linear or logarithmic axes, tick labels in the data's units,
// a legend and colour scales below the plot area, and labels placed so that
// none covers another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ct::netreport {

std::string xmlEscape(std::string_view text);
// Shortest readable form: up to 4 significant digits, exponent for very large or small values.
std::string formatNumber(double v);

struct Axis {
  double min = 0, max = 1;
  bool log = false;  // base 10; min and max > 0
  std::string label;
  bool integer = false;  // linear, ticks on whole numbers only (orders, counts)
};

// Tick values within [min, max]: 1-2-5 steps on a linear axis, powers of
// ten on a logarithmic one (with 2 and 5 between over 2.5 decades or fewer).
std::vector<double> axisTicks(const Axis& axis);
// Where v lies on the axis, 0 at min and 1 at max (log10 on a log axis).
double axisFraction(const Axis& axis, double v);
// A tick value with as many decimals as its step needs, never an exponent
// (map coordinates run to millions of metres).
std::string formatTick(double v, double step);

// "#rrggbb" at t (clamped to 0 .. 1) along stops spaced evenly, 0xRRGGBB each.
std::string rampColour(std::span<const uint32_t> stops, double t);

// A horizontal colour bar with the axis' ticks under it and its label above.
struct ColourScale {
  Axis axis;
  std::vector<uint32_t> stops;
};
inline constexpr double kColourScaleHeight = 50;
std::string colourScaleSvg(const ColourScale& scale, double x, double y, double width);

// An axis-aligned box, x and y its upper left corner.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};
bool overlaps(const Box& a, const Box& b);
// Boxes placed in the order given, each centred on its wish when that is
// free, else at the nearest free place on rings around it (out to reach),
// inside bounds; nullopt where no place is free.
std::vector<std::optional<Box>> placeLabels(std::span<const Box> wishes, const Box& bounds, double reach);

using XY = std::pair<double, double>;

class Plot {
 public:
  Plot(int width, int height, Axis x, Axis y, std::string title);

  // Pixel positions of data values (inside the plot area for values in range);
  // the legend lies below the plot, so that it never changes them.
  double px(double x) const;
  double py(double y) const;

  // Every mark carries class "mark", so a reader can tell data from axes.
  void line(std::span<const XY> points, std::string_view colour, double width, std::string_view dash = "");
  void dots(std::span<const XY> points, std::string_view colour, double radius);
  void cell(double x0, double y0, double x1, double y1, std::string_view colour, double opacity);
  // kind: a class beside "mark", so that a reader can find this band.
  void band(std::span<const XY> lower, std::span<const XY> upper, std::string_view colour, double opacity,
            std::string_view kind = "");
  // A line of text in the legend's left column, one under the other.
  void note(const std::string& text, std::string_view colour = "#222");
  // A legend entry in its right column: a swatch and its text.
  void key(const std::string& text, std::string_view colour);
  // A colour scale under the legend's columns.
  void colourScale(ColourScale scale) { scales_.push_back(std::move(scale)); }

  std::string svg() const;

 private:
  int width_, height_;
  double left_ = 70, right_ = 20, top_ = 30, bottom_ = 50;
  Axis x_, y_;
  std::string title_;
  std::string marks_;
  std::vector<std::pair<std::string, std::string>> notes_, keys_;
  std::vector<ColourScale> scales_;
};

}  // namespace ct::netreport
