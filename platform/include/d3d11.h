// Direct3D 11: the device, its immediate context, resources, views, shaders,
// input layouts and state objects.  Declarations only; the implementation is
// platform/d3d11, over the software GPU.
//
// Contents: constants and flags; enumerations; descriptions; interfaces
// (device children, resources, views, shaders, states, the context, the
// device); device creation.
//
// Behaviour the layer guarantees where Direct3D 11 leaves a choice or the
// software GPU differs:
// - One device type: the software GPU, at feature level 11_0 (lower levels in
//   a feature-level list are granted too; the device's abilities are the same).
// - Everything executes when it is called: Draw, clears, copies and Map return
//   with the work done, so Map never waits and D3D11_MAP_FLAG_DO_NOT_WAIT never
//   fails.
// - A draw without a vertex shader, without an input layout or with a missing
//   vertex buffer for an element the vertex shader reads draws nothing.  Unbound
//   textures read zero, unbound constant buffers read zero, an unbound sampler
//   is the default sampler, a null state object is the default state.
// - Arguments the layer does not support (a format outside its table, texture
//   arrays, multisampling, stencil, wireframe, ...) fail the creating call with
//   E_INVALIDARG and a message on stderr that names what was unsupported.
#pragma once

#include "d3dcommon.h"
#include "dxgi.h"
#include "dxgiformat.h"
#include "guiddef.h"
#include "unknwn.h"
#include "windef.h"
#include "winerror.h"

// ---------------------------------------------------------------- constants

#define D3D11_SDK_VERSION 7

#define D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS ((HRESULT)0x887C0001L)
#define D3D11_ERROR_FILE_NOT_FOUND ((HRESULT)0x887C0002L)
#define D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS ((HRESULT)0x887C0003L)
#define D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD ((HRESULT)0x887C0004L)

#define D3D11_FLOAT32_MAX (3.402823466e+38f)
#define D3D11_DEFAULT_STENCIL_READ_MASK 0xff
#define D3D11_DEFAULT_STENCIL_WRITE_MASK 0xff
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffff
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8
#define D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16
#define D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT 32
#define D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT 32
#define D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
#define D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128
#define D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT 16
#define D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT 4096
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
#define D3D11_REQ_MIP_LEVELS 15
#define D3D11_DEFAULT_SAMPLE_MASK 0xffffffff

// ---------------------------------------------------------------- flags

typedef enum D3D11_CREATE_DEVICE_FLAG {
  D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
  D3D11_CREATE_DEVICE_DEBUG = 0x2,
  D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
  D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
  D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
} D3D11_CREATE_DEVICE_FLAG;

typedef enum D3D11_USAGE {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
} D3D11_USAGE;

typedef enum D3D11_BIND_FLAG {
  D3D11_BIND_VERTEX_BUFFER = 0x1,
  D3D11_BIND_INDEX_BUFFER = 0x2,
  D3D11_BIND_CONSTANT_BUFFER = 0x4,
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_STREAM_OUTPUT = 0x10,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_DEPTH_STENCIL = 0x40,
  D3D11_BIND_UNORDERED_ACCESS = 0x80,
} D3D11_BIND_FLAG;

typedef enum D3D11_CPU_ACCESS_FLAG {
  D3D11_CPU_ACCESS_WRITE = 0x10000,
  D3D11_CPU_ACCESS_READ = 0x20000,
} D3D11_CPU_ACCESS_FLAG;

typedef enum D3D11_RESOURCE_MISC_FLAG {
  D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
  D3D11_RESOURCE_MISC_SHARED = 0x2,
  D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
  D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10,
  D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20,
  D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
  D3D11_RESOURCE_MISC_RESOURCE_CLAMP = 0x80,
  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX = 0x100,
  D3D11_RESOURCE_MISC_GDI_COMPATIBLE = 0x200,
} D3D11_RESOURCE_MISC_FLAG;

typedef enum D3D11_MAP {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
} D3D11_MAP;

typedef enum D3D11_MAP_FLAG {
  D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000,
} D3D11_MAP_FLAG;

typedef enum D3D11_CLEAR_FLAG {
  D3D11_CLEAR_DEPTH = 0x1,
  D3D11_CLEAR_STENCIL = 0x2,
} D3D11_CLEAR_FLAG;

typedef enum D3D11_COLOR_WRITE_ENABLE {
  D3D11_COLOR_WRITE_ENABLE_RED = 1,
  D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
  D3D11_COLOR_WRITE_ENABLE_ALL = 15,
} D3D11_COLOR_WRITE_ENABLE;

