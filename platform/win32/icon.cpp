// ExtractIconW: reads the icon records of an ELF executable (icon_resource.h)
// straight from the file, checking every offset and size against the file, so a
// truncated or malformed file gives no icon instead of a bad read.
#include "win32/icon.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "win32/icon_resource.h"
#include "win32/last_error.h"
#include "win32/utf16.h"

namespace win32 {

namespace {

std::mutex iconMutex;
std::unordered_map<HICON, Icon>& icons() {
  static auto* instance = new std::unordered_map<HICON, Icon>;
  return *instance;
}
uintptr_t nextIcon = 0x20010;

// Reads exactly size bytes at offset; false past the end of the file.
bool readAt(int fd, uint64_t fileSize, uint64_t offset, void* buffer, size_t size) {
  if (offset > fileSize || size > fileSize - offset) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The program reads its own file, so the ELF class is the one it is built for.
#if UINTPTR_MAX > 0xFFFFFFFFu
using ElfHeader = Elf64_Ehdr;
using ElfSection = Elf64_Shdr;
constexpr int kElfClass = ELFCLASS64;
#else
using ElfHeader = Elf32_Ehdr;
using ElfSection = Elf32_Shdr;
constexpr int kElfClass = ELFCLASS32;
#endif

uint32_t word(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// The contents of the icon section, or an empty vector when the file has none.
std::vector<uint8_t> readIconSection(int fd, uint64_t fileSize) {
  ElfHeader header;
  if (!readAt(fd, fileSize, 0, &header, sizeof header)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kElfClass ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(ElfSection) ||
      header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
    return {};
  std::vector<ElfSection> sections(header.e_shnum);
  if (!readAt(fd, fileSize, header.e_shoff, sections.data(), sections.size() * sizeof(ElfSection))) return {};
  const ElfSection& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 20)) return {};
  std::vector<char> nameTable(names.sh_size + 1, 0);
  if (!readAt(fd, fileSize, names.sh_offset, nameTable.data(), names.sh_size)) return {};

  for (const ElfSection& section : sections) {
    if (section.sh_name >= names.sh_size || section.sh_type == SHT_NOBITS) continue;
    if (std::strcmp(&nameTable[section.sh_name], kIconSectionName) != 0) continue;
    if (section.sh_size > (64u << 20)) return {};
    std::vector<uint8_t> contents(section.sh_size);
    if (!readAt(fd, fileSize, section.sh_offset, contents.data(), contents.size())) return {};
    return contents;
  }
  return {};
}

// Walks the records; fills icon with record `index` and returns true, or
// returns false after counting the well-formed records into *count.
bool findRecord(const std::vector<uint8_t>& section, UINT index, Icon* icon, UINT* count) {
  *count = 0;
  size_t at = 0;
  while (at + kIconHeaderSize <= section.size()) {
    if (word(&section[at]) == 0) {  // alignment padding between records
      at += 4;
      continue;
    }
    if (std::memcmp(&section[at], kIconMagic, 4) != 0) break;
    const uint32_t width = word(&section[at + 4]);
    const uint32_t height = word(&section[at + 8]);
    const uint32_t bytes = word(&section[at + 12]);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide ||
        bytes != width * height * 4 || bytes > section.size() - at - kIconHeaderSize)
      break;
    if (*count == index) {
      icon->width = static_cast<int>(width);
      icon->height = static_cast<int>(height);
      const uint8_t* pixels = &section[at + kIconHeaderSize];
      icon->rgba.assign(pixels, pixels + bytes);
      return true;
    }
    ++*count;
    at += kIconHeaderSize + ((bytes + 3u) & ~3u);
  }
  return false;
}

}  // namespace

HICON addIcon(Icon icon) {
  std::lock_guard lock(iconMutex);
  HICON handle = reinterpret_cast<HICON>(nextIcon);
  nextIcon += 2;
  icons().emplace(handle, std::move(icon));
  return handle;
}

bool findIcon(HICON handle, Icon* icon) {
  std::lock_guard lock(iconMutex);
  auto it = icons().find(handle);
  if (it == icons().end()) return false;
  *icon = it->second;
  return true;
}

}  // namespace win32

// A file that is missing, is not an ELF file of the program's class or has no such icon gives
// null (the platform also answers 1 for files that are not executables; the
// program only tests for an icon).  Index (UINT)-1 asks for the icon count.
extern "C" HICON WINAPI ExtractIconW(HINSTANCE instance, LPCWSTR exeFileName, UINT iconIndex) {
  if (!exeFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = win32::utf8FromWide(exeFileName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(win32::errorFromErrno(errno));
    return nullptr;
  }
  struct stat info;
  std::vector<uint8_t> section;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    section = win32::readIconSection(fd, static_cast<uint64_t>(info.st_size));
  ::close(fd);

  win32::Icon icon;
  UINT count = 0;
  const bool found = win32::findRecord(section, iconIndex, &icon, &count);
  if (iconIndex == UINT(-1)) return reinterpret_cast<HICON>(uintptr_t(count));
  if (!found) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return win32::addIcon(std::move(icon));
}

extern "C" BOOL WINAPI DestroyIcon(HICON icon) {
  std::lock_guard lock(win32::iconMutex);
  if (win32::icons().erase(icon) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
