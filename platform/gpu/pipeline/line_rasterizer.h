// Aliased lines by the diamond-exit rule: a pixel is drawn when the line leaves
// the diamond |x - cx| + |y - cy| < 1/2 around its centre, so a line's last
// pixel is left out and a strip draws each joint once.  Ties are settled one
// way throughout: a line running exactly along pixel borders belongs to the
// pixels below or to the right of it, and an end exactly on a diamond's exit
// point counts as leaving it.  Internal to platform/gpu.
#pragma once

#include <algorithm>
#include <cmath>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

// Calls visit(x, y) for each pixel of the line inside rect, in the order the
// line travels.  The line is start (x0, y0) to end (x1, y1) in pixels.
template <class Visit>
void rasterizeLine(const float line[4], const PixelRect& rect, Visit&& visit);

// One step of the walk along the major axis: the pixel (major c, minor r) of
// the column c that the line crosses, and whether the line leaves its diamond
// between its two endpoints.  Exposed for the template below.
struct LineWalk {
  double major0, minor0, major1;  // start and end along the major axis, start minor
  double slope;                   // d minor / d major
  int direction;                  // +1 or -1 along the major axis
  bool xMajor;

  explicit LineWalk(const float line[4]);
  // True when column c draws a pixel; its minor coordinate goes to row.
  bool pixelInColumn(int c, int& row) const;
};

template <class Visit>
void rasterizeLine(const float line[4], const PixelRect& rect, Visit&& visit) {
  const LineWalk walk(line);
  const int lo = walk.xMajor ? rect.x0 : rect.y0, hi = walk.xMajor ? rect.x1 : rect.y1;  // hi exclusive
  const int minorLo = walk.xMajor ? rect.y0 : rect.x0, minorHi = walk.xMajor ? rect.y1 : rect.x1;
  // Columns whose diamond the segment can leave: from the start's column to the end's.
  int first = int(std::floor(walk.major0)) - walk.direction;
  int last = int(std::floor(walk.major1)) + walk.direction;
  if (walk.direction > 0) {
    first = std::max(first, lo), last = std::min(last, hi - 1);
  } else {
    first = std::min(first, hi - 1), last = std::max(last, lo);
  }
  for (int c = first; walk.direction > 0 ? c <= last : c >= last; c += walk.direction) {
    int row;
    if (!walk.pixelInColumn(c, row) || row < minorLo || row >= minorHi) continue;
    if (walk.xMajor) visit(c, row);
    else visit(row, c);
  }
}

}  // namespace gpu::pipeline
