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

#include "core/window.h"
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
    // The batch's vertices: in the device's own memory where it offers room there, else in ownBatch.
    QuadVertex *batch = nullptr;
    QuadVertex ownBatch[kMaxQuadsPerDraw * 4];
    int quads = 0;
    QuadState state;  // the batch's; its texture is the first of textures
    // A batch of a plain state shows up to kMaxBatchTextures textures, each quad picking one by
    // its slot: sprites of several pictures drawn in turn stay one draw call.
    int textures[kMaxBatchTextures] = {};
    int textureCount = 0;
    bool shareable = false;  // the batch's textures may be joined by others
    int slot = 0;            // the last quad's
    int target = 0;   // the target texture the batch goes to, 0 for the back buffer
    uint64_t batchKey = 0;  // the repeated draw's key when its state started the batch, else 0
    uint64_t batchSerial = 0;  // counts the batches begun
    uint8_t *staging = nullptr;  // one piece's pixels on their way to the device
    int stagingBytes = 0;
    BatchCounts counts = {};
    int failureLogged = -1;  // the device generation whose failed draw was logged
};

// The last unscaled draw of a graph in one piece, kept so that the same draw again (a run of
// sprites) skips the draw-state checks, the texture lookup and the state comparison: valid while
// the graph, its pixels, the trans flag, the draw settings and target (one generation of them)
// and the device are the same.
struct RepeatedDraw {
    uint64_t key = 0;  // 0: nothing kept; a new value for each kept draw
    const GraphRecord *graph = nullptr;
    int handle = 0;
    const GraphPicture *picture = nullptr;
    uint32_t generation = 0;
    int trans = 0;
    uint32_t settingsGeneration = 0;
    const GlDevice *device = nullptr;
    QuadState state;
    MemImgRect area = {};        // the visible area
    int shiftX = 0, shiftY = 0;  // target to piece pixels
    float uScale = 0, vScale = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // the whole graph's corners in the piece
    bool shareable = false;  // the texture may share a batch with others
    // The batch (by its serial) the draw last went into, and its slot there; 0: none yet.
    uint64_t batchSerial = 0;
    int slot = 0;
};

// At namespace scope rather than in the function: every sprite reaches these, and a function's
// own static costs a call and a guard test there.
HwDrawState hwDrawState;

HwDrawState &State() { return hwDrawState; }

// Kept draws, one place per handle's low bits: sprites of a few graphs drawn in turn each find
// their own.
constexpr int kKeptDraws = 16;

RepeatedDraw keptDraws[kKeptDraws];
// The same for turned and scaled draws (DrawGraphQuad): the state and the whole graph's texture
// corners are kept, the corners on the target come with each draw.
RepeatedDraw keptQuads[kKeptDraws];

RepeatedDraw &Repeated(const GraphRecord &graph) { return keptDraws[graph.handle & (kKeptDraws - 1)]; }

