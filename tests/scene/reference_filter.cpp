/*
 * Computes expected pictures on the CPU and measures how far a result is from them. The filter
 * iterates over whole pictures, while sampling splits a coordinate into index and weight, then
 * maps the index into the picture.
 */
#include "reference_filter.h"

#include <cmath>
#include <limits>

Picture referenceFilter(const Picture& start, int steps) {
  Picture from = start, to = start;
  const int w = start.width, h = start.height;
  for (int step = 0; step < steps; ++step) {
    for (int y = 0; y < h; ++y) {
      const int up = (y + h - 1) % h;
      for (int x = 0; x < w; ++x) {
        const int left = (x + w - 1) % w;
        for (int c = 0; c < 4; ++c) {
          const float sum = from.at(left, up)[c] + from.at(x, up)[c] + from.at(left, y)[c] + from.at(x, y)[c];
          to.at(x, y)[c] = 0.9998f * (0.25f * sum);
        }
      }
    }
    // Two buffers are needed because a pass still reads the old up and left texels; after the
    // swap, from holds the newest state, or start itself for zero steps.
    std::swap(from, to);
  }
  return from;
}

namespace {

// Texel-space coordinate split into the integer index and the fraction with 8 bits.
void split(float normalized, int size, int& index, float& fraction) {
  const float xb = normalized * float(size) - 0.5f;
  // At size 512, u = 0 gives xb = -0.5 and fixed = -128: the shift yields index -1 and the mask
  // 128, a fraction of 0.5.
  const long fixed = std::lround(std::floor(xb * 256.0f + 0.5f));
  index = int(fixed >> 8);
  fraction = float(fixed & 255) / 256.0f;
}

int address(int i, int size, Addressing addressing) {
  // The second modulo handles negative remainders: with size 512, -1 becomes 511 and 512 becomes
  // 0.
  if (addressing == Addressing::Wrap) return ((i % size) + size) % size;
  return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

}  // namespace

void referenceSample(const Picture& p, float u, float v, Addressing addressing, float rgba[4]) {
  int i, j;
  float a, b;
  split(u, p.width, i, a);
  split(v, p.height, j, b);
  const int x0 = address(i, p.width, addressing), x1 = address(i + 1, p.width, addressing);
  const int y0 = address(j, p.height, addressing), y1 = address(j + 1, p.height, addressing);
  for (int c = 0; c < 4; ++c)
    rgba[c] = (1 - a) * (1 - b) * p.at(x0, y0)[c] + a * (1 - b) * p.at(x1, y0)[c] + (1 - a) * b * p.at(x0, y1)[c] +
              a * b * p.at(x1, y1)[c];
}

float largestDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.texels.size() != b.texels.size())
    return std::numeric_limits<float>::infinity();
  float largest = 0;
  for (size_t i = 0; i < a.texels.size(); ++i) {
    const float d = std::fabs(a.texels[i] - b.texels[i]);
    // NaN fails the comparison below, so without this check it would pass as no difference.
    if (std::isnan(d)) return std::numeric_limits<float>::infinity();
    if (d > largest) largest = d;
  }
  return largest;
}
