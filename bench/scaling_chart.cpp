// The --scaling chart, written as SVG by hand: ms per frame against cores on
// logarithmic axes, a line with markers per series, a legend at the right.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "scaling.h"

namespace bench {
namespace {

constexpr double kWidth = 780, kHeight = 460;
// SVG's y grows downwards, so kTop is the smaller number. The 190 units right of kRight hold the
// legend.
constexpr double kLeft = 80, kRight = 590, kTop = 50, kBottom = 390;  // the plot area

void append(std::string& out, const char* format, ...) {
  // One call adds at most 511 characters, as vsnprintf cuts off the rest; long text has to be
  // built from several calls.
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  out += buffer;
}

struct Series {
  const char* name;
  const char* colour;
  // A pointer to member, so that the same loops can find the range, draw the lines and fill the
  // legend for each series.
  double ScalingPoint::*value;
};
// The order here is the drawing order, later series on top, and the order of the legend's rows.
constexpr Series kSeries[] = {
    {"pixel-shader passes", "#d9480f", &ScalingPoint::pixelShadersMs},
    {"CUDA kernels", "#1971c2", &ScalingPoint::cudaKernelsMs},
    {"hand-written loop", "#2b8a3e", &ScalingPoint::referenceMs},
};

// Logarithmic axis from low to high onto [from, to].
struct LogAxis {
  // from may exceed to: the y axis runs from kBottom to kTop, which puts larger values higher up.
  double low, high, from, to;
  double at(double value) const {
    // Equal ratios cover equal distances: with cores 1 to 16 on 80 to 590, 4 cores lie at 80 + 510
    // x 0.5 = 335. Values must be positive, and an axis without extent puts everything in its
    // middle.
    const double span = std::log(high) - std::log(low);
    return from + (to - from) * (span > 0 ? (std::log(value) - std::log(low)) / span : 0.5);
  }
};

}  // namespace

std::string scalingChartSvg(const std::vector<ScalingPoint>& points) {
  // These ranges serve an empty list, which still gets axes and a grid.
  int fewest = 1, most = 2;
  double fastest = 1, slowest = 10;
  if (!points.empty()) {
    fewest = most = points.front().cores;
    fastest = slowest = points.front().referenceMs;
  }
  for (const ScalingPoint& p : points) {
    fewest = std::min(fewest, p.cores);
    most = std::max(most, p.cores);
    for (const Series& s : kSeries) {
      // A time of zero or less has no logarithm, so it neither widens the range here nor gets a
      // marker below.
      if (p.*s.value <= 0) continue;
      fastest = std::min(fastest, p.*s.value);
      slowest = std::max(slowest, p.*s.value);
    }
  }
  // A single core count would leave the axis without extent; 4 alone becomes 4 to 8, with its
  // points on the left edge.
  if (most == fewest) most = fewest * 2;
  // Rounds the range outwards to whole powers of ten: times from 3.2 to 45 ms give an axis from 1
  // to 100.
  const double low = std::pow(10.0, std::floor(std::log10(fastest))), high = std::pow(10.0, std::ceil(std::log10(slowest)));
  const LogAxis x{double(fewest), double(most), kLeft, kRight};
  // When all times are the same exact power of ten, low equals high, and the axis is stretched by
  // one decade.
  const LogAxis y{low, high == low ? low * 10 : high, kBottom, kTop};

  std::string svg;
  append(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
              "font-family=\"sans-serif\" font-size=\"13\">\n", kWidth, kHeight, kWidth, kHeight);
  append(svg, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  append(svg, "<text x=\"%.0f\" y=\"28\" font-size=\"16\" text-anchor=\"middle\">Whole frame (200 steps and the display) "
              "against cores</text>\n", (kLeft + kRight) / 2);
  // Horizontal grid at 1, 2 and 5 times each power of ten, labelled.
  for (double decade = low; decade < y.high * 1.0001; decade *= 10)
    for (double m : {1.0, 2.0, 5.0}) {
      const double value = decade * m;
      // The small tolerance keeps the top line despite rounding in the repeated multiplication.
      // With a top of 100 the last decade draws 100 and stops before 200.
      if (value > y.high * 1.0001) break;
      const double py = y.at(value);
      append(svg, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>\n", kLeft, py, kRight, py,
             m == 1.0 ? "#bbb" : "#e4e4e4");
      append(svg, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", kLeft - 6, py + 4, value);
    }
  // Vertical grid at every measured core count, labelled.
  for (const ScalingPoint& p : points) {
    const double px = x.at(p.cores);
    append(svg, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n", px, kTop, px, kBottom);
    append(svg, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d</text>\n", px, kBottom + 18, p.cores);
  }
  append(svg, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#333\"/>\n", kLeft, kTop,
         kRight - kLeft, kBottom - kTop);
  append(svg, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">cores (logarithmic)</text>\n", (kLeft + kRight) / 2,
         kBottom + 40);
  append(svg, "<text transform=\"translate(22 %.0f) rotate(-90)\" text-anchor=\"middle\">ms per frame "
              "(logarithmic)</text>\n", (kTop + kBottom) / 2);

  // Drawn after the grid and frame so that the data lies over them.
  for (size_t i = 0; i < std::size(kSeries); ++i) {
    const Series& s = kSeries[i];
    // Collects "x,y " pairs; a point without a time is left out, and the line runs straight
    // between its neighbours.
    std::string line;
    for (const ScalingPoint& p : points)
      if (p.*s.value > 0) append(line, "%.1f,%.1f ", x.at(p.cores), y.at(p.*s.value));
    append(svg, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2.5\" points=\"%s\"/>\n", s.colour, line.c_str());
    for (const ScalingPoint& p : points)
      if (p.*s.value > 0)
        append(svg, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"%s\"><title>%s, %d cores: %.1f ms</title></circle>\n",
               x.at(p.cores), y.at(p.*s.value), s.colour, s.name, p.cores, p.*s.value);
    // Legend rows are 24 units apart, at y = 64, 88 and 112 for the three series.
    const double ly = kTop + 14 + 24 * double(i);
    append(svg, "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2.5\"/>\n", kRight + 16,
           ly, kRight + 40, ly, s.colour);
    append(svg, "<text x=\"%.0f\" y=\"%.1f\">%s</text>\n", kRight + 46, ly + 4, s.name);
  }
  if (!points.empty()) {
    // This most is a CPU load and hides the core count of the same name above.
    double least = points.front().otherCpus, most = least;
    for (const ScalingPoint& p : points) {
      least = std::min(least, p.otherCpus);
      most = std::max(most, p.otherCpus);
    }
    append(svg, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"11\" fill=\"#555\">Each count in its own process; other "
                "processes kept %.1f to %.1f of its CPUs busy meanwhile.</text>\n", kLeft, kHeight - 10, least, most);
  }
  svg += "</svg>\n";
  return svg;
}

bool writeScalingChart(const std::vector<ScalingPoint>& points, const std::string& path) {
  std::ofstream file(path);
  file << scalingChartSvg(points);
  return bool(file);
}

}  // namespace bench
