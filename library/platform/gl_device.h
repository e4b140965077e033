// What the hardware renderer asks of an OpenGL device: the driver's facts, which texture formats
// it offers, the swap interval, and a back buffer of the screen's size that is presented in the
// window (1:1 or stretched, nearest filtering).
//
// A host that can make an OpenGL context on its window hands out one GlDevice at a time
// (Host::OpenGlDevice); the renderer code above never calls OpenGL itself.
#pragma once

#include <cstdint>

namespace zq {

struct PresentRequest;

constexpr int kGlStringSize = 256;

// The driver as the context reports it.
struct GlDriverInfo {
    char renderer[kGlStringSize];  // GL_RENDERER
    char version[kGlStringSize];   // GL_VERSION
    bool embedded;                 // an OpenGL ES context
    int maxTextureSize;
    bool softwareRasterizer;       // the renderer string names llvmpipe, softpipe or swrast
    // The shaders may read the target they draw in (a texture barrier is offered): blended quads
    // are then computed in integers as the software renderer computes them. Without it the
    // device's blend equation mixes, within a few steps of the software result.
    bool readsTarget;
    // The shaders read the target through framebuffer fetch, in draw order: quads that overlap
    // need no barriers between them.
    bool fetchesTarget;
    // How many textures one draw of a plain state may show (1 to kMaxBatchTextures). A rasteriser on
    // the processor pays for every texture at every pixel, so there a draw shows one.
    int batchTextures;
};

// The texture formats the library knows, by their channel layouts (high bits first).
enum class DeviceFormat {
    None,
    R5G6B5,
    X1R5G5B5,
    X8R8G8B8,
    A4R4G4B4,
    A8R8G8B8,
    A1R5G5B5,
    DXT1,
    DXT2,
    DXT3,
    DXT4,
    DXT5,
    D16,
    D24X8,
    D32,
};

// A corner of a textured quad: position in back-buffer pixels (top-left origin), texture
// coordinates (0..1, top row first), and which of the draw's textures it shows.
struct QuadVertex {
    float x, y, u, v;
    int32_t slot;
};
// The most quads one DrawQuads call takes.
constexpr int kMaxQuadsPerDraw = 4096;
// The most textures one DrawQuads call of a plain state (IsPlainQuadState) takes.
constexpr int kMaxBatchTextures = 8;

// How a quad's colour meets the target's. Each mode weighs the source by a coverage k: the
// parameter (where the mode has one), times the texel's alpha for pictures with an alpha channel,
// times the blend image's weight. Where the device reads its target (GlDriverInfo::readsTarget),
// every mode gives the software renderer's pixels: the same integer products and shifts,
// saturating with the same guard bits, in the target's own channel widths.
enum class QuadBlend {
    Copy,           // the target becomes the source (blended by k when k is not 1)
    Alpha,          // toward the source by k
    Add,            // plus the source times k, saturating
    Subtract,       // minus the source times k, saturating at 0
    Multiply,       // times the source (times k)
    Invert,         // toward the inverted source by k
    MultiplyAlpha,  // toward target x source by k
};

// Anisotropic filters linearly where the context does not offer it.
enum class QuadFilter { Point, Linear, Anisotropic };

// Nearest sampling that picks exactly the texels of the software scaler's 16.16 stepping: the
// target pixel at originX + j shows source column min(j * 65536 / factorX, sourceWidth - 1)
// (mirrored: sourceWidth - 1 minus that), rows likewise. The source column c is the texel
// c - pieceX of the quad's texture (pieceX, pieceY: where the texture starts in the source).
struct StretchMapping {
    int originX, originY;
    int factorX, factorY;  // 16.16, greater than 0
    int sourceWidth, sourceHeight;
    bool mirrorX, mirrorY;
    int pieceX, pieceY;
    bool operator==(const StretchMapping &) const = default;
};

// Everything a run of quads is drawn with. Quads go to the device with their state; a run of equal
// states is one draw call, and the device sets only what differs from the last state it drew with.
struct QuadState {
    int texture = 0;
    QuadBlend blend = QuadBlend::Copy;
    int param = 255;                           // 0..255
    int red = 255, green = 255, blue = 255;    // brightness: each source channel times value / 255
    QuadFilter filter = QuadFilter::Point;
    bool keyed = false;                        // texels of alpha 16/255 or less are dropped
    bool textureAlpha = false;                 // the texels' alpha weighs the source
    // With textureAlpha: the picture is drawn with trans, so alpha 255 draws as an opaque pixel
    // and alpha 0 is dropped in copy, alpha, add and subtract.
    bool alphaTrans = false;
    // The blend image: a texture whose red channel holds weights w, read at the picture texel's
    // position plus (weightShiftX, weightShiftY); w becomes clamp(256 w / (range + 1) + 256 -
    // position * (65536 / (range + 1) + 256) / 256, 0, 255) in integers, and k is multiplied by
    // that / 255. 0: none.
    int weightTexture = 0;
    int weightShiftX = 0, weightShiftY = 0;
    int weightPosition = 0, weightRange = 0;  // 0..255
    bool stretched = false;                   // texels come from mapping, not from the corners' u, v
    StretchMapping mapping = {};
    // Drawing is cut to this rectangle of back-buffer pixels (right and bottom exclusive) when set;
    // quads that lie inside it need none.
    bool clipped = false;
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    // Glyph cells in place of a picture: 1 + the font type whose cells the texture holds, 0 for a
    // picture. A cell texel's red byte is the pixel's body value, green its edge value, as the
    // font's glyph cache keeps them (bit 1 / 0; body 1 / edge 1; level 0..15; body and edge levels
    // 0..15); the texel becomes the text or edge colour (8-bit components, each a value of the
    // target's channel widened) with the cache's coverage, mixed as the software renderer mixes
    // an edged anti-aliased pixel. Cells of coverage 0 are dropped.
    int glyphs = 0;
    int text[3] = {}, edge[3] = {};
    bool operator==(const QuadState &) const = default;
};

// A copy of opaque or alpha-keyed texels at full brightness, point-sampled at the corners' u, v:
// the state whose draws may show several textures at once.
inline bool IsPlainQuadState(const QuadState &state) {
    return state.blend == QuadBlend::Copy && state.param == 255 && state.red == 255 && state.green == 255 &&
           state.blue == 255 && !state.textureAlpha && state.weightTexture == 0 && !state.stretched &&
           state.filter == QuadFilter::Point && state.glyphs == 0;
}

// How a format is to be used: sampled only, drawn into as well, or as a depth buffer.
enum class FormatUse { Texture, RenderTarget, Depth };

class GlDevice {
public:
    virtual ~GlDevice() = default;

