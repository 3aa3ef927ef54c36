#include "jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// JPEG goes to libjpeg-turbo rather than stb_image: the stb_image release this
// layer builds against reads and writes out of bounds on hostile JPEG data
// (Huffman tables of more than 256 codes, undefined tables in a scan), while
// libjpeg-turbo is hardened by continuous fuzzing.

namespace d3dx {
namespace {

// The library reports errors through a callback that must not return; it
// jumps back into decodeJpeg. Everything alive between the setjmp and the jump
// is plain C data, so the jump skips no destructor.
struct ErrorManager {
  jpeg_error_mgr base;  // first: the library sees only this part
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failDecoding(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->escape, 1);
}

void onMessage(j_common_ptr info, int level) {
  if (level < 0) failDecoding(info);  // a warning: corrupt data
}

}  // namespace

DecodeOutcome decodeJpeg(const uint8_t* bytes, size_t size, DecodedImage& image) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = failDecoding;
  errors.base.emit_message = onMessage;
  errors.message[0] = '\0';
  // Set before the jump target, read after it: volatile keeps its value.
  volatile bool tooLarge = false;

  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    image.levels.clear();
    if (tooLarge) return DecodeOutcome::failure("JPEG image exceeds the loader's limits");
    return DecodeOutcome::failure(std::string("corrupt JPEG image (") + errors.message + ")");
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxImageSide ||
      info.image_height > kMaxImageSide || uint64_t(info.image_width) * info.image_height > kMaxImageTexels) {
    tooLarge = true;
    std::longjmp(errors.escape, 1);
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);

  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  image.bytesPerTexel = 4;
  image.levels.assign(1, MipLevel{});
  MipLevel& level = image.levels.front();
  level.width = info.output_width;
  level.height = info.output_height;
  level.texels.resize(size_t(level.width) * level.height * 4);
  uint8_t* texels = level.texels.data();
  const size_t pitch = size_t(level.width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = texels + size_t(info.output_scanline) * pitch;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return DecodeOutcome::success();
}

}  // namespace d3dx
