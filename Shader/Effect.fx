// Quendle's effect: the shaders and states of every technique the program uses.
// Compiled by tools/effect_compiler into Shader/Effect.fxo at build time.
//
//   Texture   copies t0 into the target (seeds the pixel-shader path from the start image)
//   TextureD  one step of the filter: 0.9998 x the average of texels (x-1, y-1) .. (x, y), wrapping
//   TextureL  shows t0 over the whole target
//   Color     the marker: positions through WorldViewProjection, colour from TEXCOORD0
//   Text      one glyph quad per point: pen position in pixels, glyph's texture range in TEXCOORD0.xy

Texture2D t0;

float4 screendim;  // window width and height in pixels

float4x4 World;
float4x4 View;
float4x4 Projection;
float4x4 WorldView;
float4x4 ViewProj;
float4x4 WorldViewProjection;

SamplerState LinearWrap
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// The one vertex format of the program.
struct VertexIn
{
    float4 position : POSITION;
    float4 normal : NORMAL;
    float4 texCoord0 : TEXCOORD0;
    float4 texCoord1 : TEXCOORD1;
};

struct PixelIn
{
    float4 position : SV_Position;
    float4 texCoord : TEXCOORD0;
};

// ---- full-screen passes: positions are already in clip space ----

PixelIn VS_Screen(VertexIn v)
{
    PixelIn o;
    o.position = v.position;
    o.texCoord = v.texCoord0;
    return o;
}

float4 PS_Copy(PixelIn p) : SV_Target
{
    return t0.Sample(LinearClamp, p.texCoord.xy);
}

// The filter step.  Sampling at the pixel's own corner, (x, y) / size rather than
// the centre (x + 0.5, y + 0.5) / size, makes the bilinear fetch the average of
// the four texels around that corner: the same sample the compute kernel takes.
float4 PS_Filter(PixelIn p) : SV_Target
{
    float width, height;
    t0.GetDimensions(width, height);
    float2 corner = (p.position.xy - 0.5) / float2(width, height);
    return t0.Sample(LinearWrap, corner) * 0.9998;
}

// ---- the marker ----

PixelIn VS_Color(VertexIn v)
{
    PixelIn o;
    o.position = mul(v.position, WorldViewProjection);
    o.texCoord = v.texCoord0;
    return o;
}

float4 PS_Color(PixelIn p) : SV_Target
{
    return p.texCoord;
}

// ---- text ----

struct GlyphPoint
{
    float4 position : SV_Position;
    float4 pen : TEXCOORD0;    // lower-left corner of the cell, pixels, y up
    float4 range : TEXCOORD1;  // the glyph's horizontal texture range (u0, u1)
};

struct GlyphPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

GlyphPoint VS_Text(VertexIn v)
{
    GlyphPoint o;
    o.position = float4(0, 0, 0.5, 1);
    o.pen = v.position;
    o.range = v.texCoord0;
    return o;
}

static const float2 GlyphCell = float2(10, 20);

[maxvertexcount(4)]
void GS_Text(point GlyphPoint p[1], inout TriangleStream<GlyphPixel> stream)
{
    float2 toClip = 2.0 / screendim.xy;
    float2 pen = p[0].pen.xy;
    float u0 = p[0].range.x;
    float u1 = p[0].range.y;
    GlyphPixel v;
    v.position = float4(pen * toClip - 1, 0.5, 1);
    v.uv = float2(u0, 1);
    stream.Append(v);
    v.position = float4((pen + float2(0, GlyphCell.y)) * toClip - 1, 0.5, 1);
    v.uv = float2(u0, 0);
    stream.Append(v);
    v.position = float4((pen + float2(GlyphCell.x, 0)) * toClip - 1, 0.5, 1);
    v.uv = float2(u1, 1);
    stream.Append(v);
    v.position = float4((pen + GlyphCell) * toClip - 1, 0.5, 1);
    v.uv = float2(u1, 0);
    stream.Append(v);
    stream.RestartStrip();
}

float4 PS_Text(GlyphPixel p) : SV_Target
{
    return t0.Sample(LinearClamp, p.uv);
}

// ---- techniques: the program sets the blend, depth and rasterizer states itself ----

technique11 Texture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_Copy()));
    }
}

technique11 TextureD
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_Filter()));
    }
}

technique11 TextureL
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_Copy()));
    }
}

technique11 Color
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Color()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_Color()));
    }
}

technique11 Text
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Text()));
        SetGeometryShader(CompileShader(gs_5_0, GS_Text()));
        SetPixelShader(CompileShader(ps_5_0, PS_Text()));
    }
}
