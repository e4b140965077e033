// The hardware renderer on OpenGL: the device on the main window with its back buffer and format
// table, the swap interval, and the presentation of the back buffer.
#pragma once

#include <cstdint>

#include "graphics/texture_formats.h"

namespace zq {

struct PresentRequest;

// Makes the device for a screen of the given mode. Unless forced, a driver that rasterises on the
// processor is refused, since the software renderer draws faster there. true when the hardware
// renderer is ready; false with the cause logged and nothing left made.
bool CreateRenderDevice(int width, int height, int bits, bool vsyncWait, bool forced);
void ReleaseRenderDevice();
bool HasRenderDevice();

// 1 waits for the vertical blank at each presentation, 0 presents at once.
void SetPresentInterval(bool vsyncWait);
// Puts a picture of the screen's size and layout into the back buffer.
int UploadScreenPicture(const PresentRequest &picture);
// Shows the back buffer's rectangle over the whole window. 0 or -1.
int PresentBackBuffer(int srcX, int srcY, int srcWidth, int srcHeight);
// The back buffer's pixels as 0xRRGGBB, top-down. 0 or -1.
int ReadBackBufferPixels(uint32_t *out);
// The formats chosen when the device was made (null without a device).
const TextureFormatTable *CurrentTextureFormats();

}  // namespace zq
