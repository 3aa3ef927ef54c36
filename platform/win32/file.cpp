// Files: read access to existing files, as the program opens its data files.
// Paths are UTF-16, converted to UTF-8; a backslash is taken as a separator.
// POSIX has no sharing modes, so the share flags are accepted and not enforced.
// A file that cannot be opened or read, or is found empty, is named on standard
// error with the reason: the program gives up quietly on its data files, and this
// line is then all the user learns of why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/reporter.h"
#include "win32/kernel_object.h"
#include "win32/last_error.h"
#include "win32/utf16.h"

namespace {

class FileObject final : public win32::KernelObject {
 public:
  FileObject(int fd, std::string path) : fd(fd), path(std::move(path)) {}
  ~FileObject() override { ::close(fd); }
  const int fd;
  const std::string path;  // for the diagnostics
};

void reportFile(const char* function, const std::string& path, const char* reason) {
  platform::report(function, "%s: %s", path.c_str(), reason);
}

constexpr DWORD kSupportedShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kSupportedFlags =
    FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS;

}  // namespace

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName || fileName[0] == 0) {
    SetLastError(fileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (desiredAccess != GENERIC_READ) {
    win32::reportUnsupported("CreateFileW", "access", desiredAccess);
    return INVALID_HANDLE_VALUE;
  }
  if (shareMode & ~kSupportedShare) {
    win32::reportUnsupported("CreateFileW", "share mode", shareMode);
    return INVALID_HANDLE_VALUE;
  }
  if (creationDisposition != OPEN_EXISTING) {
    win32::reportUnsupported("CreateFileW", "creation disposition", creationDisposition);
    return INVALID_HANDLE_VALUE;
  }
  if (flagsAndAttributes & ~kSupportedFlags) {
    win32::reportUnsupported("CreateFileW", "flags", flagsAndAttributes);
    return INVALID_HANDLE_VALUE;
  }
  if (securityAttributes || templateFile) {
    win32::reportUnsupported("CreateFileW", "argument", securityAttributes ? "security attributes" : "template file");
    return INVALID_HANDLE_VALUE;
  }

  std::string path = win32::utf8FromWide(fileName);
  for (char& c : path)
    if (c == '\\') c = '/';

  // Opened without waiting, so a pipe or device in a data file's place is
  // refused below instead of blocking the open.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    reportFile("CreateFileW", path, std::strerror(error));
    SetLastError(win32::errorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool directory = S_ISDIR(info.st_mode);
    ::close(fd);
    reportFile("CreateFileW", path, directory ? "is a directory" : "not a regular file");
    SetLastError(ERROR_ACCESS_DENIED);  // opening a directory needs backup semantics
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

  SetLastError(ERROR_SUCCESS);
  return win32::insertKernelObject(std::make_shared<FileObject>(fd, std::move(path)));
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
  auto object = win32::kernelObjectAs<FileObject>(file);
  if (!object) return FALSE;
  if (!fileSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat info;
  if (::fstat(object->fd, &info) != 0) {
    SetLastError(win32::errorFromErrno(errno));
    return FALSE;
  }
  fileSize->QuadPart = info.st_size;
  // Not a failure of the call, but where a reader learns that a file is empty,
  // which for a data file is why loading it fails.
  if (info.st_size == 0) reportFile("GetFileSizeEx", object->path, "the file is empty");
  return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
                                LPOVERLAPPED overlapped) {
  if (numberOfBytesRead) *numberOfBytesRead = 0;
  if (overlapped) {
    win32::reportUnsupported("ReadFile", "argument", "overlapped");
    return FALSE;
  }
  auto object = win32::kernelObjectAs<FileObject>(file);
  if (!object) return FALSE;
  if (!buffer && numberOfBytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reads until the request is filled or the file ends: a short count means end of file.
  auto* bytes = static_cast<uint8_t*>(buffer);
  DWORD total = 0;
  while (total < numberOfBytesToRead) {
    const ssize_t n = ::read(object->fd, bytes + total, numberOfBytesToRead - total);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (numberOfBytesRead) *numberOfBytesRead = total;
      reportFile("ReadFile", object->path, std::strerror(error));
      SetLastError(win32::errorFromErrno(error));
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (numberOfBytesRead) *numberOfBytesRead = total;
  return TRUE;
}
