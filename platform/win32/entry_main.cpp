// The process entry: calls the program's wWinMain with the module handle and the
// command line after the program name (arguments joined by spaces, quoted where
// they hold a space), and exits with its result.
#include <string>
#include <vector>

#include <windows.h>

#include "win32/utf16.h"

int main(int argc, char** argv) {
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    const std::u16string argument = win32::wideFromUtf8(argv[i]);
    const bool quote = argument.empty() || argument.find(u' ') != std::u16string::npos;
    if (quote) commandLine += u'"';
    commandLine += argument;
    if (quote) commandLine += u'"';
  }
  std::vector<WCHAR> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(0);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, buffer.data(), SW_SHOWDEFAULT);
}
