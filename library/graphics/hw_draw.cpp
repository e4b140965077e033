// Graph drawing on the OpenGL renderer. A picture gets textures the first time it is drawn: its
// pixels, as the software renderer holds them, widened to 8-bit red, green, blue and alpha, the
// key colour becoming alpha 0, cut into pieces no larger than the device's maximum texture size.
// Draws are clipped to the draw area on the quads' corners and collected in one batch, which goes
// to the device when the texture or the key state changes, when it is full, and before anything
// else reads or writes the back buffer.
//
// Every pixel lands where the software renderer puts it and with its value: unscaled quads cover
// whole pixels and sample texel centres, and 5- and 6-bit channels widen and narrow back exactly.
//
// A drawable picture that fits in one texture gets a render target texture: draws, clears, fills
// and copies into it happen on the device, and its texture then holds the newer pixels. They are
// read back into the picture's image before software reads or writes it, and before the device is
// released while it still works (a context lost by the driver keeps nothing to read).
#include "graphics/hw_draw.h"

#include <algorithm>
#include <cstring>

#include "graphics/draw_state.h"
#include "graphics/hw_renderer.h"
#include "graphics/kernels.h"
#include "core/log.h"
#include "graphics/pixel_format.h"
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
    bool target;          // one render target texture: the device can draw in the picture
    bool textureNewer;    // the device drew in it since the image was last read back
};

