// The shader compiler: HLSL source to a compiled shader (D3DCompile).
// Declarations only; the implementation is platform/d3dcompiler.
//
// The code blob holds this layer's compiled-shader container (SPIR-V plus its
// reflection), which CreateVertexShader, CreateInputLayout and the effects
// framework read back.
#pragma once

#include "unknwn.h"
#include "windef.h"
#include "winerror.h"

// ID3D10Blob (ID3DBlob), D3D_SHADER_MACRO and ID3DInclude.
#include "d3dcommon.h"

// Passed as the include handler: files are opened relative to the directory of
// the including file (the source name's directory for the main source).
#define D3D_COMPILE_STANDARD_FILE_INCLUDE ((ID3DInclude*)(UINT_PTR)1)

// flags1 (D3DCOMPILE_*).  The documented values.
#define D3DCOMPILE_DEBUG (1u << 0)
#define D3DCOMPILE_SKIP_VALIDATION (1u << 1)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1u << 2)
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1u << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1u << 4)
#define D3DCOMPILE_PARTIAL_PRECISION (1u << 5)
#define D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT (1u << 6)
#define D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT (1u << 7)
#define D3DCOMPILE_NO_PRESHADER (1u << 8)
#define D3DCOMPILE_AVOID_FLOW_CONTROL (1u << 9)
#define D3DCOMPILE_PREFER_FLOW_CONTROL (1u << 10)
#define D3DCOMPILE_ENABLE_STRICTNESS (1u << 11)
#define D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY (1u << 12)
#define D3DCOMPILE_IEEE_STRICTNESS (1u << 13)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1u << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0u
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1u << 14) | (1u << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1u << 15)
#define D3DCOMPILE_RESERVED16 (1u << 16)
#define D3DCOMPILE_RESERVED17 (1u << 17)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1u << 18)
#define D3DCOMPILE_RESOURCES_MAY_ALIAS (1u << 19)
#define D3DCOMPILE_ENABLE_UNBOUNDED_DESCRIPTOR_TABLES (1u << 20)
#define D3DCOMPILE_ALL_RESOURCES_BOUND (1u << 21)

// Compiles one entry point of HLSL source.  target: "vs_5_0", "gs_5_0",
// "ps_5_0" (and the 4_0 / 4_1 profiles of those stages).  On success S_OK and
// *code; on failure E_FAIL (E_INVALIDARG for bad arguments), *code null and,
// when errorMsgs is given, *errorMsgs the messages as "sourceName(line): error: ...".
// Warnings of a successful compile also come back in *errorMsgs.
STDAPI D3DCompile(LPCVOID srcData, SIZE_T srcDataSize, LPCSTR sourceName,
                  const D3D_SHADER_MACRO* defines, ID3DInclude* include, LPCSTR entrypoint,
                  LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                  ID3DBlob** errorMsgs);

// A new zero-filled blob of the given size (size 0 is allowed).
STDAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob);
