// How icons are embedded in the program's own file, in place of the platform's
// icon resources.  The executable carries an ELF section named
// kIconSectionName holding icon records one after another: a 16-byte header
// (magic "ICON", width, height, pixel byte count; little-endian 32-bit words)
// followed by width * height RGBA pixels, rows top to bottom.  Records are
// 4-byte aligned; zero bytes between them (linker padding) are skipped.
//
// The build's icon compiler (icon_compiler.cpp, via win32_add_icon() in
// win32.cmake) turns an image file into a source that places one record in
// the section; ExtractIconW reads the section back from the file on disk.
#pragma once

#include <cstdint>

namespace win32 {

inline constexpr const char* kIconSectionName = ".win32.icons";
inline constexpr char kIconMagic[4] = {'I', 'C', 'O', 'N'};
inline constexpr uint32_t kIconHeaderSize = 16;
inline constexpr uint32_t kMaxIconSide = 256;

}  // namespace win32
