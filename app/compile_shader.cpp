// AppWindow::compileShader: reads a shader source file and compiles it; a
// compiler error is shown in a message box owned by the main window.
#include <cstdlib>

#include <d3dcompiler.h>
#include <windows.h>

#include "app/app_window.h"
#include "foundation/wide_string.h"

HRESULT AppWindow::compileShader(const WCHAR* path, const char* entry, const char* target, ID3DBlob** code) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return E_FAIL;
  }
  const DWORD length = size.LowPart;
  void* source = std::malloc(length ? length : 1);
  if (source == nullptr) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  DWORD read = 0;
  const BOOL readOk = ReadFile(file, source, length, &read, nullptr);
  CloseHandle(file);
  if (!readOk || read != length) {
    std::free(source);
    return E_FAIL;
  }

  ID3DBlob* errors = nullptr;
  HRESULT hr = D3DCompile(source, length, "none", nullptr, nullptr, entry, target, D3DCOMPILE_ENABLE_STRICTNESS, 0,
                          code, &errors);
  std::free(source);
  if (SUCCEEDED(hr)) {
    if (errors) errors->Release();
    return 0;
  }

  // The compiler's text in the system code page, shown with the path as caption.
  // A failure without any text still tells the user which file and that it failed.
  const char* text = "The shader could not be compiled.";
  ByteString message;
  if (errors && errors->GetBufferSize() > 0)
    message = ByteString(static_cast<const char*>(errors->GetBufferPointer()),
                         static_cast<int32_t>(errors->GetBufferSize()));
  else
    message = ByteString(text);
  WideString wideMessage = WideString(message).terminated();
  MessageBoxW(window, wideMessage.data(), path, MB_OK);
  if (errors) errors->Release();
  return hr;
}