typedef enum D3D11_DSV_FLAG {
  D3D11_DSV_READ_ONLY_DEPTH = 0x1,
  D3D11_DSV_READ_ONLY_STENCIL = 0x2,
} D3D11_DSV_FLAG;

// ---------------------------------------------------------------- enumerations

typedef enum D3D11_RESOURCE_DIMENSION {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
} D3D11_RESOURCE_DIMENSION;

typedef enum D3D11_RTV_DIMENSION {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_BUFFER = 1,
  D3D11_RTV_DIMENSION_TEXTURE1D = 2,
  D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
} D3D11_RTV_DIMENSION;

typedef enum D3D11_DSV_DIMENSION {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE1D = 1,
  D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
  D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
} D3D11_DSV_DIMENSION;

typedef enum D3D11_INPUT_CLASSIFICATION {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
} D3D11_INPUT_CLASSIFICATION;

typedef enum D3D11_BLEND {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
  D3D11_BLEND_SRC1_COLOR = 16,
  D3D11_BLEND_INV_SRC1_COLOR = 17,
  D3D11_BLEND_SRC1_ALPHA = 18,
  D3D11_BLEND_INV_SRC1_ALPHA = 19,
} D3D11_BLEND;

typedef enum D3D11_BLEND_OP {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
} D3D11_BLEND_OP;

typedef enum D3D11_COMPARISON_FUNC {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
} D3D11_COMPARISON_FUNC;

typedef enum D3D11_DEPTH_WRITE_MASK {
  D3D11_DEPTH_WRITE_MASK_ZERO = 0,
  D3D11_DEPTH_WRITE_MASK_ALL = 1,
} D3D11_DEPTH_WRITE_MASK;

typedef enum D3D11_STENCIL_OP {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
} D3D11_STENCIL_OP;

typedef enum D3D11_FILL_MODE {
  D3D11_FILL_WIREFRAME = 2,
  D3D11_FILL_SOLID = 3,
} D3D11_FILL_MODE;

typedef enum D3D11_CULL_MODE {
  D3D11_CULL_NONE = 1,
  D3D11_CULL_FRONT = 2,
  D3D11_CULL_BACK = 3,
} D3D11_CULL_MODE;

// Bits: 0x1 linear mip, 0x4 linear mag, 0x10 linear min, 0x40 anisotropic, 0x80 comparison.
typedef enum D3D11_FILTER {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
  D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
  D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
  D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
} D3D11_FILTER;

typedef enum D3D11_TEXTURE_ADDRESS_MODE {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
} D3D11_TEXTURE_ADDRESS_MODE;

typedef enum D3D11_DEVICE_CONTEXT_TYPE {
  D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
  D3D11_DEVICE_CONTEXT_DEFERRED = 1,
} D3D11_DEVICE_CONTEXT_TYPE;

// ---------------------------------------------------------------- descriptions

typedef struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
} D3D11_BUFFER_DESC;

typedef struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;  // 0: the full chain
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

typedef struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;       // bytes from one row to the next (textures)
  UINT SysMemSlicePitch;  // unused for 2-D textures and buffers
} D3D11_SUBRESOURCE_DATA;

typedef struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

typedef struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
} D3D11_BOX;

typedef struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
} D3D11_VIEWPORT;

typedef RECT D3D11_RECT;

typedef struct D3D11_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;  // or D3D11_APPEND_ALIGNED_ELEMENT
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

typedef struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC;

typedef struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
} D3D11_BLEND_DESC;

typedef struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
} D3D11_DEPTH_STENCILOP_DESC;

typedef struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
} D3D11_DEPTH_STENCIL_DESC;

typedef struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

typedef struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

typedef struct D3D11_BUFFER_SRV {
  union { UINT FirstElement; UINT ElementOffset; };
  union { UINT NumElements; UINT ElementWidth; };
} D3D11_BUFFER_SRV;
typedef struct D3D11_TEX1D_SRV { UINT MostDetailedMip; UINT MipLevels; } D3D11_TEX1D_SRV;
typedef struct D3D11_TEX1D_ARRAY_SRV {
  UINT MostDetailedMip; UINT MipLevels; UINT FirstArraySlice; UINT ArraySize;
} D3D11_TEX1D_ARRAY_SRV;
// MipLevels (UINT)-1: every level from MostDetailedMip down.
typedef struct D3D11_TEX2D_SRV { UINT MostDetailedMip; UINT MipLevels; } D3D11_TEX2D_SRV;
typedef struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip; UINT MipLevels; UINT FirstArraySlice; UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;
typedef struct D3D11_TEX2DMS_SRV { UINT UnusedField_NothingToDefine; } D3D11_TEX2DMS_SRV;
typedef struct D3D11_TEX3D_SRV { UINT MostDetailedMip; UINT MipLevels; } D3D11_TEX3D_SRV;
typedef struct D3D11_TEXCUBE_SRV { UINT MostDetailedMip; UINT MipLevels; } D3D11_TEXCUBE_SRV;

