#include "program/subsystems.h"

#include <windows.h>

#include <ostream>

#include <d3dx11.h>

#include "app/app_window.h"
#include "compute/interop/cuda_device.h"
#include "foundation/log_stream.h"
#include "input/input_host.h"
#include "input/keyboard_device.h"
#include "input/mouse_device.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"

namespace {

// One start-up log line: end-of-line (which flushes), the label, and the
// milliseconds since the entry began, counted as an unsigned 32-bit difference.
void logStage(const char* label, uint32_t startTick) {
  logStream << std::endl << label << static_cast<uint32_t>(GetTickCount() - startTick);
}

}  // namespace

bool startSubsystems(uint32_t startTick) {
  const bool windowCreated = appWindow.create(1280, 720, false);
  initCudaDevice();  // binds the CUDA runtime to the device, before the result above is examined
  if (!windowCreated) return false;
  logStage("Main window up and running: ", startTick);

  if (!geometryBatch.init()) {
    appWindow.destroy();
    return false;
  }
  logStage("Buffers created: ", startTick);

  const bool effectsLoaded = effectLibrary.load();
  logStage("Shaders compiled: ", startTick);
  if (!effectsLoaded) {
    geometryBatch.release();
    appWindow.destroy();
    return false;
  }

  // A missing font leaves the view null: the frames run without readable text.
  HRESULT fontResult = S_OK;
  D3DX11CreateShaderResourceViewFromFileW(appWindow.device, L"Media/font.dds", nullptr, nullptr,
                                          &textOverlay.fontView, &fontResult);
  logStage("Text manager: ", startTick);

  setInputHost(appWindow.instance, appWindow.window);
  keyboardDevice.init();
  mouseDevice.init();
  logStage("Input: ", startTick);
  return true;
}

void releaseSubsystems() {
  mouseDevice.release();
  keyboardDevice.release();
  textOverlay.release();
  effectLibrary.release();
  geometryBatch.release();
  appWindow.destroy();
}
