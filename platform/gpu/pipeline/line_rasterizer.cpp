#include "gpu/pipeline/line_rasterizer.h"

#include <cmath>

namespace gpu::pipeline {

LineWalk::LineWalk(const float line[4]) {
  const double dx = double(line[2]) - line[0], dy = double(line[3]) - line[1];
  xMajor = std::abs(dx) >= std::abs(dy);
  const double dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  major0 = xMajor ? line[0] : line[1];
  minor0 = xMajor ? line[1] : line[0];
  major1 = xMajor ? line[2] : line[3];
  slope = dMajor != 0 ? dMinor / dMajor : 0;
  direction = dMajor >= 0 ? 1 : -1;
}

bool LineWalk::pixelInColumn(int c, int& row) const {
  // Along a major-axis line the diamond that the line crosses at the column's
  // centre is the only one of the column it touches.
  const double centre = c + 0.5;
  const double minor = minor0 + slope * (centre - major0);
  row = int(std::floor(minor));
  const double e = minor - (row + 0.5);  // offset from the diamond's centre, in [-1/2, 1/2)
  // Where the line leaves the diamond: u past the centre along the travel, the
  // one solution of u + |e + k u| = 1/2 (k the slope in travel direction, |k| <= 1).
  const double k = slope * direction;
  double u;
  if (1 + k > 0 && e + k * ((0.5 - e) / (1 + k)) >= 0) {
    u = (0.5 - e) / (1 + k);
  } else {
    u = (0.5 + e) / (1 - k);
  }
  const double exit = centre + direction * u;
  // Drawn when the start lies before the exit and the end at or beyond it.
  return direction * (major0 - exit) < 0 && direction * (major1 - exit) >= 0;
}

}  // namespace gpu::pipeline
