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

// The device while the hardware renderer runs, else null.
GlDevice *RenderDevice();
// Counts the devices made: what a device held (its textures) belongs to the one of its generation.
int RenderDeviceGeneration();

// 1 waits for the vertical blank at each presentation, 0 presents at once.
void SetPresentInterval(bool vsyncWait);
// Shows the screen's rectangle (the request's src fields) over the request's destination rectangle
// of the window (dstWidth 0: the whole window). 0 or -1.
// A device found lost before or after is made again.
int PresentScreen(const PresentRequest &placement);
// For tests: the device behaves as one whose context the driver lost.
void SimulateDeviceLoss();
// The formats chosen when the device was made (null without a device).
const TextureFormatTable *CurrentTextureFormats();

// The screen's pixels live in two places: the screen image, which software drawing reads and
// writes, and the back buffer, which the device draws in. Whichever was written last is copied to
// the other before the other is used.
// Before software drawing on the screen image: the back buffer's pixels are read back when they
// are newer; afterwards the screen image counts as newer.
void ScreenForSoftware();
// How often ScreenForSoftware read the back buffer since the program started.
long ScreenReadBacks();
// Before the device draws on the back buffer: the screen image is uploaded when it is newer.
void ScreenForDevice();
// The device drew on the back buffer.
void MarkScreenDrawnOnDevice();
// Fills the back buffer with the colour on the device; false without a device.
bool ClearScreenOnDevice(int red, int green, int blue);

}  // namespace zq
