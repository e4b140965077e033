// Graph drawing on the OpenGL renderer. A picture gets textures the first time it is drawn: its
// pixels, as the software renderer holds them, widened to 8-bit red, green, blue and alpha, the
// key colour becoming alpha 0, cut into pieces no larger than the device's maximum texture size.
// Draws are clipped to the draw area on the quads' corners and collected in one batch, which goes
// to the device when the texture or the key state changes, when it is full, and before anything
// else reads or writes the back buffer.
//
// Every pixel lands where the software renderer puts it and with its value: unscaled quads cover
// whole pixels and sample texel centres, and 5- and 6-bit channels widen and narrow back exactly.
#include "graphics/hw_draw.h"

#include <algorithm>
#include <cstring>

#include "graphics/draw_state.h"
#include "graphics/hw_renderer.h"
#include "graphics/kernels.h"
#include "graphics/screen.h"
#include "zqlib.h"

namespace zq {

struct PictureTextures {
    PictureTextures *previous, *next;  // every picture with textures, for a device loss
    GraphPicture *picture;
    uint32_t generation;  // the picture's generation the textures hold
    int pieceSize;        // pieces are pieceSize square, those at the right and bottom edges smaller
    int across, down;
    int *textures;        // across x down texture ids, row by row; 0 where none is made yet
};

namespace {

struct HwDrawState {
    PictureTextures *pictures = nullptr;
    QuadVertex batch[kMaxQuadsPerDraw * 4];
    int quads = 0;
    int texture = 0;
    bool keyed = false;
    uint8_t *staging = nullptr;  // one piece's pixels on their way to the device
    int stagingBytes = 0;
    BatchCounts counts = {};
};

HwDrawState &State() {
    static HwDrawState state;
    return state;
}

bool IsScreenTarget(int target) { return target == SCREEN_BACK || target == SCREEN_FRONT; }

uint32_t ReadPixel(const uint8_t *p, int bytes) {
    if (bytes == 1) return *p;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One pixel value of the picture's layout (R5G6B5 or X8R8G8B8) as R, G, B, A bytes.
void StoreTexel(uint8_t *out, uint32_t color, bool wide, bool transparent) {
    if (wide) {
        out[0] = static_cast<uint8_t>(color >> 16);
        out[1] = static_cast<uint8_t>(color >> 8);
        out[2] = static_cast<uint8_t>(color);
    } else {
        out[0] = Widen5(color >> 11 & 0x1F);
        out[1] = Widen6(color >> 5 & 0x3F);
        out[2] = Widen5(color & 0x1F);
    }
    out[3] = transparent ? 0 : 255;
}

// The picture's rectangle as R, G, B, A rows; the key (a pixel value, or a palette index for an
// indexed picture) becomes alpha 0, as the software renderer skips it.
void ConvertPieceToRgba(const MEMIMG &image, int left, int top, int width, int height, uint8_t *out) {
    const MemImgBase &base = *image.base;
    const int bytes = MemImgBytesPerPixel(base);
    const bool wide = base.colorType == MEMIMG_RGB32;
    const int entryBytes = wide ? 4 : 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = image.pixels + static_cast<size_t>(top + y) * base.pitch + static_cast<size_t>(left) * bytes;
        for (int x = 0; x < width; ++x, row += bytes, out += 4) {
            const uint32_t raw = ReadPixel(row, bytes);
            const uint32_t color = base.usePalette ? ReadPixel(base.palette + raw * entryBytes, entryBytes) : raw;
            StoreTexel(out, color, wide, raw == base.transColor);
        }
    }
}

void ReleaseTextures(PictureTextures &t) {
    GlDevice *device = RenderDevice();
    for (int i = 0; i < t.across * t.down; ++i) {
        if (t.textures[i] != 0 && device != nullptr) device->ReleaseTexture(t.textures[i]);
        t.textures[i] = 0;
    }
}

// The picture's textures, made or refreshed as needed; null when the device cannot hold them.
PictureTextures *TexturesOf(GraphPicture &picture) {
    HwDrawState &s = State();
    GlDevice *device = RenderDevice();
    PictureTextures *t = picture.textures;
    if (t == nullptr) {
        const int pieceSize = device->Info().maxTextureSize;
        const int across = (picture.width + pieceSize - 1) / pieceSize, down = (picture.height + pieceSize - 1) / pieceSize;
        t = static_cast<PictureTextures *>(TrackedAllocZero(sizeof(PictureTextures), "", 0));
        int *ids = t ? static_cast<int *>(TrackedAllocZero(across * down * static_cast<int>(sizeof(int)), "", 0)) : nullptr;
        if (ids == nullptr) {
            TrackedFree(t);
            return nullptr;
        }
        *t = {nullptr, s.pictures, &picture, picture.generation - 1, pieceSize, across, down, ids};
        if (s.pictures) s.pictures->previous = t;
        s.pictures = t;
        picture.textures = t;
    }
    if (t->generation == picture.generation && t->textures[0] != 0) return t;
    // Quads waiting in the batch may show the old pixels: they are drawn first.
    FlushBatch();
    for (int j = 0; j < t->down; ++j) {
        for (int i = 0; i < t->across; ++i) {
            const int left = i * t->pieceSize, top = j * t->pieceSize;
            const int width = std::min(t->pieceSize, picture.width - left);
            const int height = std::min(t->pieceSize, picture.height - top);
            int &id = t->textures[j * t->across + i];
            if (id == 0) id = device->CreateTexture(width, height);
            const int bytes = width * height * 4;
            if (bytes > s.stagingBytes) {
                TrackedFree(s.staging);
                s.staging = static_cast<uint8_t *>(TrackedAlloc(bytes, "", 0));
                s.stagingBytes = s.staging ? bytes : 0;
            }
            if (id == 0 || s.staging == nullptr) return nullptr;
            ConvertPieceToRgba(picture.image, left, top, width, height, s.staging);
            if (!device->UploadTexture(id, width, height, s.staging)) return nullptr;
        }
    }
    t->generation = picture.generation;
    return t;
}

void AppendQuad(int texture, bool keyed, float left, float top, float right, float bottom, float u0, float v0, float u1,
                float v1) {
    HwDrawState &s = State();
    if (s.quads > 0 && (texture != s.texture || keyed != s.keyed || s.quads == kMaxQuadsPerDraw)) FlushBatch();
    s.texture = texture;
    s.keyed = keyed;
    QuadVertex *v = &s.batch[s.quads * 4];
    v[0] = {left, top, u0, v0};
    v[1] = {right, top, u1, v0};
    v[2] = {left, bottom, u0, v1};
    v[3] = {right, bottom, u1, v1};
    ++s.quads;
}

}  // namespace

bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    if (RenderDevice() == nullptr || blendImage != nullptr || !IsScreenTarget(CurrentDrawTarget())) return false;
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    if (settings.blendMode != kBlendNone || settings.brightRed != 255 || settings.brightGreen != 255 ||
        settings.brightBlue != 255) {
        return false;
    }
    GraphPicture &picture = *graph.picture;
    const MemImgBase *base = MemImgIsValid(&picture.image) ? picture.image.base : nullptr;
    if (base == nullptr || base->hasAlpha || picture.settings.drawable ||
        (base->colorType != MEMIMG_RGB16 && base->colorType != MEMIMG_RGB32)) {
        return false;
    }
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr) return false;
    ScreenForDevice();

    // The visible part in target pixels, then in picture pixels.
    int width, height;
    ScreenSize(&width, &height);
    const MemImgRect area = settings.drawArea;
    const int left = std::max({x, area.left, 0}), top = std::max({y, area.top, 0});
    const int right = std::min({x + graph.width, area.right, width}), bottom = std::min({y + graph.height, area.bottom, height});
    if (left >= right || top >= bottom) return true;
    const int shiftX = graph.offsetX - x, shiftY = graph.offsetY - y;  // target to picture
    const bool keyed = trans != 0;
    for (int j = 0; j < t->down; ++j) {
        for (int i = 0; i < t->across; ++i) {
            const int pieceLeft = i * t->pieceSize, pieceTop = j * t->pieceSize;
            const int pieceWidth = std::min(t->pieceSize, picture.width - pieceLeft);
            const int pieceHeight = std::min(t->pieceSize, picture.height - pieceTop);
            // The piece in target pixels, cut to the visible part.
            const int l = std::max(left, pieceLeft - shiftX), r = std::min(right, pieceLeft + pieceWidth - shiftX);
            const int tp = std::max(top, pieceTop - shiftY), b = std::min(bottom, pieceTop + pieceHeight - shiftY);
            if (l >= r || tp >= b) continue;
            const float u0 = float(l + shiftX - pieceLeft) / pieceWidth, u1 = float(r + shiftX - pieceLeft) / pieceWidth;
            const float v0 = float(tp + shiftY - pieceTop) / pieceHeight, v1 = float(b + shiftY - pieceTop) / pieceHeight;
            AppendQuad(t->textures[j * t->across + i], keyed, float(l), float(tp), float(r), float(b), u0, v0, u1, v1);
        }
    }
    MarkScreenDrawnOnDevice();
    return true;
}

