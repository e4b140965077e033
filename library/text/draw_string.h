// String drawing inside the library: the measuring and drawing core over a font's memory cache, and
// the on-screen log's drawer that the font system starts and ends.
#pragma once

#include <cstdint>

#include "graphics/memimg.h"

namespace zq {

struct FontRecord;

// draw 0 only measures. Draws into target (null: the current draw target) within clip (null: the
// current draw area). length -1 takes the whole string. Returns the total advance, or -1; size
// (may be null) receives the width and the font's cell height.
int DrawStringCore(int draw, int x, int y, const char *text, uint32_t color, MEMIMG *target, const MemImgRect *clip,
                   int handle, uint32_t edgeColor, int length, int size[2]);

// A colour of the screen's layout scaled channel by channel by the draw brightness.
uint32_t BrightenedColor(uint32_t color);

// The string drawn on the OpenGL renderer from the font's cells in a texture, as the software
// renderer would draw it; false leaves it to software (no device, a target the device does not
// draw in, strings over 256 bytes, blended strings whose glyphs overlap).
bool DrawStringOnDevice(int x, int y, const char *text, uint32_t color, int handle, uint32_t edgeColor);
// The font's texture released, with the font.
void ReleaseDeviceGlyphs(FontRecord *font);

// The on-screen log drawer: registered with the screen at font-system start; its font is made on
// first use and released at the end.
void StartOnScreenLogDrawing();
void EndOnScreenLogDrawing();

}  // namespace zq
