// Vec2: two 32-bit floats for positions, texture coordinates and sizes.
#pragma once

struct Vec2 {
  Vec2() = default;  // components left uninitialised
  Vec2(float x, float y) : x(x), y(y) {}

  float& operator[](int index) { return index == 0 ? x : y; }
  float operator[](int index) const { return index == 0 ? x : y; }

  float x, y;
};

// Component-wise sum.
inline Vec2 operator+(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }

// Component-wise product.
inline Vec2 operator*(const Vec2& a, const Vec2& b) { return Vec2(a.x * b.x, a.y * b.y); }
