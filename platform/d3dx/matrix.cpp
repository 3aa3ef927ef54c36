// The D3DX matrix helpers: row-major storage, row vectors.
#include <d3dx9math.h>

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Each element is a row of m1 times a column of m2. With row vectors, the product applies m1 first
// and then m2.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
  // Computed into a local first: out may be one of the operands.
  D3DXMATRIX product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += m1->m[row][k] * m2->m[k][column];
      product.m[row][column] = sum;
    }
  }
  *out = product;
  return out;
}

// Maps x and y to -1..1 and z to 0..1, looking down negative z: z = -zNear gives 0 and z = -zFar
// gives 1. Each pair of bounds must differ, since their difference is a divisor.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                              FLOAT zNear, FLOAT zFar) {
  *out = D3DXMATRIX(2.0f / (right - left), 0, 0, 0,
                    0, 2.0f / (top - bottom), 0, 0,
                    0, 0, 1.0f / (zNear - zFar), 0,
                    (left + right) / (left - right), (top + bottom) / (bottom - top), zNear / (zNear - zFar), 1);
  return out;
}
