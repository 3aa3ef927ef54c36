/*
 * Produces one frame: advances the filter on the CUDA path while Space is held and on the
 * pixel-shader path otherwise, then draws the picture, a marker and the text before presenting.
 * The pixel-shader path keeps its image in pingTexture from frame to frame, so it starts over only
 * when seeded. Both paths rely on Scene::setUp having run, and the drawing relies on the effect
 * that frame selects first.
 */
#include <d3d11.h>
#include <dinput.h>

#include "app/app_window.h"
#include "compute/filter_steps.h"
#include "compute/kernel_launch.h"
#include "compute/texture_binding.h"
#include "input/keyboard_device.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"
#include "scene/scene.h"

int32_t frameCounter = 0;

namespace {

// Has to equal kWorkSize in scene/scene.cpp, which sizes the arrays and textures used here.
constexpr int32_t kWorkSize = 512;
constexpr int32_t kDoubleSteps = 100;  // 200 filter steps a frame on either path

// DirectInput sets the high bit of a key's state byte for as long as the key is down.
bool keyHeld(unsigned code) { return (keyboardDevice.keyState[code] & 0x80) != 0; }

void bindRenderTarget(RenderTexture& target) {
  appWindow.context->OMSetRenderTargets(1, &target.renderTargetView, nullptr);
}

void drawFullScreen() {
  geometryBatch.drawStored(static_cast<int32_t>(geometryBatch.fullScreenTriangle),
                           D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
}

}  // namespace

void Scene::runCudaPath(bool seed) {
  if (seed) {
    stripeBuffer4.bindTexture(0);
    launchKernelCopy(copyBuffer.devicePointer, kWorkSize, kWorkSize, copyBuffer.pitch);
  }
  // kernel_copy reads texture slot 0, which still holds the stripes after a seed, so the array
  // must be bound before this launch.
  bindTextureToArray(0, arrayC.array, arrayC.descriptor);
  launchKernelCopy(workShared.devicePointer, kWorkSize, kWorkSize, workShared.pitch);
  workShared.copyToTexture();
  runFilterStepPairs(arrayA, arrayB, kDoubleSteps, kWorkSize, kWorkSize);
}

void Scene::runPixelShaderPath(bool seed) {
  // One call serves every pass below, since both textures have the same size.
  pingTexture.setViewport();
  if (seed) {
    bindRenderTarget(pingTexture);
    gridTexture.bindToVariable("t0");
    effectLibrary.applyTechnique("Texture");
    drawFullScreen();
  }
  // Each round is two steps, ping to pong and back. After 100 rounds pingTexture holds step 200,
  // the next frame's input, and pongTexture holds step 199.
  for (int32_t i = 0; i < kDoubleSteps; ++i) {
    pingTexture.bindToVariable("t0");
    // The target moves before the technique is applied, because Direct3D binds null in place of a
    // view whose texture is still the render target.
    bindRenderTarget(pongTexture);
    effectLibrary.applyTechnique("TextureD");
    drawFullScreen();
    pongTexture.bindToVariable("t0");
    bindRenderTarget(pingTexture);
    effectLibrary.applyTechnique("TextureD");
    drawFullScreen();
  }
}

void Scene::frame() {
  ID3D11DeviceContext* context = appWindow.context;

  appWindow.bindBackBuffer();
  context->RSSetState(effectLibrary.cullNone);
  // With depth testing off, later draws cover earlier ones, so the order below decides what lies
  // on top.
  context->OMSetDepthStencilState(effectLibrary.depthDisabled, 0);
  const float white[4] = {1, 1, 1, 1};
  context->ClearRenderTargetView(appWindow.renderTargetView, white);
  effectLibrary.selectEffect(ByteString("Effect"));

  // Holding Return seeds again in each frame, not just once per press.
  const bool seed = keyHeld(DIK_RETURN) || frameCounter == 0;
  if (keyHeld(DIK_SPACE))
    runCudaPath(seed);
  else
    runPixelShaderPath(seed);

  // The display copy runs on both paths, so their frames do the same extra work.
  bindTextureToArray(0, arrayA.array, arrayA.descriptor);
  launchKernelCopy(displayShared.devicePointer, displayShared.width, displayShared.height, displayShared.pitch);
  displayShared.copyToTexture();

  // The pixel-shader path leaves pingTexture and its 512 x 512 viewport set, so both are put back
  // to the window's.
  appWindow.bindBackBuffer();
  appWindow.setViewport();
  (keyHeld(DIK_SPACE) ? displayShared.renderTexture : pongTexture).bindToVariable("t0");
  effectLibrary.applyTechnique("TextureL");
  drawFullScreen();

  // The view spans 25.6 by 14.4 units; on a 1280 x 720 back buffer one unit is 50 pixels.
  OrthoRect world{Vec2(-12.8f, -7.2f), Vec2(12.8f, 7.2f)};
  effectLibrary.setOrthoMatrices(world);
  effectLibrary.applyTechnique("Color");
  geometryBatch.currentTexCoord0 = Vec4(1, 0, 0, 0);
  geometryBatch.addPoint(Vec2(0, 1));
  geometryBatch.addPoint(Vec2(0, 0));
  geometryBatch.addPoint(Vec2(1, 0));
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);

  textOverlay.draw();
  appWindow.present();
  ++frameCounter;
}
