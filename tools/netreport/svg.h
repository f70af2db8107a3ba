// A small SVG writer for the report's plots: data coordinates mapped onto a
// plot area with linear or logarithmic axes, tick labels in the data's units.
#pragma once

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
};

// Tick values within [min, max]: 1-2-5 steps on a linear axis, powers of
// ten on a logarithmic one (with 2 and 5 between over 2.5 decades or fewer).
std::vector<double> axisTicks(const Axis& axis);

using XY = std::pair<double, double>;

class Plot {
 public:
  Plot(int width, int height, Axis x, Axis y, std::string title);

  // Pixel positions of data values (inside the plot area for values in range).
  double px(double x) const;
  double py(double y) const;

  // Every mark carries class "mark", so a reader can tell data from axes.
  void line(std::span<const XY> points, std::string_view colour, double width, std::string_view dash = "");
  void dots(std::span<const XY> points, std::string_view colour, double radius);
  void cell(double x0, double y0, double x1, double y1, std::string_view colour, double opacity);
  void band(std::span<const XY> lower, std::span<const XY> upper, std::string_view colour, double opacity);
  // Notes and keys go in the upper right corner, or the upper left for data
  // that rise to the right.
  void notesLeft() { notesLeft_ = true; }
  // A line of text in the notes' corner, one under the other.
  void note(const std::string& text, std::string_view colour = "#222");
  // A legend entry under the notes: a swatch and its text.
  void key(const std::string& text, std::string_view colour);

  std::string svg() const;

 private:
  int width_, height_;
  double left_ = 70, right_ = 20, top_ = 30, bottom_ = 50;
  Axis x_, y_;
  std::string title_;
  std::string marks_;
  bool notesLeft_ = false;
  std::vector<std::pair<std::string, std::string>> notes_, keys_;
};

}  // namespace ct::netreport