namespace {

struct HwDrawState {
    PictureTextures *pictures = nullptr;
    QuadVertex batch[kMaxQuadsPerDraw * 4];
    int quads = 0;
    int texture = 0;
    bool keyed = false;
    int target = 0;  // the target texture the quads go to, 0 for the back buffer
    uint8_t *staging = nullptr;  // one piece's pixels on their way to the device
    int stagingBytes = 0;
    BatchCounts counts = {};
};

HwDrawState &State() {
    static HwDrawState state;
    return state;
}

bool IsScreenTarget(int target) { return target == SCREEN_BACK || target == SCREEN_FRONT; }

// Plain 16- or 32-bit pixels without alpha: what the device draws exactly.
bool IsPlainPicture(const GraphPicture &picture) {
    const MemImgBase *base = MemImgIsValid(&picture.image) ? picture.image.base : nullptr;
    return base != nullptr && !base->hasAlpha && (base->colorType == MEMIMG_RGB16 || base->colorType == MEMIMG_RGB32);
}

// A drawable picture of plain pixels that fits in one texture gets a render target.
bool IsTargetPicture(const GraphPicture &picture, int maxTextureSize) {
    return picture.settings.drawable && IsPlainPicture(picture) && !picture.image.base->usePalette &&
           picture.width <= maxTextureSize && picture.height <= maxTextureSize;
}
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
        *t = {nullptr, s.pictures, &picture, picture.generation - 1, pieceSize, across, down, ids,
              IsTargetPicture(picture, pieceSize), false};
        if (s.pictures) s.pictures->previous = t;
        s.pictures = t;
        picture.textures = t;
    }
    if (t->textureNewer || (t->generation == picture.generation && t->textures[0] != 0)) return t;
    // Quads waiting in the batch may show the old pixels: they are drawn first.
    FlushBatch();
    for (int j = 0; j < t->down; ++j) {
        for (int i = 0; i < t->across; ++i) {
            const int left = i * t->pieceSize, top = j * t->pieceSize;
            const int width = std::min(t->pieceSize, picture.width - left);
            const int height = std::min(t->pieceSize, picture.height - top);
            int &id = t->textures[j * t->across + i];
            if (id == 0 && t->target) {
                const bool sixteen = picture.image.base->colorType == MEMIMG_RGB16;
                id = device->CreateTargetTexture(width, height, sixteen ? 16 : 32);
                if (id != 0) device->SetTargetKey(id, picture.image.base->transColor);
            } else if (id == 0) {
                id = device->CreateTexture(width, height);
            }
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

void AppendQuad(int texture, bool keyed, int target, float left, float top, float right, float bottom, float u0,
                float v0, float u1, float v1) {
    HwDrawState &s = State();
    if (s.quads > 0 && (texture != s.texture || keyed != s.keyed || target != s.target || s.quads == kMaxQuadsPerDraw)) {
        FlushBatch();
    }
    s.texture = texture;
    s.keyed = keyed;
    s.target = target;
    QuadVertex *v = &s.batch[s.quads * 4];
    v[0] = {left, top, u0, v0};
    v[1] = {right, top, u1, v0};
    v[2] = {left, bottom, u0, v1};
    v[3] = {right, bottom, u1, v1};
    ++s.quads;
}

// Where the device draws for the current draw target: the back buffer (texture 0) or a drawable
// picture's target texture, with the target graph's place in its picture and its size.
struct DeviceTarget {
    int texture;
    int offsetX, offsetY, width, height;
    GraphPicture *picture;  // null for the screen
};

bool ResolveDeviceTarget(int target, DeviceTarget *out) {
    if (IsScreenTarget(target)) {
        *out = {0, 0, 0, 0, 0, nullptr};
        ScreenSize(&out->width, &out->height);
        return true;
    }
    GraphRecord *graph = GraphFromHandle(target);
    if (graph == nullptr || graph->picture == nullptr ||
        !IsTargetPicture(*graph->picture, RenderDevice()->Info().maxTextureSize)) {
        return false;
    }
    PictureTextures *t = TexturesOf(*graph->picture);
    if (t == nullptr || !t->target) return false;
    *out = {t->textures[0], graph->offsetX, graph->offsetY, graph->width, graph->height, graph->picture};
    return true;
}

// Before the device draws in the target: the screen image goes up when it is newer (a target
// texture is brought up to date by TexturesOf).
void TargetForDevice(const DeviceTarget &target) {
    if (target.picture == nullptr) ScreenForDevice();
}

// The device drew in the target.
void MarkTargetDrawn(const DeviceTarget &target) {
    if (target.picture == nullptr) MarkScreenDrawnOnDevice();
    else target.picture->textures->textureNewer = true;
}

// Fills the graph's rectangle of its target texture with the colour packed as the graph's image
// packs it (a 16-bit picture keeps only 5-6-5 of it, as the software fill does).
bool FillGraphRect(GraphRecord &graph, int red, int green, int blue) {
    GraphPicture &picture = *graph.picture;
    GlDevice *device = RenderDevice();
    if (device == nullptr || !IsTargetPicture(picture, device->Info().maxTextureSize)) return false;
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr || !t->target) return false;
    if (picture.image.base->colorType == MEMIMG_RGB16) {
        const uint32_t packed = PackColor(picture.image.base->format, red, green, blue, 0);
        red = Widen5(packed >> 11 & 0x1F);
        green = Widen6(packed >> 5 & 0x3F);
        blue = Widen5(packed & 0x1F);
    }
    FlushBatch();
    if (!device->SelectTarget(t->textures[0]) ||
        !device->FillTarget(graph.offsetX, graph.offsetY, graph.width, graph.height, red, green, blue)) {
        return false;
    }
    t->textureNewer = true;
    return true;
}

// The texture's pixels as the picture's image holds them: 5-6-5 values rounded back from the 8-bit
// read, or X8R8G8B8 with the spare byte 0. A pixel of the key colour becomes the key value itself
// (spare byte included), so software drawing skips what the device skipped.
void StoreReadPixels(const uint8_t *rgba, MEMIMG &image) {
    const MemImgBase &base = *image.base;
    const uint32_t key = base.transColor;
    const bool sixteen = base.colorType == MEMIMG_RGB16;
    for (int y = 0; y < image.height; ++y) {
        uint8_t *row = image.pixels + static_cast<size_t>(y) * base.pitch;
        for (int x = 0; x < image.width; ++x, rgba += 4) {
            if (sixteen) {
                const uint16_t v = static_cast<uint16_t>((rgba[0] * 31 + 127) / 255 << 11 |
                                                         (rgba[1] * 63 + 127) / 255 << 5 | (rgba[2] * 31 + 127) / 255);
                std::memcpy(row + x * 2, &v, 2);
            } else {
                uint32_t v = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
                if (((v ^ key) & 0xFFFFFF) == 0) v = key;
                std::memcpy(row + x * 4, &v, 4);
            }
        }
    }
}

}  // namespace

