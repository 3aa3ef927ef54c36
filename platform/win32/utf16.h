// UTF-16 <-> UTF-8 for the stand-in's own use (paths, titles, message text).
// Written as plain loops: the tree's wchar_t is 16 bits, which the C library's
// wide-character functions do not expect.  Internal to platform/win32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <windows.h>

namespace win32 {

// Code units before the terminating zero.
size_t wideLength(const WCHAR* text);

// UTF-8 of a null-terminated UTF-16 text (null gives ""); unpaired surrogates
// become U+FFFD.
std::string utf8FromWide(const WCHAR* text);

// UTF-16 of UTF-8 text; malformed sequences become U+FFFD.
std::u16string wideFromUtf8(std::string_view text);

// Copies text with its terminator into a buffer of capacity code units; false
// (and a truncated, terminated copy when capacity > 0) when it does not fit.
bool copyWide(const std::u16string& text, WCHAR* buffer, size_t capacity);

// ASCII-case-insensitive comparison, as class names are compared.
bool equalsIgnoringCase(const std::u16string& a, const WCHAR* b);

}  // namespace win32