// Only D3D11_SRV_DIMENSION_TEXTURE2D views are supported.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;  // DXGI_FORMAT_UNKNOWN or the texture's own format
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_SRV Buffer;
    D3D11_TEX1D_SRV Texture1D;
    D3D11_TEX1D_ARRAY_SRV Texture1DArray;
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
  };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef struct D3D11_BUFFER_RTV {
  union { UINT FirstElement; UINT ElementOffset; };
  union { UINT NumElements; UINT ElementWidth; };
} D3D11_BUFFER_RTV;
typedef struct D3D11_TEX1D_RTV { UINT MipSlice; } D3D11_TEX1D_RTV;
typedef struct D3D11_TEX2D_RTV { UINT MipSlice; } D3D11_TEX2D_RTV;
typedef struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice; UINT FirstArraySlice; UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;
typedef struct D3D11_TEX3D_RTV { UINT MipSlice; UINT FirstWSlice; UINT WSize; } D3D11_TEX3D_RTV;

// Only D3D11_RTV_DIMENSION_TEXTURE2D views are supported.
typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;  // DXGI_FORMAT_UNKNOWN or the texture's own format
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_RTV Buffer;
    D3D11_TEX1D_RTV Texture1D;
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    D3D11_TEX3D_RTV Texture3D;
  };
} D3D11_RENDER_TARGET_VIEW_DESC;

typedef struct D3D11_TEX1D_DSV { UINT MipSlice; } D3D11_TEX1D_DSV;
typedef struct D3D11_TEX2D_DSV { UINT MipSlice; } D3D11_TEX2D_DSV;
typedef struct D3D11_TEX2D_ARRAY_DSV {
  UINT MipSlice; UINT FirstArraySlice; UINT ArraySize;
} D3D11_TEX2D_ARRAY_DSV;

// Only D3D11_DSV_DIMENSION_TEXTURE2D views without read-only flags are supported.
typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;  // DXGI_FORMAT_UNKNOWN or the texture's own format
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  union {
    D3D11_TEX1D_DSV Texture1D;
    D3D11_TEX2D_DSV Texture2D;
    D3D11_TEX2D_ARRAY_DSV Texture2DArray;
  };
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// Subresource index of a mip level in an array slice.
inline UINT D3D11CalcSubresource(UINT mipSlice, UINT arraySlice, UINT mipLevels) {
  return mipSlice + arraySlice * mipLevels;
}

// ---------------------------------------------------------------- interfaces

struct ID3D11Device;
struct ID3D11ClassLinkage;   // dynamic shader linkage is not offered: pass null
struct ID3D11ClassInstance;  // likewise: pass no class instances

extern "C" const IID IID_ID3D11DeviceChild;
extern "C" const IID IID_ID3D11Resource;
extern "C" const IID IID_ID3D11Buffer;
extern "C" const IID IID_ID3D11Texture2D;
extern "C" const IID IID_ID3D11View;
extern "C" const IID IID_ID3D11ShaderResourceView;
extern "C" const IID IID_ID3D11RenderTargetView;
extern "C" const IID IID_ID3D11DepthStencilView;
extern "C" const IID IID_ID3D11VertexShader;
extern "C" const IID IID_ID3D11GeometryShader;
extern "C" const IID IID_ID3D11PixelShader;
extern "C" const IID IID_ID3D11InputLayout;
extern "C" const IID IID_ID3D11BlendState;
extern "C" const IID IID_ID3D11DepthStencilState;
extern "C" const IID IID_ID3D11RasterizerState;
extern "C" const IID IID_ID3D11SamplerState;
extern "C" const IID IID_ID3D11DeviceContext;
extern "C" const IID IID_ID3D11Device;

// Every object a device creates.  It holds a reference to its device.
struct ID3D11DeviceChild : IUnknown {
  // The creating device, with a reference added.
  virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* resourceDimension) = 0;
  virtual void STDMETHODCALLTYPE SetEvictionPriority(UINT evictionPriority) = 0;
  virtual UINT STDMETHODCALLTYPE GetEvictionPriority() = 0;
};

struct ID3D11Buffer : ID3D11Resource {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
  // The description as created; MipLevels 0 reads back as the full count.
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

// A view holds a reference to its resource.
struct ID3D11View : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

struct ID3D11RenderTargetView : ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

struct ID3D11DepthStencilView : ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11InputLayout : ID3D11DeviceChild {};

struct ID3D11BlendState : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};

