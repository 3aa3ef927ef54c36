// Reading a whole file named by a UTF-16 path. Layer-internal.
#pragma once

#include <windef.h>
#include <winerror.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// Files above this size are refused before they are read.
constexpr uint64_t kMaxFileBytes = uint64_t(512) << 20;

// UTF-16 to UTF-8, for the C library's fopen. False on an unpaired surrogate.
bool utf16ToUtf8(const WCHAR* path, std::string& utf8);

// S_OK with the whole content; D3D11_ERROR_FILE_NOT_FOUND when the file cannot
// be opened or is not a regular file; E_FAIL when it cannot be read entirely
// or is too large. error says why.
HRESULT readWholeFile(const std::string& utf8Path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace d3dx
