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
    QuadState state;  // the batch's
    uint64_t batchKey = 0;  // the repeated draw's key when its state started the batch, else 0
    uint8_t *staging = nullptr;  // one piece's pixels on their way to the device
    int stagingBytes = 0;
    BatchCounts counts = {};
};

// The last unscaled draw of a graph in one piece, kept so that the same draw again (a run of
// sprites) skips the draw-state checks, the texture lookup and the state comparison: valid while
// the graph, its pixels, the trans flag, the draw settings, the target and the device are the same.
struct RepeatedDraw {
    uint64_t key = 0;  // 0: nothing kept; a new value for each kept draw
    const GraphRecord *graph = nullptr;
    int handle = 0;
    const GraphPicture *picture = nullptr;
    uint32_t generation = 0;
    int trans = 0;
    SoftDrawSettings settings = {};
    int target = 0;
    const GlDevice *device = nullptr;
    QuadState state;
    MemImgRect area = {};        // the visible area
    int shiftX = 0, shiftY = 0;  // target to piece pixels
    float uScale = 0, vScale = 0;
};

HwDrawState &State() {
    static HwDrawState state;
    return state;
}

RepeatedDraw &Repeated() {
    static RepeatedDraw repeated;
    return repeated;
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

// The picture's rectangle as R, G, B, A rows. The key (a pixel value, or a palette index for an
// indexed picture) becomes alpha 0, as the software renderer skips it; a picture with an alpha
// channel keeps its alpha; a blend picture's weights go to all three colours.
void ConvertPieceToRgba(const MEMIMG &image, int left, int top, int width, int height, uint8_t *out) {
    const MemImgBase &base = *image.base;
    const int bytes = MemImgBytesPerPixel(base);
    const bool wide = base.colorType == MEMIMG_RGB32;
    const bool gray = base.colorType == MEMIMG_GRAY8;
    const int entryBytes = wide ? 4 : 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = image.pixels + static_cast<size_t>(top + y) * base.pitch + static_cast<size_t>(left) * bytes;
        for (int x = 0; x < width; ++x, row += bytes, out += 4) {
            const uint32_t raw = ReadPixel(row, bytes);
            if (gray) {
                out[0] = out[1] = out[2] = static_cast<uint8_t>(raw);
                out[3] = 255;
            } else if (base.hasAlpha) {
                // 32 bits: alpha in the top byte; 16 bits: the 5-6-5 colour in the low word, alpha above.
                StoreTexel(out, wide ? raw : raw & 0xFFFF, wide, false);
                out[3] = static_cast<uint8_t>(wide ? raw >> 24 : raw >> 16);
            } else {
                const uint32_t color = base.usePalette ? ReadPixel(base.palette + raw * entryBytes, entryBytes) : raw;
                StoreTexel(out, color, wide, raw == base.transColor);
            }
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

// Starts a new run when the state differs from the batch's or the batch is full.
QuadVertex *NextQuad(const QuadState &state, uint64_t key = 0) {
    HwDrawState &s = State();
    if (s.quads > 0 && (s.quads == kMaxQuadsPerDraw || key == 0 || key != s.batchKey)) {
        if (s.quads == kMaxQuadsPerDraw || !(state == s.state)) FlushBatch();
    }
    if (s.quads == 0 || key != s.batchKey) s.state = state;
    s.batchKey = key;
    return &s.batch[s.quads++ * 4];
}

void AppendQuad(const QuadState &state, float left, float top, float right, float bottom, float u0, float v0, float u1,
                float v1, uint64_t key = 0) {
    QuadVertex *v = NextQuad(state, key);
    v[0] = {left, top, u0, v0};
    v[1] = {right, top, u1, v0};
    v[2] = {left, bottom, u0, v1};
    v[3] = {right, bottom, u1, v1};
}

void AppendVertices(const QuadState &state, const QuadVertex corners[4]) {
    std::memcpy(NextQuad(state), corners, sizeof(QuadVertex) * 4);
}


// How a draw goes: on the device, nowhere (the modes the software renderer draws nothing in), or
// in software.
enum class DrawPath { Device, Nothing, Software };

QuadBlend BlendOf(int mode) {
    switch (mode) {
    case kBlendAlpha: return QuadBlend::Alpha;
    case kBlendAdd: return QuadBlend::Add;
    case kBlendSubtract: return QuadBlend::Subtract;
    case kBlendMultiply: return QuadBlend::Multiply;
    case kBlendInvert: return QuadBlend::Invert;
    case kBlendMultiplyAlpha: return QuadBlend::MultiplyAlpha;
    default: return QuadBlend::Copy;
    }
}

// A draw's state from the draw settings, without its texture, and the blend image's picture
// texture with the shift from the graph's pixels to the blend image's. The device draws what the
// software renderer draws: pictures of 16- or 32-bit colour (plain, indexed or with alpha) on the
// screen, in every blend mode, and the blend image when its picture fits one texture.
DrawPath StateForDraw(const GraphRecord &graph, int trans, const MEMIMG *blendImage, QuadState *state) {
    if (RenderDevice() == nullptr || !IsScreenTarget(CurrentDrawTarget())) return DrawPath::Software;
    const GraphPicture &picture = *graph.picture;
    const MemImgBase *base = MemImgIsValid(&picture.image) ? picture.image.base : nullptr;
    if (base == nullptr || picture.settings.drawable ||
        (base->colorType != MEMIMG_RGB16 && base->colorType != MEMIMG_RGB32)) {
        return DrawPath::Software;
    }
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    int mode = settings.blendMode;
    if (mode > kBlendMultiply && mode != kBlendInvert && mode != kBlendMultiplyAlpha) return DrawPath::Nothing;
    // As in software: alpha, add and subtract at parameter 0 draw nothing; alpha at 255 is a copy.
    const bool weighted = mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSubtract;
    if (weighted && settings.blendParam == 0) return DrawPath::Nothing;
    if (mode == kBlendAlpha && settings.blendParam == 255) mode = kBlendNone;
    *state = QuadState{};
    state->blend = BlendOf(mode);
    state->param = settings.blendParam;
    state->red = settings.brightRed;
    state->green = settings.brightGreen;
    state->blue = settings.brightBlue;
    const bool white = state->red == 255 && state->green == 255 && state->blue == 255;
    if (base->hasAlpha) {
        // Without trans, brightness or a blend image, an alpha picture is copied as it is.
        state->textureAlpha = !(mode == kBlendNone && trans == 0 && white && blendImage == nullptr);
    } else {
        state->keyed = trans != 0;
    }
    if (blendImage != nullptr) {
        GraphRecord *weights = GraphFromHandle(CurrentBlendImageHandle());
        PictureTextures *t = weights != nullptr ? TexturesOf(*weights->picture) : nullptr;
        if (t == nullptr || t->across * t->down != 1) return DrawPath::Software;
        state->weightTexture = t->textures[0];
        // Per piece the shift grows by the piece's place in the picture.
        state->weightShiftX = weights->offsetX - graph.offsetX;
        state->weightShiftY = weights->offsetY - graph.offsetY;
        CurrentBlendImageBorder(&state->weightPosition, &state->weightRange);
    }
    return DrawPath::Device;
}

// The piece (i, j) of the picture's textures, in picture pixels.
struct Piece {
    int left, top, width, height, texture;
};

Piece PieceAt(const PictureTextures &t, const GraphPicture &picture, int i, int j) {
    const int left = i * t.pieceSize, top = j * t.pieceSize;
    return {left, top, std::min(t.pieceSize, picture.width - left), std::min(t.pieceSize, picture.height - top),
            t.textures[j * t.across + i]};
}

// The piece that holds the whole graph, or false when the graph spans several.
bool SinglePiece(const PictureTextures &t, const GraphPicture &picture, const GraphRecord &graph, Piece *piece) {
    const int i = graph.offsetX / t.pieceSize, j = graph.offsetY / t.pieceSize;
    if ((graph.offsetX + graph.width - 1) / t.pieceSize != i || (graph.offsetY + graph.height - 1) / t.pieceSize != j) {
        return false;
    }
    *piece = PieceAt(t, picture, i, j);
    return true;
}

void ShiftWeights(QuadState &state, const Piece &piece) {
    if (state.weightTexture == 0) return;
    state.weightShiftX += piece.left;
    state.weightShiftY += piece.top;
}

// The draw area cut to the screen.
MemImgRect VisibleArea() {
    int width, height;
    ScreenSize(&width, &height);
    const MemImgRect area = CurrentSoftDrawSettings().drawArea;
    return {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width), std::min(area.bottom, height)};
}

}  // namespace

namespace {

bool SameSettings(const SoftDrawSettings &a, const SoftDrawSettings &b) {
    return a.blendMode == b.blendMode && a.blendParam == b.blendParam && a.brightRed == b.brightRed &&
           a.brightGreen == b.brightGreen && a.brightBlue == b.brightBlue && a.drawArea.left == b.drawArea.left &&
           a.drawArea.top == b.drawArea.top && a.drawArea.right == b.drawArea.right &&
           a.drawArea.bottom == b.drawArea.bottom;
}

// The repeated draw: true when it was drawn so.
bool DrawRepeated(const GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    const RepeatedDraw &r = Repeated();
    if (r.graph != &graph || r.key == 0 || blendImage != nullptr || r.handle != graph.handle ||
        r.picture != graph.picture || r.generation != graph.picture->generation || r.trans != trans ||
        r.device != RenderDevice() || r.target != CurrentDrawTarget() ||
        !SameSettings(r.settings, CurrentSoftDrawSettings())) {
        return false;
    }
    const int left = std::max(x, r.area.left), top = std::max(y, r.area.top);
    const int right = std::min(x + graph.width, r.area.right), bottom = std::min(y + graph.height, r.area.bottom);
    if (left >= right || top >= bottom) return true;
    ScreenForDevice();
    // Target pixels to the piece's: minus the draw's position, plus the graph's place in the piece.
    const int dx = r.shiftX - x, dy = r.shiftY - y;
    AppendQuad(r.state, float(left), float(top), float(right), float(bottom), float(left + dx) * r.uScale,
               float(top + dy) * r.vScale, float(right + dx) * r.uScale, float(bottom + dy) * r.vScale, r.key);
    MarkScreenDrawnOnDevice();
    return true;
}

// Keeps the draw for its repetitions when the graph lies in one piece.
void KeepRepeated(const GraphRecord &graph, int trans, const QuadState &base, const PictureTextures &t) {
    RepeatedDraw &r = Repeated();
    Piece piece;
    if (!SinglePiece(t, *graph.picture, graph, &piece)) {
        r.key = 0;
        return;
    }
    static uint64_t keys = 0;
    r.key = ++keys;
    r.graph = &graph;
    r.handle = graph.handle;
    r.picture = graph.picture;
    r.generation = graph.picture->generation;
    r.trans = trans;
    r.settings = CurrentSoftDrawSettings();
    r.target = CurrentDrawTarget();
    r.device = RenderDevice();
    r.state = base;
    r.state.texture = piece.texture;
    ShiftWeights(r.state, piece);
    r.area = VisibleArea();
    r.shiftX = graph.offsetX - piece.left;
    r.shiftY = graph.offsetY - piece.top;
    r.uScale = 1.0f / float(piece.width);
    r.vScale = 1.0f / float(piece.height);
}

}  // namespace

bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    if (DrawRepeated(graph, x, y, trans, blendImage)) return true;
    QuadState base;
    const DrawPath path = StateForDraw(graph, trans, blendImage, &base);
    if (path != DrawPath::Device) return path == DrawPath::Nothing;
    GraphPicture &picture = *graph.picture;
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr) return false;
    if (blendImage == nullptr) KeepRepeated(graph, trans, base, *t);
    ScreenForDevice();

    // The visible part in target pixels, then in picture pixels.
    const MemImgRect area = VisibleArea();
    const int left = std::max(x, area.left), top = std::max(y, area.top);
    const int right = std::min(x + graph.width, area.right), bottom = std::min(y + graph.height, area.bottom);
    if (left >= right || top >= bottom) return true;
    const int shiftX = graph.offsetX - x, shiftY = graph.offsetY - y;  // target to picture
    for (int j = 0; j < t->down; ++j) {
        for (int i = 0; i < t->across; ++i) {
            const Piece piece = PieceAt(*t, picture, i, j);
            // The piece in target pixels, cut to the visible part.
            const int l = std::max(left, piece.left - shiftX), r = std::min(right, piece.left + piece.width - shiftX);
            const int tp = std::max(top, piece.top - shiftY), b = std::min(bottom, piece.top + piece.height - shiftY);
            if (l >= r || tp >= b) continue;
            const float u0 = float(l + shiftX - piece.left) / piece.width, u1 = float(r + shiftX - piece.left) / piece.width;
            const float v0 = float(tp + shiftY - piece.top) / piece.height, v1 = float(b + shiftY - piece.top) / piece.height;
            QuadState state = base;
            state.texture = piece.texture;
            ShiftWeights(state, piece);
            AppendQuad(state, float(l), float(tp), float(r), float(b), u0, v0, u1, v1);
        }
    }
    MarkScreenDrawnOnDevice();
    return true;
}

