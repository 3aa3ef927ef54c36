// The program's entry: start-up in a fixed order with its timing log, the main
// loop, and shutdown in the reverse order of dependencies.  Every path returns 0.
//
// The stages that are not part of the program yet join at the marked places,
// in this order: the CUDA binding right after the window, then the geometry
// batch, the effect library, the font, the input devices and the scene.
#include <windows.h>

#include <cstdint>
#include <ostream>

#include "app/app_window.h"
#include "app/pump_messages.h"
#include "foundation/log_stream.h"

namespace {

// One start-up log line: end-of-line (which flushes), the label, and the
// milliseconds since the entry began, counted as an unsigned 32-bit difference.
void logStage(const char* label, uint32_t startTick) {
  logStream << std::endl << label << static_cast<uint32_t>(GetTickCount() - startTick);
}

const FLOAT kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The frame until the scene's frame takes over: the white back buffer, presented.
void frame() {
  appWindow.bindBackBuffer();
  appWindow.context->ClearRenderTargetView(appWindow.renderTargetView, kWhite);
  appWindow.present();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand) {
  const uint32_t startTick = GetTickCount();

  appWindow.instance = instance;
  const bool windowCreated = appWindow.create(1280, 720, false);
  // initCudaDevice() binds the CUDA runtime here, before the result above is examined.
  if (!windowCreated) return 0;
  logStage("Main window up and running: ", startTick);

  // GeometryBatch::init: on failure appWindow.destroy() and return 0; then log
  // "Buffers created: ".

  // EffectLibrary::load, then log "Shaders compiled: " whatever its result; on
  // failure GeometryBatch::release, appWindow.destroy() and return 0.

  // The font: D3DX11CreateShaderResourceViewFromFileW of "Media/font.dds" into the
  // TextOverlay's fontView; a missing file is not a failure.  Log "Text manager: ".

  // setInputHost(appWindow.instance, appWindow.window); KeyboardDevice::init, then
  // MouseDevice::init; their results are not examined.  Log "Input: ".

  // The Scene is constructed here and Scene::setUp runs.

  while (pumpMessages()) {
    // KeyboardDevice::poll, then MouseDevice::poll, then Scene::frame in place of frame().
    frame();
  }

  // Shutdown: Scene::tearDown, MouseDevice::release, KeyboardDevice::release,
  // TextOverlay::release, EffectLibrary::release and GeometryBatch::release go
  // here, in that order, before the window and the device.
  appWindow.destroy();
  return 0;
}
