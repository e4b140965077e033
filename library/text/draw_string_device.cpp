// Strings on the OpenGL renderer: a font's glyph cells mirrored in an atlas texture, and a string
// drawn as one quad per glyph, batched with the graph draws, instead of reading the screen back
// for the software renderer.
//
// The font's memory cache stays the one the glyphs are rendered into; a cell goes up to the atlas
// when a string first shows the glyph it holds. A cell holding the same character again holds the
// same pixels, so the atlas notes the character each slot received last.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/draw_state.h"
#include "graphics/hw_draw.h"
#include "graphics/hw_renderer.h"
#include "graphics/screen.h"
#include "text/draw_string.h"
#include "text/font.h"
#include "zqlib.h"

namespace zq {

struct DeviceGlyphs {
    int generation;  // the device the texture belongs to
    int texture;
    int columns, width, height;
    int32_t uploaded[kGlyphSlotLimit];  // per slot: the character key + 1 in the atlas, 0 none
};

namespace {

constexpr int kDeviceStringBytes = 256;  // longer strings are left to software

struct DeviceStringState {
    CharRecord records[kDeviceStringBytes];
    GlyphQuad quads[kDeviceStringBytes];
    int slots[kDeviceStringBytes];
};

DeviceStringState &State() {
    static DeviceStringState state;
    return state;
}

// The font's atlas on the current device, made when missing; null when the device cannot hold it.
DeviceGlyphs *AtlasOf(FontRecord &font) {
    GlDevice *device = RenderDevice();
    DeviceGlyphs *atlas = font.deviceGlyphs;
    if (atlas != nullptr && atlas->generation == RenderDeviceGeneration() && atlas->texture != 0) return atlas;
    if (atlas == nullptr) {
        atlas = static_cast<DeviceGlyphs *>(TrackedAllocZero(sizeof(DeviceGlyphs), "", 0));
        if (atlas == nullptr) return nullptr;
        font.deviceGlyphs = atlas;
    }
    // Cells in a near-square grid.
    int columns = 1;
    while (columns * columns < font.slotCount) ++columns;
    const int rows = (font.slotCount + columns - 1) / columns;
    const int width = columns * font.cellWidth, height = rows * font.cellWidth;
    std::memset(atlas->uploaded, 0, sizeof atlas->uploaded);
    atlas->texture = 0;
    atlas->generation = RenderDeviceGeneration();
    if (width > device->Info().maxTextureSize || height > device->Info().maxTextureSize) return nullptr;
    atlas->texture = device->CreateTexture(width, height);
    atlas->columns = columns, atlas->width = width, atlas->height = height;
    return atlas->texture != 0 ? atlas : nullptr;
}

// The cell of the slot as texels: red the body value, green the edge value (see QuadState.glyphs).
void CellTexels(const FontRecord &font, int slot, uint8_t *out) {
    const int cw = font.cellWidth;
    const uint8_t *cell = font.cachePixels + static_cast<ptrdiff_t>((slot % font.cellsPerColumn) * cw) * font.cachePitch;
    for (int y = 0; y < cw; ++y) {
        const uint8_t *row = cell + y * font.cachePitch;
        for (int x = 0; x < cw; ++x, out += 4) {
            int body = 0, edge = 0;
            if (font.type == FONT_TYPE_NORMAL) {
                body = row[x >> 3] >> (7 - (x & 7)) & 1;
            } else if (font.type == FONT_TYPE_EDGE) {
                body = row[x] == 1, edge = row[x] == 2;
            } else if (font.type == FONT_TYPE_ANTIALIAS) {
                body = row[x];
            } else {
                body = row[x] & 0x0F, edge = row[x] >> 4;
            }
            out[0] = static_cast<uint8_t>(body), out[1] = static_cast<uint8_t>(edge), out[2] = 0, out[3] = 255;
        }
    }
}

// Sends the cell of the slot up unless the atlas holds its character already.
bool UploadCell(FontRecord &font, DeviceGlyphs &atlas, int slot) {
    const int key = font.entries[slot].key;
    if (atlas.uploaded[slot] == key + 1) return true;
    auto *texels = static_cast<uint8_t *>(TrackedAlloc(font.cellWidth * font.cellWidth * 4, "", 0));
    if (texels == nullptr) return false;
    // Quads waiting in the batch may show the slot's earlier glyph.
    FlushBatch();
    CellTexels(font, slot, texels);
    const int x = slot % atlas.columns * font.cellWidth, y = slot / atlas.columns * font.cellWidth;
    const bool uploaded = RenderDevice()->UploadTextureRect(atlas.texture, x, y, font.cellWidth, font.cellWidth, texels);
    TrackedFree(texels);
    if (!uploaded) return false;
    atlas.uploaded[slot] = key + 1;
    return true;
}

}  // namespace

bool DrawStringOnDevice(int x, int y, const char *text, uint32_t color, int handle, uint32_t edgeColor) {
    FontRecord *font = ValidFont(handle);
    if (RenderDevice() == nullptr || font == nullptr || text == nullptr) return false;
    const int length = static_cast<int>(std::strlen(text));
    if (length > kDeviceStringBytes) return false;
    DeviceStringState &s = State();
    int count = 0;
    if (PrepareStringGlyphs(length, 0, text, handle, s.records, &count) != 0) return false;

    // The glyphs' boxes as the software core places them. The software renderer draws a string
    // glyph by glyph only when no blending is involved (plain types, opaque modes); otherwise the
    // whole string goes through a work image, where a later glyph replaces what an earlier one
    // put: the device blends each glyph on its own, which is the same only for glyphs that share
    // no pixel. A glyph evicted by the string's own glyphs is left to software as well.
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    const bool antialias = (font->type & FONT_TYPE_ANTIALIAS) != 0;
    const bool opaque = settings.blendMode == BLEND_NONE || (settings.blendMode == BLEND_ALPHA && settings.blendParam == 255);
    const bool direct = !antialias && opaque;
    // Multiplying by an alpha picture darkens where its alpha is 0 as well: the whole rectangle of
    // the work image, which the glyphs' quads do not cover.
    if (antialias && settings.blendMode == BLEND_MULTIPLY) return false;
    double advance = 0;
    int quads = 0, inkRight = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        const CharRecord &c = s.records[i];
        const GlyphEntry *entry = CachedEntry(*font, CharKey(c));
        if (entry == nullptr) return false;
        if (!IsSpace(c) && (entry->width != 0 || entry->height != 0)) {
            const int left = x + static_cast<int>(advance) + entry->xOffset, top = y + entry->yOffset;
            if (!direct && left < inkRight) return false;
            inkRight = std::max(inkRight, left + entry->width);
            s.slots[quads] = entry->slot;
            s.quads[quads++] = {left, top, entry->width, entry->height, 0, 0};
        }
        advance += entry->advance + font->charSpacing;
    }
    // Through the work image the string is cut to its advance and cell height, and to the work
    // image's size.
    MemImgRect bounds = {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    if (!direct) {
        const MEMIMG *work = WorkImage(antialias);
        if (work == nullptr) return false;
        bounds = {x, y, x + std::min(static_cast<int>(advance), work->width), y + std::min(font->cellHeight, work->height)};
    }

    DeviceGlyphs *atlas = AtlasOf(*font);
    if (atlas == nullptr) return false;
    for (int i = 0; i < quads; ++i) {
        if (!UploadCell(*font, *atlas, s.slots[i])) return false;
        s.quads[i].cellX = s.slots[i] % atlas->columns * font->cellWidth;
        s.quads[i].cellY = s.slots[i] / atlas->columns * font->cellWidth;
    }
    return DrawGlyphsOnDevice(font->type, BrightenedColor(color), BrightenedColor(edgeColor), atlas->width,
                              atlas->height, atlas->texture, s.quads, quads, bounds);
}

void ReleaseDeviceGlyphs(FontRecord *font) {
    DeviceGlyphs *atlas = font->deviceGlyphs;
    if (atlas == nullptr) return;
    GlDevice *device = RenderDevice();
    if (device != nullptr && atlas->generation == RenderDeviceGeneration() && atlas->texture != 0) {
        // Quads of this atlas may still wait in the batch.
        FlushBatch();
        device->ReleaseTexture(atlas->texture);
    }
    TrackedFree(atlas);
    font->deviceGlyphs = nullptr;
}

}  // namespace zq
