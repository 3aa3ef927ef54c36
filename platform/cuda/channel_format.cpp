/*
 * Translates between CUDA channel descriptors and texel formats through one table, searched by
 * descriptor in texelFormatOf and by format in channelDescOf. Both answer with a distinct "none"
 * value when no row matches, which callers must check for.
 */
#include "channel_format.h"

namespace cuda {
namespace {

struct Mapping {
  cudaChannelFormatDesc desc;
  gpu::TexelFormat format;
};

// The first row for a format is its canonical descriptor.
const Mapping kMappings[] = {
    {{32, 32, 32, 32, cudaChannelFormatKindFloat}, gpu::TexelFormat::RGBA32Float},
    {{32, 32, 0, 0, cudaChannelFormatKindFloat}, gpu::TexelFormat::RG32Float},
    {{32, 0, 0, 0, cudaChannelFormatKindFloat}, gpu::TexelFormat::R32Float},
    {{8, 8, 8, 8, cudaChannelFormatKindUnsigned}, gpu::TexelFormat::RGBA8Unorm},
    {{8, 0, 0, 0, cudaChannelFormatKindUnsigned}, gpu::TexelFormat::R8Unorm},
};

}  // namespace

// The kind counts as much as the widths: 32, 0, 0, 0 with a signed kind does not match the
// R32Float row.
bool sameChannelDesc(const cudaChannelFormatDesc& a, const cudaChannelFormatDesc& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.f == b.f;
}

gpu::TexelFormat texelFormatOf(const cudaChannelFormatDesc& desc) {
  for (const auto& m : kMappings)
    if (sameChannelDesc(m.desc, desc)) return m.format;
  return gpu::TexelFormat::Unknown;
}

cudaChannelFormatDesc channelDescOf(gpu::TexelFormat format) {
  using gpu::TexelFormat;
  // These formats have no row of their own and borrow one of equal texel size. The way back is
  // therefore not exact: BGRA8Unorm gives 8, 8, 8, 8 unsigned, which texelFormatOf turns into
  // RGBA8Unorm.
  switch (format) {
    case TexelFormat::RGBA8UnormSrgb:
    case TexelFormat::BGRA8Unorm:
      format = TexelFormat::RGBA8Unorm;  // four bytes per texel, read as they are stored
      break;
    case TexelFormat::A8Unorm:
      format = TexelFormat::R8Unorm;
      break;
    default:
      break;
  }
  for (const auto& m : kMappings)
    if (m.format == format) return m.desc;
  return cudaChannelFormatDesc{0, 0, 0, 0, cudaChannelFormatKindNone};
}

}  // namespace cuda
