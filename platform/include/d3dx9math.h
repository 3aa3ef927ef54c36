// D3DX maths: the matrix and vector types and the matrix helpers the program uses.
// Declarations only; implemented in platform/d3dx.
//
// Conventions: matrices are 16 floats stored row by row (_11 _12 _13 _14 is the
// first row) and vectors are rows, so a point p transforms as p x M and
// "first A, then B" is A x B.
#pragma once

#include "windef.h"

struct D3DXVECTOR2 {
  D3DXVECTOR2() = default;
  D3DXVECTOR2(FLOAT x, FLOAT y) : x(x), y(y) {}
  FLOAT x, y;
};

struct D3DXVECTOR3 {
  D3DXVECTOR3() = default;
  D3DXVECTOR3(FLOAT x, FLOAT y, FLOAT z) : x(x), y(y), z(z) {}
  FLOAT x, y, z;
};

struct D3DXVECTOR4 {
  D3DXVECTOR4() = default;
  D3DXVECTOR4(FLOAT x, FLOAT y, FLOAT z, FLOAT w) : x(x), y(y), z(z), w(w) {}
  FLOAT x, y, z, w;
};

struct D3DXMATRIX {
  D3DXMATRIX() = default;  // elements left uninitialised
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
             FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
      : _11(f11), _12(f12), _13(f13), _14(f14), _21(f21), _22(f22), _23(f23), _24(f24),
        _31(f31), _32(f32), _33(f33), _34(f34), _41(f41), _42(f42), _43(f43), _44(f44) {}

  FLOAT& operator()(UINT row, UINT column) { return m[row][column]; }
  FLOAT operator()(UINT row, UINT column) const { return m[row][column]; }
  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  union {
    struct {
      FLOAT _11, _12, _13, _14;
      FLOAT _21, _22, _23, _24;
      FLOAT _31, _32, _33, _34;
      FLOAT _41, _42, _43, _44;
    };
    FLOAT m[4][4];
  };
};
static_assert(sizeof(D3DXMATRIX) == 64, "D3DXMATRIX is 16 packed floats");

// Writes the identity into out; returns out.
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out);

// out = m1 x m2 (m1's transform first). out may be m1 or m2. Returns out.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);

// Right-handed orthographic projection of the box [left, right] x [bottom, top]
// x [zNear, zFar] (view-space z, the camera looking down -z) onto clip x, y in
// [-1, 1] and depth in [0, 1]:
//   2/(r-l)      0            0             0
//   0            2/(t-b)      0             0
//   0            0            1/(zn-zf)     0
//   (l+r)/(l-r)  (t+b)/(b-t)  zn/(zn-zf)    1
// Returns out.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                              FLOAT zNear, FLOAT zFar);
