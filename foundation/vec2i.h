// Vec2i: two signed 32-bit integers for sizes in texels or pixels.
#pragma once

#include <cstdint>

struct Vec2i {
  Vec2i() = default;  // components left uninitialised
  Vec2i(int32_t x, int32_t y) : x(x), y(y) {}

  int32_t& operator[](int index) { return index == 0 ? x : y; }
  int32_t operator[](int index) const { return index == 0 ? x : y; }

  int32_t x, y;
};