bool DrawGraphStretchedOnDevice(GraphRecord &graph, const int rect[4], int trans, const MEMIMG *blendImage) {
    int64_t x1 = rect[0], y1 = rect[1], x2 = rect[2], y2 = rect[3];
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    if (mirrorX) std::swap(x1, x2);
    if (mirrorY) std::swap(y1, y2);
    const int64_t width = x2 - x1, height = y2 - y1;
    if (width == graph.width && height == graph.height && !mirrorX && !mirrorY) {
        return DrawGraphOnDevice(graph, int(x1), int(y1), trans, blendImage);
    }
    QuadState state;
    const DrawPath path = StateForDraw(graph, trans, blendImage, &state);
    if (path != DrawPath::Device) return path == DrawPath::Nothing;
    if (width == 0 || height == 0) return true;
    // The scaler's 16.16 factors; a picture shrunk past their precision shows nothing.
    const int64_t fx = (width << 16) / graph.width, fy = (height << 16) / graph.height;
    if (fx == 0 || fy == 0) return true;
    const MemImgRect area = VisibleArea();
    const int64_t left = std::max<int64_t>(x1, area.left), top = std::max<int64_t>(y1, area.top);
    const int64_t right = std::min<int64_t>(x2, area.right), bottom = std::min<int64_t>(y2, area.bottom);
    if (left >= right || top >= bottom) return true;
    // The device steps in 32-bit unsigned integers: j * 65536 must fit, and so must the factors.
    if (right - x1 > 0xFFFF || bottom - y1 > 0xFFFF || fx > INT32_MAX || fy > INT32_MAX) return false;
    GraphPicture &picture = *graph.picture;
    PictureTextures *t = TexturesOf(picture);
    Piece piece;
    if (t == nullptr || !SinglePiece(*t, picture, graph, &piece)) return false;
    ScreenForDevice();
    state.texture = piece.texture;
    ShiftWeights(state, piece);
    state.filter = static_cast<QuadFilter>(std::clamp(CurrentFilterMode(), 0, 2));
    // Linear filtering blends neighbours and matches no software picture: the corners' coordinates
    // serve it. Point sampling picks the scaler's texels.
    const float u0 = float(graph.offsetX - piece.left) / piece.width;
    const float u1 = float(graph.offsetX + graph.width - piece.left) / piece.width;
    const float v0 = float(graph.offsetY - piece.top) / piece.height;
    const float v1 = float(graph.offsetY + graph.height - piece.top) / piece.height;
    float quad[4] = {float(x1), float(y1), float(x2), float(y2)};
    float uv[4] = {mirrorX ? u1 : u0, mirrorY ? v1 : v0, mirrorX ? u0 : u1, mirrorY ? v0 : v1};
    if (state.filter == QuadFilter::Point) {
        state.stretched = true;
        state.mapping = {int(x1), int(y1), int(fx), int(fy), graph.width, graph.height, mirrorX, mirrorY,
                         piece.left - graph.offsetX, piece.top - graph.offsetY};
        quad[0] = float(left), quad[1] = float(top), quad[2] = float(right), quad[3] = float(bottom);
    } else {
        state.clipped = true;
        state.clipLeft = area.left, state.clipTop = area.top, state.clipRight = area.right, state.clipBottom = area.bottom;
    }
    AppendQuad(state, quad[0], quad[1], quad[2], quad[3], uv[0], uv[1], uv[2], uv[3]);
    MarkScreenDrawnOnDevice();
    return true;
}