    virtual const GlDriverInfo &Info() const = 0;
    // Whether the context can make a texture (or a render target, or a depth buffer) of the format.
    virtual bool OffersFormat(DeviceFormat format, FormatUse use) = 0;
    // 1 waits for the vertical blank at each swap, 0 swaps at once.
    virtual void SetSwapInterval(int interval) = 0;

    // The back buffer: a framebuffer of the screen's size in a 16-bit (R5G6B5) or 32-bit layout.
    virtual bool CreateBackBuffer(int width, int height, int bitsPerPixel) = 0;
    // Replaces the back buffer's pixels with a picture of the same size and layout.
    virtual bool UploadBackBuffer(const PresentRequest &picture) = 0;
    // Draws the back buffer's rectangle (src fields of the request) over the request's destination
    // rectangle of the window (the whole window when dstWidth is 0; black around it) and swaps.
    virtual bool PresentBackBuffer(const PresentRequest &placement) = 0;
    // Fills the whole back buffer with one colour (8-bit components).
    virtual bool ClearBackBuffer(int red, int green, int blue) = 0;
    // Reads the back buffer into a picture of its size and layout (rows of pitch bytes, top-down):
    // R5G6B5, or X8R8G8B8 with the top byte 0.
    virtual bool ReadBackBuffer(void *pixels, int pitch) = 0;

    // Textures of 8-bit red, green, blue and alpha; ids are 1 and up, 0 failure.
    virtual int CreateTexture(int width, int height) = 0;
    // The whole texture from rows of width x 4 bytes (R, G, B, A), top row first.
    virtual bool UploadTexture(int texture, int width, int height, const uint8_t *rgba) = 0;
    // A rectangle of the texture at (x, y), from rows of width x 4 bytes.
    virtual bool UploadTextureRect(int texture, int x, int y, int width, int height, const uint8_t *rgba) = 0;
    virtual void ReleaseTexture(int texture) = 0;
    // Draws quads (four corners each: top-left, top-right, bottom-left, bottom-right) into the
    // selected target (the back buffer or a render target texture) with the state. At most
    // kMaxQuadsPerDraw quads. textures: 0, or 2 to kMaxBatchTextures textures for a plain state
    // whose keyed draws show no render target texture; each vertex's slot picks one, and the
    // state's texture is then not read. Without them every slot is 0, the state's texture.
    virtual bool DrawQuads(const QuadState &state, const QuadVertex *vertices, int quadCount, const int *textures,
                           int textureCount) = 0;
    // Room for the next batch's vertices (kMaxQuadsPerDraw quads) in the memory the device draws
    // from, where it offers that: a batch written there and passed to DrawQuads is not copied
    // again. Null where every batch is copied. Valid until the next DrawQuads.
    virtual QuadVertex *QuadSpace() { return nullptr; }

    // Render targets: textures (ids as above) with a framebuffer each, holding R5G6B5 (16 bits) or
    // 8-bit red, green and blue (32 bits) pixels. 0 on failure.
    virtual int CreateTargetTexture(int width, int height, int bitsPerPixel) = 0;
    // Where DrawQuads and FillTarget draw and CopyTargetToTexture reads: a target texture, or 0 for
    // the back buffer.
    virtual bool SelectTarget(int texture) = 0;
    // Fills a rectangle of the selected target with one colour (8-bit components).
    virtual bool FillTarget(int x, int y, int width, int height, int red, int green, int blue) = 0;
    // Reads a whole target texture into rows of width x 4 bytes (R, G, B, A), top row first.
    virtual bool ReadTargetTexture(int texture, uint8_t *rgba) = 0;
    // Copies the rectangle (x, y, width, height) of the selected target into the texture at
    // (toX, toY).
    virtual bool CopyTargetToTexture(int x, int y, int width, int height, int texture, int toX, int toY) = 0;
    // A target's key is a colour, since drawing into it writes no key alpha: keyed draws of the
    // texture drop the texels equal to pixel (R5G6B5 for a 16-bit target, X8R8G8B8 for a 32-bit one).
    virtual void SetTargetKey(int texture, uint32_t pixel) = 0;

    // Whether the context is lost: reset by the driver, or a swap failed. A lost device keeps
    // nothing it held and must be made again.
    virtual bool IsLost() = 0;
    // For tests: the device reports itself lost from now on, as after a driver reset.
    virtual void SimulateLoss() = 0;

    // Why the last failing call failed.
    virtual const char *LastError() const = 0;
};

// Whether a GL_RENDERER string names a driver that rasterises on the processor.
bool IsSoftwareRasterizerName(const char *renderer);

}  // namespace zq