void FlushBatch() {
    HwDrawState &s = State();
    if (s.quads == 0) return;
    GlDevice *device = RenderDevice();
    if (device != nullptr && device->DrawQuads(s.texture, s.keyed, s.batch, s.quads)) {
        s.counts.quads += s.quads;
        ++s.counts.drawCalls;
    }
    s.quads = 0;
}

void DropBatch() { State().quads = 0; }

BatchCounts DeviceBatchCounts() { return State().counts; }

void ReleasePictureTextures(GraphPicture *picture) {
    HwDrawState &s = State();
    PictureTextures *t = picture->textures;
    if (t == nullptr) return;
    // Quads of this picture may still wait in the batch.
    FlushBatch();
    ReleaseTextures(*t);
    if (t->previous) t->previous->next = t->next;
    else s.pictures = t->next;
    if (t->next) t->next->previous = t->previous;
    TrackedFree(t->textures);
    TrackedFree(t);
    picture->textures = nullptr;
}

void ForgetAllPictureTextures() {
    HwDrawState &s = State();
    s.quads = 0;
    while (s.pictures != nullptr) {
        PictureTextures *t = s.pictures;
        s.pictures = t->next;
        t->picture->textures = nullptr;
        TrackedFree(t->textures);
        TrackedFree(t);
    }
    TrackedFree(s.staging);
    s.staging = nullptr;
    s.stagingBytes = 0;
}

}  // namespace zq