struct ID3D11RasterizerState : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

// The immediate context: binds state and issues work on the device.
//
// The context holds a reference to everything bound to it.  Get* methods add a
// reference to each object they return.  Binding a resource as a render target
// or depth-stencil target unbinds every shader-resource view of the same
// subresource from all stages; binding a shader-resource view of a subresource
// that is bound as a target binds null instead.
struct ID3D11DeviceContext : ID3D11DeviceChild {
  // Input assembler.
  virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* inputLayout) = 0;
  virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT numBuffers,
                                                    ID3D11Buffer* const* vertexBuffers,
                                                    const UINT* strides, const UINT* offsets) = 0;
  virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** inputLayout) = 0;
  virtual void STDMETHODCALLTYPE IAGetVertexBuffers(UINT startSlot, UINT numBuffers,
                                                    ID3D11Buffer** vertexBuffers, UINT* strides,
                                                    UINT* offsets) = 0;
  virtual void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) = 0;

  // Vertex shader stage.
  virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader,
                                             ID3D11ClassInstance* const* classInstances,
                                             UINT numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer* const* constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE VSSetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView* const* shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE VSSetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState* const* samplers) = 0;
  virtual void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader** shader,
                                             ID3D11ClassInstance** classInstances,
                                             UINT* numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE VSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer** constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE VSGetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView** shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE VSGetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState** samplers) = 0;

  // Geometry shader stage.
  virtual void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader* shader,
                                             ID3D11ClassInstance* const* classInstances,
                                             UINT numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE GSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer* const* constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE GSSetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView* const* shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE GSSetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState* const* samplers) = 0;
  virtual void STDMETHODCALLTYPE GSGetShader(ID3D11GeometryShader** shader,
                                             ID3D11ClassInstance** classInstances,
                                             UINT* numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE GSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer** constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE GSGetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView** shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE GSGetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState** samplers) = 0;

  // Pixel shader stage.
  virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader,
                                             ID3D11ClassInstance* const* classInstances,
                                             UINT numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer* const* constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE PSSetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView* const* shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState* const* samplers) = 0;
  virtual void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader** shader,
                                             ID3D11ClassInstance** classInstances,
                                             UINT* numClassInstances) = 0;
  virtual void STDMETHODCALLTYPE PSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                                      ID3D11Buffer** constantBuffers) = 0;
  virtual void STDMETHODCALLTYPE PSGetShaderResources(
      UINT startSlot, UINT numViews, ID3D11ShaderResourceView** shaderResourceViews) = 0;
  virtual void STDMETHODCALLTYPE PSGetSamplers(UINT startSlot, UINT numSamplers,
                                               ID3D11SamplerState** samplers) = 0;

  // Rasterizer.  Only viewport 0 and scissor rectangle 0 take part in drawing.
  virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* rasterizerState) = 0;
  virtual void STDMETHODCALLTYPE RSSetViewports(UINT numViewports,
                                                const D3D11_VIEWPORT* viewports) = 0;
  virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) = 0;
  virtual void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** rasterizerState) = 0;
  virtual void STDMETHODCALLTYPE RSGetViewports(UINT* numViewports, D3D11_VIEWPORT* viewports) = 0;
  virtual void STDMETHODCALLTYPE RSGetScissorRects(UINT* numRects, D3D11_RECT* rects) = 0;

  // Output merger.  A null blend factor means (1, 1, 1, 1).
  virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews,
                                                    ID3D11RenderTargetView* const* renderTargetViews,
                                                    ID3D11DepthStencilView* depthStencilView) = 0;
  virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* blendState,
                                                 const FLOAT blendFactor[4], UINT sampleMask) = 0;
  virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* depthStencilState,
                                                        UINT stencilRef) = 0;
  virtual void STDMETHODCALLTYPE OMGetRenderTargets(UINT numViews,
                                                    ID3D11RenderTargetView** renderTargetViews,
                                                    ID3D11DepthStencilView** depthStencilView) = 0;
  virtual void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** blendState,
                                                 FLOAT blendFactor[4], UINT* sampleMask) = 0;
  virtual void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** depthStencilState,
                                                        UINT* stencilRef) = 0;

  // Work.
  virtual void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertexLocation) = 0;
  virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* renderTargetView,
                                                       const FLOAT colorRGBA[4]) = 0;
  virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* depthStencilView,
                                                       UINT clearFlags, FLOAT depth,
                                                       UINT8 stencil) = 0;
  // Buffers: WRITE_DISCARD and WRITE_NO_OVERWRITE on dynamic buffers, READ, WRITE and
  // READ_WRITE on staging ones.  Textures (subresource = mip level): WRITE_DISCARD on
  // dynamic ones, the others on staging ones.
  virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource,
                                        D3D11_MAP mapType, UINT mapFlags,
                                        D3D11_MAPPED_SUBRESOURCE* mappedResource) = 0;
  virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  // On default-usage resources (as Direct3D 11 requires); a null box is the whole
  // subresource.  A call on another usage is ignored with a message.
  virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dstResource,
                                                   UINT dstSubresource, const D3D11_BOX* dstBox,
                                                   const void* srcData, UINT srcRowPitch,
                                                   UINT srcDepthPitch) = 0;
  // Between resources of the same kind, size and format.
  virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dstResource,
                                              ID3D11Resource* srcResource) = 0;
  // Fills the levels below the view's most detailed one, within the view's range,
  // each from the one above with a 2 x 2 box filter.  The texture needs
  // D3D11_RESOURCE_MISC_GENERATE_MIPS.
  virtual void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* shaderResourceView) = 0;
  // Unbinds everything and restores every default state.
  virtual void STDMETHODCALLTYPE ClearState() = 0;
  // Work is done when issued, so there is nothing to flush.
  virtual void STDMETHODCALLTYPE Flush() = 0;
  virtual D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() = 0;
};

