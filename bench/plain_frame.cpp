/*
 * Seeds a four-channel float grid, filters it kSteps times between two buffers, then blends the
 * result to display size. Filter and resample both wrap reads at the grid's edges, and the step
 * reads one buffer while filling the other.
 */
#include "plain_frame.h"

#include <utility>

namespace bench {
namespace {

constexpr int kN = kStateSize;

float& at(std::vector<float>& image, int width, int x, int y, int c) {
  return image[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)];
}

// C++'s remainder keeps the sign of i, hence the second addition and remainder: -1 gives kN - 1,
// and kN gives 0.
int wrap(int i) { return ((i % kN) + kN) % kN; }

void step(std::vector<float>& from, std::vector<float>& to) {
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x)
      for (int c = 0; c < 4; ++c) {
        const float s00 = at(from, kN, wrap(x - 1), wrap(y - 1), c), s10 = at(from, kN, x, wrap(y - 1), c);
        const float s01 = at(from, kN, wrap(x - 1), y, c), s11 = at(from, kN, x, y, c);
        // Float addition is not associative, so regrouping these terms can change the last bits of
        // the result.
        at(to, kN, x, y, c) = 0.9998f * (0.25f * (((s00 + s10) + s01) + s11));
      }
}

void resample(std::vector<float>& from, std::vector<float>& to) {
  for (int y = 0; y < kDisplayHeight; ++y) {
    int j;
    float b;
    splitCoordinate(displayTexelY(y), j, b);
    for (int x = 0; x < kDisplayWidth; ++x) {
      int i;
      float a;
      splitCoordinate(displayTexelX(x), i, a);
      for (int c = 0; c < 4; ++c)
        at(to, kDisplayWidth, x, y, c) =
            (1 - a) * (1 - b) * at(from, kN, wrap(i), wrap(j), c) + a * (1 - b) * at(from, kN, wrap(i + 1), wrap(j), c) +
            (1 - a) * b * at(from, kN, wrap(i), wrap(j + 1), c) + a * b * at(from, kN, wrap(i + 1), wrap(j + 1), c);
    }
  }
}

}  // namespace

PlainFrame plainFrame(Seed seed) {
  std::vector<float> state(size_t(kN) * kN * 4), next(state.size());
  for (size_t i = 0; i < state.size(); ++i) state[i] = seedValue(seed, i);
  for (int s = 0; s < kSteps; ++s) {
    step(state, next);
    // The newest grid is thus in state after each pass, whether kSteps is odd or even.
    std::swap(state, next);
  }
  PlainFrame frame;
  frame.display.resize(size_t(kDisplayWidth) * kDisplayHeight * 4);
  resample(state, frame.display);
  frame.state = std::move(state);
  return frame;
}

}  // namespace bench
