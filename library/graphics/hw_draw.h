// Graph drawing on the OpenGL renderer: each picture's pixels copied into textures (pieces no
// larger than the device allows), and draws turned into quads collected in one batch that goes to
// the device in one call per run of draws with the same texture and state.
#pragma once

#include <cstdint>

#include "graphics/graph.h"
#include "graphics/memimg.h"

namespace zq {

// 5- or 6-bit channels widened to 8 by repeating their top bits; the device narrows them back
// exactly, so 16-bit pixels keep their values on the way through 8-bit textures and colours.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// The graph drawn in the draw target when the device can draw it as the software renderer would
// (true; also for the blend modes the software renderer draws nothing in): at (x, y); stretched
// into rect {x1, y1, x2, y2} (reversed corners mirror), point-sampled on the scaler's pixels; and
// through four corners (top-left, top-right, bottom-right, bottom-left). The device draws on the
// screen and on drawable graphs with a render target texture, pictures of 16- or 32-bit colour
// with a key or an alpha channel, every blend mode with its parameter, brightness and blend image.
// false leaves the draw to software.
bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage);
// DrawGraphAt of a graph drawn the same way before (its kept draw: the graph lies in one piece
// and was drawn on the screen with this trans flag under the same draw settings and target): drawn
// with no further checks, true. false leaves the draw to the full path.
bool DrawKeptGraph(int handle, int x, int y, int trans);
// DrawGraphQuad of a graph drawn so before, as DrawKeptGraph; the corners are the caller's, checked.
bool DrawKeptGraphQuad(int handle, const float corners[8], int trans);
// The graph's handle is being released: its kept draws go.
void ForgetKeptDraw(int handle);
bool DrawGraphStretchedOnDevice(GraphRecord &graph, const int rect[4], int trans, const MEMIMG *blendImage);
bool DrawGraphQuadOnDevice(GraphRecord &graph, const float corners[8], int trans, const MEMIMG *blendImage);
// Before software reads or writes the picture's image: pixels the device drew in its texture are
// read back first.
void PictureForSoftware(GraphPicture &picture);
// The same for every picture, while the device still works (before it is released).
void ReadBackAllPictures();
// ClearDrawTarget with a drawable graph as the target, done in its texture; false leaves it to
// software.
bool ClearTargetGraphOnDevice(GraphRecord &graph, int red, int green, int blue);
// FillGraphColor of a drawable graph in its texture (no blending, white brightness); false leaves
// it to software.
bool FillGraphOnDevice(GraphRecord &graph, int red, int green, int blue);
// GetDrawScreenGraph into a drawable graph of the draw target's depth, copied on the device; false
// leaves it to software.
bool CopyTargetToGraphOnDevice(GraphRecord &graph, const MemImgRect &rect);
// A glyph of a string: its box in the draw target and where its cell lies in the font's atlas.
struct GlyphQuad {
    int left, top, width, height;
    int cellX, cellY;
};
// A string's glyphs drawn from the atlas texture (atlasWidth x atlasHeight, cells as the device's
// QuadState.glyphs reads them) in the draw target, cut to the draw area and to bounds, as the
// software renderer draws them: text and edge colours (pixels of the screen's layout) with the
// cells' coverage, under the current blend mode and parameter, at white brightness, without a
// blend image. false leaves the string to software (a target the device does not draw in, or one
// of another layout than the screen's).
bool DrawGlyphsOnDevice(int fontType, uint32_t text, uint32_t edge, int atlasWidth, int atlasHeight, int atlas,
                        const GlyphQuad *quads, int count, const MemImgRect &bounds);
// Sends the collected quads to the device.
void FlushBatch();
// Forgets the collected quads bound for the back buffer (what they would draw is about to be
// covered); quads for a drawable graph are drawn.
void DropBatch();
// What went to the device since graphics started: quads, and the calls that drew them.
struct BatchCounts {
    long quads, drawCalls;
};
BatchCounts DeviceBatchCounts();
// The picture is released: so are its textures.
void ReleasePictureTextures(GraphPicture *picture);
// The device is going away: every texture is forgotten (pictures keep their pixels, and get
// textures again when next drawn) and the batch is dropped. What the device drew and was not read
// back (ReadBackAllPictures) is lost, with a log line.
void ForgetAllPictureTextures();

}  // namespace zq
