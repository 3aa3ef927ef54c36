// Mat4: the D3DX matrix (16 floats, row-major, row vectors), built and combined
// only by the D3DX functions.
#pragma once

#include <d3dx9math.h>

typedef D3DXMATRIX Mat4;