void PictureForSoftware(GraphPicture &picture) {
    HwDrawState &s = State();
    PictureTextures *t = picture.textures;
    GlDevice *device = RenderDevice();
    if (t == nullptr || !t->textureNewer || device == nullptr) return;
    FlushBatch();
    t->textureNewer = false;
    const int bytes = picture.width * picture.height * 4;
    if (bytes > s.stagingBytes) {
        TrackedFree(s.staging);
        s.staging = static_cast<uint8_t *>(TrackedAlloc(bytes, "", 0));
        s.stagingBytes = s.staging ? bytes : 0;
    }
    if (s.staging == nullptr || !device->ReadTargetTexture(t->textures[0], s.staging)) {
        LogLine("描画可能グラフィックの読み出しに失敗しました: %s", s.staging ? device->LastError() : "no memory");
        return;
    }
    StoreReadPixels(s.staging, picture.image);
    // The image changed under its skip table and premultiplied copy; the texture holds the same.
    ++picture.generation;
    picture.image.base->skipValid = 0;
    picture.image.base->premulValid = 0;
    t->generation = picture.generation;
}

bool ClearTargetGraphOnDevice(GraphRecord &graph, int red, int green, int blue) {
    return FillGraphRect(graph, red, green, blue);
}

bool FillGraphOnDevice(GraphRecord &graph, int red, int green, int blue) {
    // The fill takes the blend mode and brightness in software; plain fills only here.
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    if (settings.blendMode != kBlendNone || settings.brightRed != 255 || settings.brightGreen != 255 ||
        settings.brightBlue != 255) {
        return false;
    }
    return FillGraphRect(graph, red, green, blue);
}

bool CopyTargetToGraphOnDevice(GraphRecord &graph, const MemImgRect &rect) {
    GlDevice *device = RenderDevice();
    GraphPicture &picture = *graph.picture;
    if (device == nullptr || !IsTargetPicture(picture, device->Info().maxTextureSize)) return false;
    DeviceTarget from;
    if (!ResolveDeviceTarget(CurrentDrawTarget(), &from) || from.picture == &picture) return false;
    // The copy keeps the pixels' values only between pictures of one depth.
    const MEMIMG *fromImage = from.picture != nullptr ? &from.picture->image : ScreenImage();
    if (fromImage == nullptr || fromImage->base->colorType != picture.image.base->colorType) return false;
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr || !t->target) return false;
    TargetForDevice(from);
    FlushBatch();
    if (!device->SelectTarget(from.texture) ||
        !device->CopyTargetToTexture(rect.left + from.offsetX, rect.top + from.offsetY, rect.right - rect.left,
                                     rect.bottom - rect.top, t->textures[0], graph.offsetX, graph.offsetY)) {
        return false;
    }
    t->textureNewer = true;
    return true;
}

void ReadBackAllPictures() {
    for (PictureTextures *t = State().pictures; t != nullptr; t = t->next) PictureForSoftware(*t->picture);
}

bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    if (RenderDevice() == nullptr || blendImage != nullptr) return false;
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    if (settings.blendMode != kBlendNone || settings.brightRed != 255 || settings.brightGreen != 255 ||
        settings.brightBlue != 255) {
        return false;
    }
    GraphPicture &picture = *graph.picture;
    if (!IsPlainPicture(picture)) return false;
    DeviceTarget target;
    // A picture drawn into itself is left to software, which reads it as it writes.
    if (!ResolveDeviceTarget(CurrentDrawTarget(), &target) || target.picture == &picture) return false;
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr) return false;
    TargetForDevice(target);

    // The visible part in target pixels, then in picture pixels.
    const int width = target.width, height = target.height;
    const int toX = target.offsetX, toY = target.offsetY;  // target graph to its picture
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
            AppendQuad(t->textures[j * t->across + i], keyed, target.texture, float(l + toX), float(tp + toY),
                       float(r + toX), float(b + toY), u0, v0, u1, v1);
        }
    }
    MarkTargetDrawn(target);
    return true;
}

void FlushBatch() {
    HwDrawState &s = State();
    if (s.quads == 0) return;
    GlDevice *device = RenderDevice();
    if (device != nullptr && device->SelectTarget(s.target) && device->DrawQuads(s.texture, s.keyed, s.batch, s.quads)) {
        s.counts.quads += s.quads;
        ++s.counts.drawCalls;
    }
    s.quads = 0;
}

void DropBatch() {
    // Only quads bound for the back buffer are covered; those for a drawable graph are drawn.
    if (State().target != 0) FlushBatch();
    State().quads = 0;
}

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
        // Only a lost device leaves drawn pixels unread: the picture keeps its last read-back.
        if (t->textureNewer) LogText("描画可能グラフィックの OpenGL 上の描画内容は失われました\n");
        t->picture->textures = nullptr;
        TrackedFree(t->textures);
        TrackedFree(t);
    }
    TrackedFree(s.staging);
    s.staging = nullptr;
    s.stagingBytes = 0;
}

}  // namespace zq
