/*
 * Turns a UTF-16 path into the UTF-8 that fopen takes, and reads a regular file into memory in one
 * go. The two steps are independent: utf16ToUtf8 reports only success or not, while readWholeFile
 * gives an HRESULT and a message.
 */
#include "file_reader.h"

#include <d3d11.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace d3dx {

// path must end in a zero unit. After a false return utf8 holds the part converted so far.
bool utf16ToUtf8(const WCHAR* path, std::string& utf8) {
  utf8.clear();
  for (size_t i = 0; path[i] != 0; ++i) {
    uint32_t unit = static_cast<uint16_t>(path[i]);
    uint32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the path this reads the terminator, which fails the range test below.
      uint32_t next = static_cast<uint16_t>(path[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
    if (codePoint < 0x80) {
      utf8 += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      utf8 += static_cast<char>(0xC0 | codePoint >> 6);
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      utf8 += static_cast<char>(0xE0 | codePoint >> 12);
      utf8 += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | codePoint >> 18);
      utf8 += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return true;
}

HRESULT readWholeFile(const std::string& utf8Path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  FILE* file = std::fopen(utf8Path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return D3D11_ERROR_FILE_NOT_FOUND;
  }
  struct stat info;
  // Opening can succeed on a directory or a device, so the type is checked on the open file.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    error = "not a regular file";
    return D3D11_ERROR_FILE_NOT_FOUND;
  }
  if (uint64_t(info.st_size) > kMaxFileBytes) {
    std::fclose(file);
    error = "file too large (" + std::to_string(info.st_size) + " bytes)";
    return E_FAIL;
  }
  bytes.resize(size_t(info.st_size));
  // An empty file skips the read and succeeds with no bytes.
  size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  // A file that grew while being read is taken up to the size it had.
  bool complete = read == bytes.size();
  std::fclose(file);
  if (!complete) {
    bytes.clear();
    error = "read error";
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace d3dx
