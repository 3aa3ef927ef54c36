/*
 * Checks the D3DX matrix type and its functions by pushing points through the results and
 * comparing them with values worked out by hand. Points are row vectors multiplied from the left,
 * so translation sits in the fourth row and the left factor of a product acts first. The
 * projection and product tests share one point helper, which also divides by w.
 */
#include <d3dx9math.h>

#include <gtest/gtest.h>

namespace {

// p x M for the row vector p = (x, y, z, 1); returns (x/w, y/w, z/w).
D3DXVECTOR3 transformPoint(const D3DXMATRIX& m, float x, float y, float z) {
  float in[4] = {x, y, z, 1};
  float out[4];
  for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
  return D3DXVECTOR3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

TEST(D3DXMatrix, ElementNamesAndRowsShareStorage) {
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(m.m[0][3], 4.0f);
  EXPECT_EQ(m._41, 13.0f);
  EXPECT_EQ(m(2, 1), 10.0f);
  const float* flat = m;
  EXPECT_EQ(flat[6], 7.0f);  // row-major: _23
}

TEST(D3DXMatrix, OrthoOffCenterRHMapsTheMarkerRectangle) {
  D3DXMATRIX projection;
  EXPECT_EQ(D3DXMatrixOrthoOffCenterRH(&projection, -12.8f, 12.8f, -7.2f, 7.2f, -10.0f, 10.0f), &projection);
  struct Case {
    float x, y, z;
    float clipX, clipY, depth;
  };
  // Depth is 0.5 - z / 20 for this range of -10 to 10, so z = 5 gives 0.25; x = 6.4 is half of
  // 12.8 and gives 0.5.
  const Case cases[] = {
      {12.8f, 7.2f, 0, 1, 1, 0.5f},
      {-12.8f, -7.2f, 0, -1, -1, 0.5f},
      {0, 0, 10, 0, 0, 0},  // z = zFar lands at depth 0, z = zNear at depth 1
      {0, 0, -10, 0, 0, 1},
      {6.4f, -3.6f, 5, 0.5f, -0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
    D3DXVECTOR3 p = transformPoint(projection, c.x, c.y, c.z);
    EXPECT_NEAR(p.x, c.clipX, 1e-6f);
    EXPECT_NEAR(p.y, c.clipY, 1e-6f);
    EXPECT_NEAR(p.z, c.depth, 1e-6f);
  }
}

TEST(D3DXMatrix, MultiplyAppliesTheLeftOperandFirst) {
  D3DXMATRIX scale(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1);
  D3DXMATRIX translate(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1);
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, &scale, &translate);  // scale, then translate
  // (1, 1, 1) scales to (2, 3, 4) and then moves to (12, 23, 34). The opposite order would give
  // (22, 63, 124), so a swapped product cannot pass.
  D3DXVECTOR3 p = transformPoint(product, 1, 1, 1);
  EXPECT_FLOAT_EQ(p.x, 12);
  EXPECT_FLOAT_EQ(p.y, 23);
  EXPECT_FLOAT_EQ(p.z, 34);

  // The output may be an operand.
  D3DXMATRIX inPlace = scale;
  D3DXMatrixMultiply(&inPlace, &inPlace, &translate);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<const float*>(inPlace)[i], static_cast<const float*>(product)[i]) << i;

  D3DXMATRIX identity;
  EXPECT_EQ(D3DXMatrixIdentity(&identity), &identity);
  D3DXMatrixMultiply(&product, &identity, &translate);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<const float*>(product)[i], static_cast<const float*>(translate)[i]) << i;
}

}  // namespace