struct ID3D11Device : IUnknown {
  // Every Create* leaves *out null on failure.  Passing a null out pointer
  // validates the arguments only and returns S_FALSE when they are valid.
  virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                                 const D3D11_SUBRESOURCE_DATA* initialData,
                                                 ID3D11Buffer** buffer) = 0;
  // initialData: one entry per mip level (array size 1), each with its row pitch.
  virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                                    const D3D11_SUBRESOURCE_DATA* initialData,
                                                    ID3D11Texture2D** texture2D) = 0;
  // A null desc views the whole resource in its own format.
  virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
      ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
      ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                           ID3D11RenderTargetView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource,
                                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                           ID3D11DepthStencilView** view) = 0;
  // shaderBytecode is a compiled vertex shader (D3DCompile's code blob); every
  // input of its signature must be present among the elements (semantic names
  // compare case-insensitively).
  virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements,
                                                      UINT numElements, const void* shaderBytecode,
                                                      SIZE_T bytecodeLength,
                                                      ID3D11InputLayout** inputLayout) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* shaderBytecode,
                                                       SIZE_T bytecodeLength,
                                                       ID3D11ClassLinkage* classLinkage,
                                                       ID3D11VertexShader** vertexShader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* shaderBytecode,
                                                         SIZE_T bytecodeLength,
                                                         ID3D11ClassLinkage* classLinkage,
                                                         ID3D11GeometryShader** geometryShader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* shaderBytecode,
                                                      SIZE_T bytecodeLength,
                                                      ID3D11ClassLinkage* classLinkage,
                                                      ID3D11PixelShader** pixelShader) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* blendStateDesc,
                                                     ID3D11BlendState** blendState) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(
      const D3D11_DEPTH_STENCIL_DESC* depthStencilDesc,
      ID3D11DepthStencilState** depthStencilState) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(
      const D3D11_RASTERIZER_DESC* rasterizerDesc, ID3D11RasterizerState** rasterizerState) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* samplerDesc,
                                                       ID3D11SamplerState** samplerState) = 0;
  virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
  virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
  // The immediate context, with a reference added.
  virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** immediateContext) = 0;
};

// ---------------------------------------------------------------- device creation

// adapter must be null (the one adapter); driverType D3D_DRIVER_TYPE_HARDWARE or
// D3D_DRIVER_TYPE_WARP, both the software GPU; software null.  A null
// featureLevels list means 11_0, 10_1, 10_0, 9_3, 9_2, 9_1; the first listed
// level is granted.  With neither device nor immediateContext requested, the
// call only reports the level it would grant and returns S_FALSE.
extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                            HMODULE software, UINT flags,
                                            const D3D_FEATURE_LEVEL* featureLevels,
                                            UINT numFeatureLevels, UINT sdkVersion,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                            ID3D11DeviceContext** immediateContext);

// As D3D11CreateDevice, plus a swap chain for swapChainDesc->OutputWindow, a
// window of the Win32 stand-in.  A buffer width or height of 0 takes the
// window's client size.
extern "C" HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
    const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
    const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain, ID3D11Device** device,
    D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext);
