// Graph drawing on the OpenGL renderer: each picture's pixels copied into textures (pieces no
// larger than the device allows), and draws turned into quads collected in one batch that goes to
// the device in one call per run of draws with the same texture and state.
#pragma once

#include "graphics/graph.h"
#include "graphics/memimg.h"

namespace zq {

// Draws the graph at (x, y) on the back buffer when the device can draw it exactly as the software
// renderer would: the screen is the target, no blending, white brightness, no blend image, and a
// picture of plain 16- or 32-bit pixels (keyed or not). false leaves the draw to software.
bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage);
// Sends the collected quads to the device.
void FlushBatch();
// What went to the device since graphics started: quads, and the calls that drew them.
struct BatchCounts {
    long quads, drawCalls;
};
BatchCounts DeviceBatchCounts();
// The picture is released: so are its textures.
void ReleasePictureTextures(GraphPicture *picture);
// The device is going away: every texture is forgotten (pictures keep their pixels, and get
// textures again when next drawn) and the batch is dropped.
void ForgetAllPictureTextures();

}  // namespace zq