void ForgetRepeated() {
    for (int i = 0; i < kKeptDraws; ++i) keptDraws[i].key = keptQuads[i].key = 0;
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

// Where the device draws for the current draw target: the back buffer (texture 0) or a drawable
// picture's target texture, with the target graph's place in its picture and its size.
struct DeviceTarget {
    int texture;
    int offsetX, offsetY, width, height;
    GraphPicture *picture;  // null for the screen
};

// The target of the draw being made, resolved by StateForDraw.
DeviceTarget &DrawnTarget() {
    static DeviceTarget target;
    return target;
}

int DrawTargetTexture() { return DrawnTarget().texture; }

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

// The batch's slot for the state's texture, added when the batch may take it; -1 when the state
// differs from the batch's in more than its texture, or the texture cannot join.
int SlotInBatch(const QuadState &state, bool shareable) {
    HwDrawState &s = State();
    QuadState probe = state;
    probe.texture = s.state.texture;
    if (!(probe == s.state)) return -1;
    for (int i = 0; i < s.textureCount; ++i) {
        if (s.textures[i] == state.texture) return i;
    }
    if (!shareable || !s.shareable || s.textureCount >= RenderDevice()->Info().batchTextures ||
        !IsPlainQuadState(state)) {
        return -1;
    }
    s.textures[s.textureCount] = state.texture;
    return s.textureCount++;
}

// Starts a new run when the target or the state differs from the batch's or the batch is full.
// shareable: the texture may share a batch with others (it is no render target texture, whose key
// the device finds by its colour).
QuadVertex *NextQuad(const QuadState &state, uint64_t key = 0, bool shareable = false) {
    HwDrawState &s = State();
    if (s.quads > 0 && (s.target != DrawTargetTexture() || s.quads == kMaxQuadsPerDraw)) FlushBatch();
    s.target = DrawTargetTexture();
    // The same repeated draw as the last quad keeps its slot.
    if (s.quads > 0 && (key == 0 || key != s.batchKey)) {
        s.slot = SlotInBatch(state, shareable);
        if (s.slot < 0) FlushBatch();
    }
    if (s.quads == 0) {
        QuadVertex *space = RenderDevice()->QuadSpace();
        s.batch = space != nullptr ? space : s.ownBatch;
        s.state = state;
        s.textures[0] = state.texture;
        s.textureCount = 1;
        s.shareable = shareable;
        s.slot = 0;
        ++s.batchSerial;
    }
    s.batchKey = key;
    return &s.batch[s.quads++ * 4];
}

void AppendQuad(const QuadState &state, float left, float top, float right, float bottom, float u0, float v0, float u1,
                float v1, uint64_t key = 0, bool shareable = false) {
    QuadVertex *v = NextQuad(state, key, shareable);
    const int32_t slot = State().slot;
    v[0] = {left, top, u0, v0, slot};
    v[1] = {right, top, u1, v0, slot};
    v[2] = {left, bottom, u0, v1, slot};
    v[3] = {right, bottom, u1, v1, slot};
}

void AppendVertices(const QuadState &state, const QuadVertex corners[4]) {
    QuadVertex *v = NextQuad(state);
    for (int i = 0; i < 4; ++i) {
        v[i] = corners[i];
        v[i].slot = State().slot;
    }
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

// The state's blend mode and parameter from the draw settings; false for the draws the software
// renderer makes nothing of: the modes it does not draw in, and alpha, add and subtract at
// parameter 0. Alpha at 255 is a copy.
bool BlendForDraw(QuadState *state) {
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    int mode = settings.blendMode;
    if (mode > kBlendMultiply && mode != kBlendInvert && mode != kBlendMultiplyAlpha) return false;
    const bool weighted = mode == kBlendAlpha || mode == kBlendAdd || mode == kBlendSubtract;
    if (weighted && settings.blendParam == 0) return false;
    if (mode == kBlendAlpha && settings.blendParam == 255) mode = kBlendNone;
    state->blend = BlendOf(mode);
    // A copy has no parameter: whatever the settings hold, its state is the one plain copies share.
    state->param = state->blend == QuadBlend::Copy ? 255 : settings.blendParam;
    return true;
}

// A draw's state from the draw settings, without its texture, and the blend image's picture
// texture with the shift from the graph's pixels to the blend image's. The device draws what the
// software renderer draws: pictures of 16- or 32-bit colour (plain, indexed or with alpha) on the
// screen, in every blend mode, and the blend image when its picture fits one texture.
DrawPath StateForDraw(const GraphRecord &graph, int trans, const MEMIMG *blendImage, QuadState *state) {
    if (RenderDevice() == nullptr) return DrawPath::Software;
    const GraphPicture &picture = *graph.picture;
    const MemImgBase *base = MemImgIsValid(&picture.image) ? picture.image.base : nullptr;
    if (base == nullptr || (base->colorType != MEMIMG_RGB16 && base->colorType != MEMIMG_RGB32)) {
        return DrawPath::Software;
    }
    // A picture drawn into itself is left to software, which reads it as it writes.
    DeviceTarget &target = DrawnTarget();
    if (!ResolveDeviceTarget(CurrentDrawTarget(), &target) || target.picture == &picture) return DrawPath::Software;
    const SoftDrawSettings &settings = CurrentSoftDrawSettings();
    *state = QuadState{};
    if (!BlendForDraw(state)) return DrawPath::Nothing;
    const int mode = state->blend == QuadBlend::Copy ? kBlendNone : settings.blendMode;
    state->red = settings.brightRed;
    state->green = settings.brightGreen;
    state->blue = settings.brightBlue;
    const bool white = state->red == 255 && state->green == 255 && state->blue == 255;
    if (base->hasAlpha) {
        // Without trans, brightness or a blend image, an alpha picture is copied as it is.
        state->textureAlpha = !(mode == kBlendNone && trans == 0 && white && blendImage == nullptr);
        state->alphaTrans = state->textureAlpha && trans != 0;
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

// The draw area cut to the target.
MemImgRect VisibleArea() {
    const DeviceTarget &target = DrawnTarget();
    const MemImgRect area = CurrentSoftDrawSettings().drawArea;
    return {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, target.width),
            std::min(area.bottom, target.height)};
}

// Target graph pixels to its picture's (the texture drawn in).
float ToTargetX(int x) { return float(x + DrawnTarget().offsetX); }
float ToTargetY(int y) { return float(y + DrawnTarget().offsetY); }

// A clip rectangle of the draw area in the target texture's pixels.
void ClipToArea(QuadState &state, const MemImgRect &area) {
    const DeviceTarget &target = DrawnTarget();
    state.clipped = true;
    state.clipLeft = area.left + target.offsetX, state.clipTop = area.top + target.offsetY;
    state.clipRight = area.right + target.offsetX, state.clipBottom = area.bottom + target.offsetY;
}

}  // namespace

namespace {

// The kept draw still holds for the graph with this trans flag: the same record, picture and
// pixels, and draw settings and target of the same generation.
[[gnu::always_inline]] inline bool KeptDrawHolds(const RepeatedDraw &r, const GraphRecord &graph, int trans) {
    return r.key != 0 && r.graph == &graph && r.handle == graph.handle && r.picture == graph.picture &&
           r.generation == graph.picture->generation && r.trans == trans &&
           r.settingsGeneration == DrawSettingsGeneration();
}

// The place of the kept draw's quad in a new run (the batch it went into is drawn or another
// started), its slot set; kept out of the sprite's path.
[[gnu::noinline]] QuadVertex *StartKeptRun(RepeatedDraw &r) {
    HwDrawState &s = State();
    // Kept draws go to the screen.
    DrawnTarget() = {0, 0, 0, 0, 0, nullptr};
    ScreenForDevice();
    QuadVertex *v = NextQuad(r.state, r.key, r.shareable);
    MarkScreenDrawnOnDevice();
    r.batchSerial = s.batchSerial;
    r.slot = s.slot;
    return v;
}

// The place of the kept draw's next quad in the batch it went into before (the last quad, or one
// of sprites drawn in turn) while that batch is open, its slot set: its state and slot hold, the
// screen is on the device and marked drawn there (software reading it would have flushed the
// batch). Null when the quad must start a new run.
[[gnu::always_inline]] inline QuadVertex *KeptQuadSpace(RepeatedDraw &r) {
    HwDrawState &s = State();
    if (s.quads == 0 || s.quads >= kMaxQuadsPerDraw || s.target != 0 ||
        (s.batchKey != r.key && s.batchSerial != r.batchSerial)) {
        return nullptr;
    }
    s.slot = s.batchKey == r.key ? s.slot : r.slot;
    s.batchKey = r.key;
    return &s.batch[s.quads++ * 4];
}

// The kept draw's quad for the batch: in the batch it went into before when that batch is still
// open, else through a new run.
[[gnu::always_inline]] inline void AppendKeptQuad(RepeatedDraw &r, float l, float t, float rt, float b, float u0,
                                                  float v0, float u1, float v1) {
    QuadVertex *v = KeptQuadSpace(r);
    if (v == nullptr) v = StartKeptRun(r);
    const int slot = State().slot;
    v[0] = {l, t, u0, v0, slot};
    v[1] = {rt, t, u1, v0, slot};
    v[2] = {l, b, u0, v1, slot};
    v[3] = {rt, b, u1, v1, slot};
}

// The kept turned or scaled draw with its corners on the target: top-left, top-right,
// bottom-right, bottom-left (quads take the bottom two the other way round).
void AppendKeptCorners(RepeatedDraw &r, const float c[8]) {
    QuadVertex *v = KeptQuadSpace(r);
    if (v == nullptr) v = StartKeptRun(r);
    const int slot = State().slot;
    v[0] = {c[0], c[1], r.u0, r.v0, slot};
    v[1] = {c[2], c[3], r.u1, r.v0, slot};
    v[2] = {c[6], c[7], r.u0, r.v1, slot};
    v[3] = {c[4], c[5], r.u1, r.v1, slot};
}

// Draws the kept draw at (x, y), cut to the visible area.
[[gnu::always_inline]] inline void DrawKept(RepeatedDraw &r, const GraphRecord &graph, int x, int y) {
    const int right = x + graph.width, bottom = y + graph.height;
    if (x >= r.area.left && y >= r.area.top && right <= r.area.right && bottom <= r.area.bottom) {
        // Wholly visible: the texture corners are the whole graph's.
        AppendKeptQuad(r, float(x), float(y), float(right), float(bottom), r.u0, r.v0, r.u1, r.v1);
        return;
    }
    const int l = std::max(x, r.area.left), t = std::max(y, r.area.top);
    const int rt = std::min(right, r.area.right), b = std::min(bottom, r.area.bottom);
    if (l >= rt || t >= b) return;
    // Target pixels to the piece's: minus the draw's position, plus the graph's place in the piece.
    const int dx = r.shiftX - x, dy = r.shiftY - y;
    AppendKeptQuad(r, float(l), float(t), float(rt), float(b), float(l + dx) * r.uScale, float(t + dy) * r.vScale,
                   float(rt + dx) * r.uScale, float(b + dy) * r.vScale);
}

// The repeated draw: true when it was drawn so.
bool DrawRepeated(const GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    RepeatedDraw &r = Repeated(graph);
    if (blendImage != nullptr || !KeptDrawHolds(r, graph, trans) || r.device != RenderDevice()) return false;
    DrawKept(r, graph, x, y);
    return true;
}

// Keeps a draw of the graph in the state (texture included) for its repetitions on the screen.
void KeepDraw(RepeatedDraw &r, const GraphRecord &graph, int trans, const QuadState &state, bool shareable) {
    static uint64_t keys = 0;
    r.key = ++keys;
    r.batchSerial = 0;
    r.graph = &graph;
    r.handle = graph.handle;
    r.picture = graph.picture;
    r.generation = graph.picture->generation;
    r.trans = trans;
    r.settingsGeneration = DrawSettingsGeneration();
    r.device = RenderDevice();
    r.state = state;
    r.shareable = shareable;
}

// Keeps the draw for its repetitions when the graph lies in one piece.
void KeepRepeated(const GraphRecord &graph, int trans, const QuadState &base, const PictureTextures &t) {
    RepeatedDraw &r = Repeated(graph);
    Piece piece;
    // Kept for the screen only: a drawable graph's texture may have changed since.
    if (DrawnTarget().picture != nullptr || !SinglePiece(t, *graph.picture, graph, &piece)) {
        r.key = 0;
        return;
    }
    QuadState state = base;
    state.texture = piece.texture;
    ShiftWeights(state, piece);
    KeepDraw(r, graph, trans, state, !t.target);
    r.area = VisibleArea();
    r.shiftX = graph.offsetX - piece.left;
    r.shiftY = graph.offsetY - piece.top;
    r.uScale = 1.0f / float(piece.width);
    r.vScale = 1.0f / float(piece.height);
    r.u0 = float(r.shiftX) * r.uScale;
    r.v0 = float(r.shiftY) * r.vScale;
    r.u1 = float(r.shiftX + graph.width) * r.uScale;
    r.v1 = float(r.shiftY + graph.height) * r.vScale;
}

}  // namespace

namespace {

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
    if (!OwnPicturePixels(picture)) return;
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

namespace {

// The handle's kept draw in kept (the upright or the four-corner ones) when it holds for this
// trans flag; null leaves the draw to the full path. A kept draw is forgotten when its handle is
// released and when the device goes, so a kept handle names a live graph, the library and its
// graphics are up and the device is the one that drew it. The blend image, the draw area and the
// draw target are draw settings; the graph's view is what the public call checks of the graph
// besides its handle.
[[gnu::always_inline]] inline RepeatedDraw *HoldingKeptDraw(RepeatedDraw *kept, int handle, int trans) {
    RepeatedDraw &r = kept[handle & (kKeptDraws - 1)];
    if (r.key == 0 || r.handle != handle) return nullptr;
    const GraphRecord &graph = *r.graph;
    if (!KeptDrawHolds(r, graph, trans) || graph.view.magic != kMemImgMagic || graph.view.base == nullptr) {
        return nullptr;
    }
    // Waiting ran the window's messages, which may have changed anything.
    if (WaitWhileInactive() && (r.key == 0 || r.handle != handle || !KeptDrawHolds(r, graph, trans))) return nullptr;
    return &r;
}

}  // namespace

bool DrawKeptGraph(int handle, int x, int y, int trans) {
    RepeatedDraw *r = HoldingKeptDraw(keptDraws, handle, trans);
    if (r == nullptr) return false;
    DrawKept(*r, *r->graph, x, y);
    return true;
}

bool DrawKeptGraphQuad(int handle, const float corners[8], int trans) {
    RepeatedDraw *r = HoldingKeptDraw(keptQuads, handle, trans);
    if (r == nullptr) return false;
    AppendKeptCorners(*r, corners);
    return true;
}

void ForgetKeptDraw(int handle) {
    for (RepeatedDraw *kept : {keptDraws, keptQuads}) {
        RepeatedDraw &r = kept[handle & (kKeptDraws - 1)];
        if (r.handle == handle) r.key = 0;
    }
}

bool DrawGraphOnDevice(GraphRecord &graph, int x, int y, int trans, const MEMIMG *blendImage) {
    if (DrawRepeated(graph, x, y, trans, blendImage)) return true;
    QuadState base;
    const DrawPath path = StateForDraw(graph, trans, blendImage, &base);
    if (path != DrawPath::Device) return path == DrawPath::Nothing;
    GraphPicture &picture = *graph.picture;
    PictureTextures *t = TexturesOf(picture);
    if (t == nullptr) return false;
    if (blendImage == nullptr) KeepRepeated(graph, trans, base, *t);
    const DeviceTarget target = DrawnTarget();
    TargetForDevice(target);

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
            AppendQuad(state, ToTargetX(l), ToTargetY(tp), ToTargetX(r), ToTargetY(b), u0, v0, u1, v1, 0, !t->target);
        }
    }
    MarkTargetDrawn(target);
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
    const DeviceTarget target = DrawnTarget();
    TargetForDevice(target);
    state.texture = piece.texture;
    ShiftWeights(state, piece);
    state.filter = static_cast<QuadFilter>(std::clamp(CurrentFilterMode(), 0, 2));
    // Linear filtering blends neighbours and matches no software picture: the corners' coordinates
    // serve it. Point sampling picks the scaler's texels.
    const float u0 = float(graph.offsetX - piece.left) / piece.width;
    const float u1 = float(graph.offsetX + graph.width - piece.left) / piece.width;
    const float v0 = float(graph.offsetY - piece.top) / piece.height;
    const float v1 = float(graph.offsetY + graph.height - piece.top) / piece.height;
    float quad[4] = {ToTargetX(int(x1)), ToTargetY(int(y1)), ToTargetX(int(x2)), ToTargetY(int(y2))};
    float uv[4] = {mirrorX ? u1 : u0, mirrorY ? v1 : v0, mirrorX ? u0 : u1, mirrorY ? v0 : v1};
    if (state.filter == QuadFilter::Point) {
        state.stretched = true;
        state.mapping = {int(x1) + target.offsetX, int(y1) + target.offsetY, int(fx), int(fy), graph.width, graph.height,
                         mirrorX, mirrorY, piece.left - graph.offsetX, piece.top - graph.offsetY};
        quad[0] = ToTargetX(int(left)), quad[1] = ToTargetY(int(top)), quad[2] = ToTargetX(int(right));
        quad[3] = ToTargetY(int(bottom));
    } else {
        ClipToArea(state, area);
    }
    AppendQuad(state, quad[0], quad[1], quad[2], quad[3], uv[0], uv[1], uv[2], uv[3]);
    MarkTargetDrawn(target);
    return true;
}

bool DrawGraphQuadOnDevice(GraphRecord &graph, const float corners[8], int trans, const MEMIMG *blendImage) {
    RepeatedDraw &kept = keptQuads[graph.handle & (kKeptDraws - 1)];
    if (blendImage == nullptr && KeptDrawHolds(kept, graph, trans) && kept.device == RenderDevice()) {
        AppendKeptCorners(kept, corners);
        return true;
    }
    QuadState state;
    const DrawPath path = StateForDraw(graph, trans, blendImage, &state);
    if (path != DrawPath::Device) return path == DrawPath::Nothing;
    GraphPicture &picture = *graph.picture;
    PictureTextures *t = TexturesOf(picture);
    Piece piece;
    if (t == nullptr || !SinglePiece(*t, picture, graph, &piece)) return false;
    const MemImgRect area = VisibleArea();
    if (area.left >= area.right || area.top >= area.bottom) return true;
    const DeviceTarget target = DrawnTarget();
    TargetForDevice(target);
    state.texture = piece.texture;
    ShiftWeights(state, piece);
    state.filter = static_cast<QuadFilter>(std::clamp(CurrentFilterMode(), 0, 2));
    ClipToArea(state, area);
    const float u0 = float(graph.offsetX - piece.left) / piece.width;
    const float u1 = float(graph.offsetX + graph.width - piece.left) / piece.width;
    const float v0 = float(graph.offsetY - piece.top) / piece.height;
    const float v1 = float(graph.offsetY + graph.height - piece.top) / piece.height;
    // The corners come top-left, top-right, bottom-right, bottom-left; quads take the bottom two
    // the other way round.
    const float dx = float(target.offsetX), dy = float(target.offsetY);
    const QuadVertex vertices[4] = {{corners[0] + dx, corners[1] + dy, u0, v0, 0},
                                    {corners[2] + dx, corners[3] + dy, u1, v0, 0},
                                    {corners[6] + dx, corners[7] + dy, u0, v1, 0},
                                    {corners[4] + dx, corners[5] + dy, u1, v1, 0}};
    AppendVertices(state, vertices);
    MarkTargetDrawn(target);
    // Kept for the screen only, as the upright draws are.
    kept.key = 0;
    if (blendImage == nullptr && target.picture == nullptr && dx == 0 && dy == 0) {
        KeepDraw(kept, graph, trans, state, !t->target);
        kept.u0 = u0, kept.v0 = v0, kept.u1 = u1, kept.v1 = v1;
    }
    return true;
}

bool DrawGlyphsOnDevice(int fontType, uint32_t text, uint32_t edge, int atlasWidth, int atlasHeight, int atlas,
                        const GlyphQuad *quads, int count, const MemImgRect &bounds) {
    const MEMIMG *screen = ScreenImage();
    DeviceTarget &target = DrawnTarget();
    if (RenderDevice() == nullptr || screen == nullptr || !ResolveDeviceTarget(CurrentDrawTarget(), &target)) {
        return false;
    }
    // The colours are pixels of the screen's layout, which the target must share.
    const bool sixteen = screen->base->colorType == MEMIMG_RGB16;
    if (target.picture != nullptr && target.picture->image.base->colorType != screen->base->colorType) return false;
    QuadState state;
    if (!BlendForDraw(&state)) return true;
    state.texture = atlas;
    state.glyphs = fontType + 1;
    state.textureAlpha = (fontType & FONT_TYPE_ANTIALIAS) != 0;
    state.alphaTrans = state.textureAlpha;  // the string's work image is put with trans
    const uint32_t colors[2] = {text, edge};
    int *channels[2] = {state.text, state.edge};
    for (int i = 0; i < 2; ++i) {
        const uint32_t c = colors[i];
        if (sixteen) {
            channels[i][0] = Widen5(c >> 11 & 0x1F), channels[i][1] = Widen6(c >> 5 & 0x3F), channels[i][2] = Widen5(c & 0x1F);
        } else {
            channels[i][0] = int(c >> 16 & 0xFF), channels[i][1] = int(c >> 8 & 0xFF), channels[i][2] = int(c & 0xFF);
        }
    }
    TargetForDevice(target);
    const MemImgRect visible = VisibleArea();
    const MemImgRect area = {std::max(visible.left, bounds.left), std::max(visible.top, bounds.top),
                             std::min(visible.right, bounds.right), std::min(visible.bottom, bounds.bottom)};
    const float uScale = 1.0f / float(atlasWidth), vScale = 1.0f / float(atlasHeight);
    for (int i = 0; i < count; ++i) {
        const GlyphQuad &q = quads[i];
        const int left = std::max(q.left, area.left), top = std::max(q.top, area.top);
        const int right = std::min(q.left + q.width, area.right), bottom = std::min(q.top + q.height, area.bottom);
        if (left >= right || top >= bottom) continue;
        const int dx = q.cellX - q.left, dy = q.cellY - q.top;  // target to atlas pixels
        AppendQuad(state, ToTargetX(left), ToTargetY(top), ToTargetX(right), ToTargetY(bottom), float(left + dx) * uScale,
                   float(top + dy) * vScale, float(right + dx) * uScale, float(bottom + dy) * vScale);
    }
    MarkTargetDrawn(target);
    return true;
}

void FlushBatch() {
    HwDrawState &s = State();
    if (s.quads == 0) return;
    GlDevice *device = RenderDevice();
    const bool several = s.textureCount > 1;
    if (device != nullptr && device->SelectTarget(s.target) &&
        device->DrawQuads(s.state, s.batch, s.quads, several ? s.textures : nullptr, several ? s.textureCount : 0)) {
        s.counts.quads += s.quads;
        ++s.counts.drawCalls;
    } else if (device != nullptr && s.failureLogged != RenderDeviceGeneration()) {
        // Once a device: a program the driver refuses fails every draw of its kind.
        s.failureLogged = RenderDeviceGeneration();
        LogLine("描画に失敗しました: %s", device->LastError());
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
    // Its texture ids may be given to another picture.
    ForgetRepeated();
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
    ForgetRepeated();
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
