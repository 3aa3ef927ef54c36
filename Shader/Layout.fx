// The vertex format's input signature.  The program compiles the function VS
// only to validate its input layout against it: POSITION, NORMAL, TEXCOORD0
// and TEXCOORD1, four floats each.

struct VertexInput {
  float4 position : POSITION;
  float4 normal : NORMAL;
  float4 texCoord0 : TEXCOORD0;
  float4 texCoord1 : TEXCOORD1;
};

struct VertexOutput {
  float4 position : SV_Position;
  float4 texCoord : TEXCOORD0;
};

VertexOutput VS(VertexInput input) {
  VertexOutput output;
  output.position = input.position;
  output.texCoord = input.texCoord0;
  return output;
}