bool DrawGraphQuadOnDevice(GraphRecord &graph, const float corners[8], int trans, const MEMIMG *blendImage) {
    QuadState state;
    const DrawPath path = StateForDraw(graph, trans, blendImage, &state);
    if (path != DrawPath::Device) return path == DrawPath::Nothing;
    GraphPicture &picture = *graph.picture;
    PictureTextures *t = TexturesOf(picture);
    Piece piece;
    if (t == nullptr || !SinglePiece(*t, picture, graph, &piece)) return false;
    const MemImgRect area = VisibleArea();
    if (area.left >= area.right || area.top >= area.bottom) return true;
    ScreenForDevice();
    state.texture = piece.texture;
    ShiftWeights(state, piece);
    state.filter = static_cast<QuadFilter>(std::clamp(CurrentFilterMode(), 0, 2));
    state.clipped = true;
    state.clipLeft = area.left, state.clipTop = area.top, state.clipRight = area.right, state.clipBottom = area.bottom;
    const float u0 = float(graph.offsetX - piece.left) / piece.width;
    const float u1 = float(graph.offsetX + graph.width - piece.left) / piece.width;
    const float v0 = float(graph.offsetY - piece.top) / piece.height;
    const float v1 = float(graph.offsetY + graph.height - piece.top) / piece.height;
    // The corners come top-left, top-right, bottom-right, bottom-left; quads take the bottom two
    // the other way round.
    const QuadVertex vertices[4] = {{corners[0], corners[1], u0, v0},
                                    {corners[2], corners[3], u1, v0},
                                    {corners[6], corners[7], u0, v1},
                                    {corners[4], corners[5], u1, v1}};
    AppendVertices(state, vertices);
    MarkScreenDrawnOnDevice();
    return true;
}

void FlushBatch() {
    HwDrawState &s = State();
    if (s.quads == 0) return;
    GlDevice *device = RenderDevice();
    if (device != nullptr && device->DrawQuads(s.state, s.batch, s.quads)) {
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
    // Its texture ids may be given to another picture.
    Repeated().key = 0;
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
    Repeated().key = 0;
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
