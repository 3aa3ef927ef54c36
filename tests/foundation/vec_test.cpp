/*
 * Checks that Vec2 arithmetic works component by component and that indexing a vector reaches the
 * same components as its named members.
 */
#include "foundation/vec2.h"
#include "foundation/vec2i.h"
#include "foundation/vec4.h"

#include <gtest/gtest.h>

namespace {

TEST(Vec2, SumAndProductAreComponentWise) {
  // These values are exact in binary floating point, so comparing for equality is sound.
  Vec2 sum = Vec2(1, 2) + Vec2(0.5f, -2);
  EXPECT_EQ(sum.x, 1.5f);
  EXPECT_EQ(sum.y, 0.0f);
  Vec2 product = Vec2(2, 3) * Vec2(0.5f, 2);
  EXPECT_EQ(product.x, 1.0f);
  EXPECT_EQ(product.y, 6.0f);
  // The overlay's pen offset: pen + (0, 0) x glyph size is the pen.
  Vec2 pen(1240, 700);
  Vec2 point = pen + Vec2(0, 0) * Vec2(10, 20);
  EXPECT_EQ(point.x, 1240.0f);
  EXPECT_EQ(point.y, 700.0f);
}

TEST(Vectors, ComponentsByIndex) {
  Vec2 v2(3, 4);
  v2[1] = 5;
  EXPECT_EQ(v2[0], 3.0f);
  EXPECT_EQ(v2.y, 5.0f);
  Vec2i size(512, 256);
  EXPECT_EQ(size[0], 512);
  EXPECT_EQ(size[1], 256);
  Vec4 v4(1, 2, 3, 4);
  v4[2] = 7;
  // Index 2 was overwritten above; the others must still hold index + 1 from the constructor.
  for (int i : {0, 1, 3}) EXPECT_EQ(v4[i], float(i + 1));
  EXPECT_EQ(v4.z, 7.0f);
  // The sizes leave no room for padding between the 4-byte components.
  static_assert(sizeof(Vec4) == 16 && sizeof(Vec2) == 8 && sizeof(Vec2i) == 8);
}

}  // namespace
