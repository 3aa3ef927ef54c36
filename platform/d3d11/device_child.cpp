// The one instantiation of DeviceChild for each interface a device creates.
#include "device_child_impl.h"

namespace d3d11 {

// The list must match the extern template declarations in device_child.h. Those stop other files
// from instantiating the members, so an interface declared there but absent here would fail at
// link time.
template class DeviceChild<ID3D11Buffer>;
template class DeviceChild<ID3D11Texture2D>;
template class DeviceChild<ID3D11ShaderResourceView>;
template class DeviceChild<ID3D11RenderTargetView>;
template class DeviceChild<ID3D11DepthStencilView>;
template class DeviceChild<ID3D11VertexShader>;
template class DeviceChild<ID3D11GeometryShader>;
template class DeviceChild<ID3D11PixelShader>;
template class DeviceChild<ID3D11InputLayout>;
template class DeviceChild<ID3D11BlendState>;
template class DeviceChild<ID3D11DepthStencilState>;
template class DeviceChild<ID3D11RasterizerState>;
template class DeviceChild<ID3D11SamplerState>;

}  // namespace d3d11
