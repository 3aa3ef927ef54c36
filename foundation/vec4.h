// Vec4: four 32-bit floats, the vertex attributes of the geometry batch.
#pragma once

struct Vec4 {
  Vec4() = default;  // components left uninitialised
  Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

  float& operator[](int index) { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }
  float operator[](int index) const { return index == 0 ? x : index == 1 ? y : index == 2 ? z : w; }

  float x, y, z, w;
};
