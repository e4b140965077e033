// The OpenGL device of the SDL host: an OpenGL 3.3 core context (OpenGL ES 3.0 where desktop GL
// cannot be made) on the window, functions loaded by libepoxy, the back buffer as a framebuffer
// object, and the presentation that draws it over the window with nearest filtering and swaps.
// One shader program serves both context kinds: the sources differ only in their version line.
#include "platform/gl_device_sdl.h"

#include <SDL.h>
#include <epoxy/gl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host.h"

namespace zq {
namespace {

const char *const kDesktopVersionLine = "#version 330 core\n";
const char *const kEmbeddedVersionLine = "#version 300 es\n";
// High precision: key colours are compared to a quarter of an 8-bit step, and the blend programs'
// integer products take up to 32 bits (a fragment shader's ints are medium precision by default).
// It follows the defines, which may begin with #extension lines (those come before any other code).
const char *const kEmbeddedPrecisionLine = "precision highp float;\nprecision highp int;\n";

// A quad over the whole viewport; the texture rectangle comes from a uniform.
const char *const kPresentVertexShader = R"(
uniform vec4 u_source;  // x, y, width, height in texture coordinates
out vec2 v_uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    v_uv = u_source.xy + corner * u_source.zw;
    // The back buffer's top row is its first; the window's top is +1.
    gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
)";

const char *const kPresentFragmentShader = R"(
uniform sampler2D u_picture;
in vec2 v_uv;
out vec4 o_color;
void main() { o_color = vec4(texture(u_picture, v_uv).rgb, 1.0); }
)";

// Graph quads: positions in back-buffer pixels; the back buffer's first row is the picture's top.
const char *const kQuadVertexShader = R"(
uniform vec2 u_targetSize;
in vec2 a_position;
in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_position / u_targetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// A keyed picture's key pixels carry alpha 0: the test drops alpha 16/255 and below (KEYED 1).
// A render target's key is its colour instead (KEYED 2). These programs serve unblended draws at
// white brightness, the common case, with as little work per pixel as can be: one program per
// KEYED (a #define line before the source), as a rasteriser on the processor runs every branch of
// a uniform at every pixel, and leaves its fast paths for any shader that may discard.
const char *const kQuadFragmentShader = R"(
uniform sampler2D u_picture;
uniform vec3 u_keyColor;
in vec2 v_uv;
out vec4 o_color;
void main() {
    vec4 texel = texture(u_picture, v_uv);
#if KEYED == 1
    if (texel.a * 255.0 <= 16.5) discard;
#elif KEYED == 2
    if (all(lessThan(abs(texel.rgb - u_keyColor), vec3(0.25 / 255.0)))) discard;
#endif
    o_color = vec4(texel.rgb, 1.0);
}
)";

// The plain program for quads of several textures: each vertex says which (a_slot, 0 to 7).
const char *const kMultiVertexShader = R"(
uniform vec2 u_targetSize;
in vec2 a_position;
in vec2 a_uv;
in int a_slot;
out vec2 v_uv;
flat out int v_slot;
void main() {
    v_uv = a_uv;
    v_slot = a_slot;
    gl_Position = vec4(a_position / u_targetSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Samplers are picked by constant indices, as the shading language of OpenGL 3.3 requires; one
// level and nearest filtering make the explicit level 0 the texel the plain program reads.
const char *const kMultiFragmentShader = R"(
uniform sampler2D u_pictures[8];
in vec2 v_uv;
flat in int v_slot;
out vec4 o_color;
void main() {
    vec4 texel;
    switch (v_slot) {
    case 0: texel = textureLod(u_pictures[0], v_uv, 0.0); break;
    case 1: texel = textureLod(u_pictures[1], v_uv, 0.0); break;
    case 2: texel = textureLod(u_pictures[2], v_uv, 0.0); break;
    case 3: texel = textureLod(u_pictures[3], v_uv, 0.0); break;
    case 4: texel = textureLod(u_pictures[4], v_uv, 0.0); break;
    case 5: texel = textureLod(u_pictures[5], v_uv, 0.0); break;
    case 6: texel = textureLod(u_pictures[6], v_uv, 0.0); break;
    default: texel = textureLod(u_pictures[7], v_uv, 0.0); break;
    }
#if KEYED == 1
    if (texel.a * 255.0 <= 16.5) discard;
#endif
    o_color = vec4(texel.rgb, 1.0);
}
)";

// Set by tests only: the shader sources get a line no compiler accepts, so the failure path runs.
const char *const kBreakShadersVariable = "ZQ_TEST_BREAK_SHADERS";
// Set by tests only: blend programs made after the device's start do not compile.
const char *const kBreakLaterVariantsVariable = "ZQ_TEST_BREAK_BLEND_VARIANTS";
// Set by tests only: the device is made on an OpenGL ES 3.0 context even where desktop GL exists.
const char *const kEmbeddedOnlyVariable = "ZQ_TEST_GL_ES";
// Set by tests only: the shaders do not read their target, as where no texture barrier is offered.
const char *const kNoTargetReadsVariable = "ZQ_TEST_NO_TARGET_READS";
// Set by tests only: the shaders read their target as a texture between barriers, as where the
// context offers no framebuffer fetch.
const char *const kTargetBarriersVariable = "ZQ_TEST_TARGET_BARRIERS";

// Set by tests only: draws show several textures at once on a software rasteriser too.
const char *const kBatchTexturesVariable = "ZQ_TEST_BATCH_TEXTURES";

bool TestVariableSet(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// Every other state: the source texel (interpolated, or picked by the scaler's 16.16 stepping),
// inversion and brightness, and the coverage k from the parameter, the texel's alpha and the blend
// image's weight. OUTPUT says what the blend equation receives: 0 the colour with k as alpha,
// 1 the colour times k, 2 the factor 1 - k (1 - colour) that multiplies the target.
//
// The state's discrete choices (EXACT, SIXTEEN, KEYED, TEXTURE_ALPHA, ALPHA_TRANS, INVERT, OUTPUT,
// WEIGHTED, STRETCHED, GLYPHS, BRIGHT) are #define lines put before this source, one program for each
// combination drawn: a rasteriser on the processor runs every branch of a uniform at every pixel.
//
// Where the shader may read its target, EXACT names the software kernel's mode instead and the
// shader writes the pixel the kernel writes, with blending off: source, target, alpha and weight
// as integers in the target's channel widths (5-6-5 or 8 bits), and the kernel's products, shifts,
// tables and guard-bit saturation on them. Modes: 1 copy, 2 alpha, 3 alpha's halving average at
// parameter 128, 4 add, 5 add at 255, 6 subtract, 7 subtract at 255, 8 multiply, 9 invert,
// 10 multiply alpha. FETCH 1: the pixel under the fragment is read through framebuffer fetch, in
// draw order (the source then starts with the extension's #extension line); FETCH 0: from the
// target bound as a texture, which the device makes readable with barriers.
const char *const kBlendFragmentShader = R"(
uniform sampler2D u_picture;
uniform sampler2D u_weights;
#if !FETCH
uniform sampler2D u_target;
#endif
uniform int u_p;
uniform ivec3 u_brightness;
uniform vec3 u_keyColor;
uniform vec3 u_bright;
uniform float u_param;
uniform ivec2 u_weightShift;
uniform ivec2 u_ramp;  // position offset, range + 1
uniform ivec4 u_mapOrigin;  // target origin x, y; piece x, y
uniform ivec4 u_mapFactor;  // factors x, y; source width, height
uniform ivec2 u_mirror;
uniform vec3 u_text;
uniform vec3 u_edge;
uniform vec3 u_steps;  // the target's channel maxima
in vec2 v_uv;
#if FETCH
layout(location = 0) inout vec4 o_color;
#else
out vec4 o_color;
#endif

// The target's channel widths: 5-6-5 or 8 bits.
ivec3 Widths() { return SIXTEEN != 0 ? ivec3(5, 6, 5) : ivec3(8); }

int Weight(ivec2 texel) {
    int w = int(texelFetch(u_weights, texel + u_weightShift, 0).r * 255.0 + 0.5);
    return clamp(256 * w / u_ramp.y + 256 - u_ramp.x, 0, 255);
}

// (2^shift d + (x - d) f) >> shift, shifting arithmetically.
ivec3 Lerp(ivec3 d, ivec3 x, int f, int shift) { return d + (((x - d) * f) >> shift); }
// The same for shift 24, whose products would overflow 32 bits: f split at its eighth bit.
ivec3 Lerp24(ivec3 d, ivec3 x, int f) {
    ivec3 e = x - d;
    return d + ((e * (f >> 8) + ((e * (f & 255)) >> 8)) >> 16);
}
// x / 255 and x / 63 for 0 <= x <= 65534 and 0 <= x <= 3969, without a division: a rasteriser on
// the processor has no vector division and divides lane by lane.
ivec3 Div255(ivec3 x) { return (x + 1 + (x >> 8)) >> 8; }
ivec3 Div63(ivec3 x) { return (x * 2081) >> 17; }
// trunc(p (x - d) / 255), toward zero.
ivec3 TowardZero(ivec3 e, int p) { return sign(e) * Div255(abs(e) * p); }

// Saturating add and subtract on blue, green and red with the software renderer's guard bits:
// green and red lose their low bit to the carry or borrow of the channel below; on 5-6-5 a
// saturated green keeps its low bit from below, a subtracted green loses it.
ivec3 GuardedAdd(ivec3 d, ivec3 s, bool full, ivec3 top) {
    if (full && SIXTEEN == 0) return min(d + s, top);
    int b = d.b + s.b;
    int cb = b > top.b ? 1 : 0;
    int g = (d.g & ~1) + (s.g & ~1) + cb;
    int cg = g > top.g ? 1 : 0;
    int r = (d.r & ~1) + (s.r & ~1) + cg;
    ivec3 result = ivec3(min(r, top.r), cg != 0 ? (SIXTEEN != 0 ? 62 | cb : 255) : g, min(b, top.b));
    if (!full) result |= ivec3((d.r | s.r) & 1, (d.g | s.g) & 1, 0);
    return result;
}
ivec3 GuardedSubtract(ivec3 d, ivec3 s, bool full) {
    if (full && SIXTEEN == 0) return max(d - s, 0);
    int b = d.b - s.b;
    int g = (d.g | 1) - (s.g & ~1) - (b < 0 ? 1 : 0);
    int r = (d.r | 1) - (s.r & ~1) - (g < 0 ? 1 : 0);
    return ivec3(max(r, 0), g < 0 ? 0 : (SIXTEEN != 0 ? g & 62 : g), max(b, 0));
}

// The software kernel's pixel for the source texel over the target's pixel.
vec4 Exact(vec4 texel, ivec2 at) {
    ivec3 width = Widths();
    ivec3 top = (ivec3(1) << width) - 1;
    // Texels hold 5-6-5 values widened by repeating their top bits: the top bits are the value.
    ivec3 s = ivec3(texel.rgb * 255.0 + 0.5) >> (8 - width);
#if FETCH
    vec3 under = o_color.rgb;
#else
    vec3 under = texelFetch(u_target, ivec2(gl_FragCoord.xy), 0).rgb;
#endif
    ivec3 d = ivec3(under * vec3(top) + 0.5);
    int a = int(texel.a * 255.0 + 0.5);
    int p = u_p;
    const bool alpha = TEXTURE_ALPHA != 0, weighted = WEIGHTED != 0;
#if EXACT == 9
    s = top - s;
#endif
#if BRIGHT
    s = Div255(s * u_brightness);
#endif
    // Under trans alpha 255 is an opaque pixel, and alpha 0 is skipped where the mode skips it.
#if !TEXTURE_ALPHA
    const bool opaque = true;
#elif ALPHA_TRANS
    bool opaque = a == 255;
#if EXACT >= 2 && EXACT <= 7
    // (The copy's blend leaves such a pixel as it is anyway.)
    if (a == 0) discard;
#endif
#else
    const bool opaque = false;
#endif
#if WEIGHTED
    int t = Weight(at);
#else
    const int t = 0;
#endif
    ivec3 r;
#if EXACT == 1
    if (!weighted) r = opaque ? s : Lerp(d, s, a, 8);
    else r = opaque ? Lerp(d, s, t, 8) : Lerp(d, s, t * a, 16);
#elif EXACT == 2 || EXACT == 3
    {
        if (weighted) {
            r = opaque ? Lerp(d, s, t * p, 16) : Lerp24(d, s, t * a * p);
        } else if (!opaque) {
            r = Lerp(d, s, a * p, 16);
        } else if (EXACT == 3) {
            r = (s >> 1) + (d >> 1);
        } else if (SIXTEEN == 0) {
            r = Lerp(d, s, p, 8);
        } else if (alpha) {
            r = d + TowardZero(s - d, p);
        } else {
            int k = p >> 2;
            r = Div63(s * k + d * (63 - k));
        }
    }
#elif EXACT <= 7
    {
        const bool full = EXACT == 5 || EXACT == 7;
        ivec3 scaled;
        if (weighted) scaled = opaque ? (s * t * p) >> 16 : ivec3((uvec3(s) * uint(t * a) * uint(p)) >> 24u);
        else if (opaque) scaled = Div255(s * p);
        else if (SIXTEEN == 0) scaled = (s * a * p) >> 16;
        else scaled = Div255(((s * a) >> 8) * p);
#if EXACT <= 5
        r = GuardedAdd(d, scaled, full, top);
#else
        r = GuardedSubtract(d, scaled, full);
#endif
    }
#elif EXACT == 8
    {
        if (!weighted) r = opaque ? (d * s) >> width : (d * s * a) >> (width + 8);
        else if (opaque) r = (d * s * t) >> (width + 8);
        else r = ivec3((uvec3(d * s) * uint(t * a)) >> uvec3(width + 16));
    }
#else
    {
        // Toward a goal: the inverted source, or target times source.
#if EXACT == 10
        ivec3 x = (s * d) >> width;
#else
        ivec3 x = s;
#endif
        if (weighted) r = opaque ? Lerp(d, x, t * p, 16) : Lerp24(d, x, t * a * p);
        else if (!opaque) r = Lerp(d, x, a * p, 16);
        else if (SIXTEEN == 0) r = Lerp(d, x, p, 8);
        else r = d + TowardZero(x - d, p);
    }
#endif
    // Widened as the textures hold 5-6-5 values, which a 5-6-5 target rounds back.
#if SIXTEEN
    r = (r << (8 - width)) | (r >> (2 * width - 8));
#endif
    return vec4(vec3(r) * (1.0 / 255.0), 1.0);
}

void main() {
    ivec2 texel;
    vec4 source;
#if STRETCHED
    {
        uvec2 step = uvec2(ivec2(gl_FragCoord.xy) - u_mapOrigin.xy);
        ivec2 index = ivec2(min(step * 65536u / uvec2(u_mapFactor.xy), uvec2(u_mapFactor.zw - 1)));
        if (u_mirror.x != 0) index.x = u_mapFactor.z - 1 - index.x;
        if (u_mirror.y != 0) index.y = u_mapFactor.w - 1 - index.y;
        texel = index - u_mapOrigin.zw;
        source = texelFetch(u_picture, texel, 0);
    }
#else
    source = texture(u_picture, v_uv);
    texel = ivec2(floor(v_uv * vec2(textureSize(u_picture, 0))));
#endif
#if GLYPHS
    {
        // A glyph cell: the text or edge colour with its coverage in 256ths (256: opaque).
        int body = int(source.r * 255.0 + 0.5), edge = int(source.g * 255.0 + 0.5);
        if (body == 0 && (edge == 0 || GLYPHS == 1 || GLYPHS == 3)) discard;
        vec3 ink = u_text;
        int coverage = 256;
        if (GLYPHS == 2 && body == 0) {
            ink = u_edge;
        } else if (GLYPHS == 3 && body < 15) {
            coverage = 16 * body;
        } else if (GLYPHS == 4 && body == 0) {
            ink = u_edge;
            coverage = 16 * edge;
        } else if (GLYPHS == 4 && body < 15) {
            // The edge colour moved toward the text colour in the target's own channel steps.
            coverage = edge * (15 - body) + 16 * body;
            int weight = body * 4096 / coverage;
            ivec3 text = ivec3(u_text * u_steps + 0.5), rim = ivec3(u_edge * u_steps + 0.5);
            ink = vec3(rim + (((text - rim) * weight) >> 8)) / u_steps;
        }
        // The coverage weighs the source as a picture's alpha does (times 255 / 256 below).
        source = vec4(ink, float(coverage) / 255.0);
#if EXACT
        {
            // The pixel of the work image the software renderer draws strings through: the colour
            // in the target's steps (as a texel holds them), the coverage as its alpha.
            ivec3 inkSteps = ivec3(ink * u_steps + 0.5) << (8 - Widths());
            source = vec4(vec3(inkSteps) / 255.0, float(min(coverage, 255)) / 255.0);
        }
#endif
    }
#endif
#if KEYED == 1
    if (source.a * 255.0 <= 16.5) discard;
#elif KEYED == 2
    if (all(lessThan(abs(source.rgb - u_keyColor), vec3(0.25 / 255.0)))) discard;
#endif
#if EXACT
    o_color = Exact(source, texel);
#else
#if INVERT
    vec3 color = 1.0 - source.rgb;
#else
    vec3 color = source.rgb;
#endif
    color *= u_bright;
    // Alpha and weights count in 256ths, as the software renderer's shifts do.
    float k = u_param;
#if TEXTURE_ALPHA
    k *= source.a * (255.0 / 256.0);
#endif
#if WEIGHTED
    k *= float(Weight(texel)) / 256.0;
#endif
    // Scaled colours lean half a step down, so that the target's rounding truncates as the
    // software renderer's integer products do.
#if OUTPUT == 0
    o_color = vec4(color, k);
#elif OUTPUT == 1
    o_color = vec4(max(color * k - 0.49 / 255.0, 0.0), 1.0);
#else
    o_color = vec4(1.0 - k * (1.0 - color), 1.0);
#endif
#endif
}
)";

struct FormatDescription {
    GLenum internalFormat;
    bool compressed;
};

FormatDescription Describe(DeviceFormat format) {
    switch (format) {
    case DeviceFormat::R5G6B5: return {GL_RGB565, false};
    case DeviceFormat::X1R5G5B5: return {GL_RGB5, false};
    case DeviceFormat::X8R8G8B8: return {GL_RGB8, false};
    case DeviceFormat::A4R4G4B4: return {GL_RGBA4, false};
    case DeviceFormat::A8R8G8B8: return {GL_RGBA8, false};
    case DeviceFormat::A1R5G5B5: return {GL_RGB5_A1, false};
    case DeviceFormat::DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, true};
    case DeviceFormat::DXT2:
    case DeviceFormat::DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, true};
    case DeviceFormat::DXT4:
    case DeviceFormat::DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, true};
    case DeviceFormat::D16: return {GL_DEPTH_COMPONENT16, false};
    case DeviceFormat::D24X8: return {GL_DEPTH_COMPONENT24, false};
    case DeviceFormat::D32: return {GL_DEPTH_COMPONENT32, false};
    case DeviceFormat::None: break;
    }
    return {0, false};
}

bool IsDepth(DeviceFormat format) {
    return format == DeviceFormat::D16 || format == DeviceFormat::D24X8 || format == DeviceFormat::D32;
}

// Storage for a texture's one level: immutable where the context offers it, else the classic way
// (OpenGL 3.3 itself has no glTexStorage2D).
void AllocateTexture(GLenum internalFormat, int width, int height) {
    if (epoxy_gl_version() >= 42 || epoxy_is_desktop_gl() == 0 || epoxy_has_gl_extension("GL_ARB_texture_storage")) {
        glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, width, height);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
}

void CopyGlString(GLenum name, char *out) {
    const GLubyte *text = glGetString(name);
    std::snprintf(out, kGlStringSize, "%s", text ? reinterpret_cast<const char *>(text) : "");
}

class SdlGlDevice final : public GlDevice {
public:
    SdlGlDevice(SDL_Window *window, SDL_GLContext context, bool embedded) : window_(window), context_(context) {
        ReadGlDriverInfo(embedded, &info_);
    }
    ~SdlGlDevice() override;

    bool BuildShaders();

    const GlDriverInfo &Info() const override { return info_; }
    bool OffersFormat(DeviceFormat format, FormatUse use) override;
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    bool CreateBackBuffer(int width, int height, int bitsPerPixel) override;
    bool UploadBackBuffer(const PresentRequest &picture) override;
    bool PresentBackBuffer(const PresentRequest &placement) override;
    bool ReadBackBuffer(void *pixels, int pitch) override;
    bool ClearBackBuffer(int red, int green, int blue) override;
    int CreateTexture(int width, int height) override;
    bool UploadTexture(int texture, int width, int height, const uint8_t *rgba) override;
    bool UploadTextureRect(int texture, int x, int y, int width, int height, const uint8_t *rgba) override;
    void ReleaseTexture(int texture) override;
    bool DrawQuads(const QuadState &state, const QuadVertex *vertices, int quadCount, const int *textures,
                   int textureCount) override;
    QuadVertex *QuadSpace() override;
    int CreateTargetTexture(int width, int height, int bitsPerPixel) override;
    bool SelectTarget(int texture) override;
    bool FillTarget(int x, int y, int width, int height, int red, int green, int blue) override;
    bool ReadTargetTexture(int texture, uint8_t *rgba) override;
    bool CopyTargetToTexture(int x, int y, int width, int height, int texture, int toX, int toY) override;
    void SetTargetKey(int texture, uint32_t pixel) override;
    bool IsLost() override;
    void SimulateLoss() override { lost_ = true; }
    const char *LastError() const override { return error_.c_str(); }

private:
    // The fragment source gets the defines (lines of #define) after its version line.
    GLuint CompileShader(GLenum kind, const char *body, const char *defines);
    GLuint LinkProgram(const char *vertexBody, const char *fragmentBody, const char *defines = "");
    bool BuildQuadBuffers();
    bool BuildBlendProgram();
    // The blend program made for the key's choices: from the cache, else built and kept. Null
    // when it cannot be built (error_ holds the driver's message).
    struct BlendVariant;
    const BlendVariant *BlendVariantFor(uint32_t key);
    // How keyed texels are found (0 none, 1 by alpha, 2 by the target texture's key colour, which
    // goes to *key).
    int KeyMode(const QuadState &state, const float **key) const;
    // Whether the state's quads are computed from the target's pixels in the shader.
    bool ReadsTarget(const QuadState &state) const;
    // Draws count quads of the vertex buffer from the first, whose vertices start at baseVertex.
    void DrawQuadRange(int first, int count, int baseVertex);
    // The quads put in layers for drawing with barriers between: each quad one layer above the
    // highest layer of the earlier quads that may share a pixel with it (by cells of a coarse grid
    // over the target), so no two quads of a layer share a pixel and each quad is drawn after
    // those it covers. Returns the quads layer by layer; layerEnds_ holds where each layer ends.
    const QuadVertex *LayerQuads(const QuadVertex *vertices, int quadCount, int *layerCount);
    // Sets what differs between the state and the one the last draw used.
    // False when the state's blend program cannot be built.
    bool ApplyState(const QuadState &state);
    // The state's blend program in use, with its uniforms set.
    bool ApplyBlendUniforms(const QuadState &state);
    // The discrete choices of the state's blend program (BlendChoices packed); *key gets the key
    // colour of a keyed render target.
    uint32_t BlendKey(const QuadState &state, const float **key) const;
    // The plain state with several textures bound to units 0 and up.
    void ApplyMultiState(const QuadState &state, const int *textures, int textureCount);
    // DrawQuads' upload where no ring is mapped, by a buffer update: the base vertex of the quads.
    int WriteBufferQuads(const QuadVertex *vertices, int quadCount);
    // Where in the ring quadCount quads go next (from the start when they do not fit before its
    // end), once the device is done reading every part they reach.
    int RingStart(int quadCount);
    // After a draw of the quads from start: the parts the ring left are fenced behind it.
    void RingDrawn(int start, int quadCount);
    // The state cache: each setter calls OpenGL only when the value changes.
    void UseProgram(GLuint program);
    void BindTexture(GLuint texture);
    void BindFramebuffer(GLuint framebuffer);
    void ReleaseBackBuffer();
    // A texture of one level, sampled nearest and clamped at its edges, bound.
    GLuint NewTexture(GLenum internalFormat, int width, int height);
    // The selected target's framebuffer bound, with a viewport of its size.
    bool BindSelectedTarget();
    bool Fail(const std::string &why) {
        error_ = why;
        return false;
    }

    SDL_Window *window_;
    SDL_GLContext context_;
    GlDriverInfo info_ = {};
    std::string error_;
    GLuint presentProgram_ = 0;
    GLint presentSource_ = -1;
    GLuint emptyVertexArray_ = 0;
    // The plain programs by key mode (KeyMode), and those for several textures, unkeyed and keyed.
    struct PlainProgram {
        GLuint program;
        GLint targetSize, keyColor;
    };
    PlainProgram quadPrograms_[3] = {};
    PlainProgram multiPrograms_[2] = {};
    GLuint quadVertexArray_ = 0, quadVertices_ = 0, quadIndices_ = 0;
    // The blend programs made so far, one per key of discrete choices (BlendKey), with their
    // uniforms by name in kBlendUniformNames' order. A draw takes the last one used when the key
    // is the same, else looks through the few others.
    struct BlendVariant {
        uint32_t key;
        GLuint program;
        GLint uniforms[16];
    };
    std::vector<BlendVariant> blendVariants_;
    size_t blendVariant_ = 0;  // the last one used
    std::vector<uint32_t> failedVariants_;  // keys whose program the driver refused
    GLuint samplers_[3] = {};  // point, linear, anisotropic
    GLuint currentProgram_ = 0, currentTexture_ = 0, currentFramebuffer_ = 0;
    QuadState applied_;          // the state of the last draw
    bool stateApplied_ = false;  // applied_ holds for the context (false after other drawing)
    int quadsWritten_ = kMaxQuadsPerDraw;  // quads in the vertex buffer since it was last orphaned
    // Where the context offers it, the vertex buffer is a ring of kRingParts parts of
    // kMaxQuadsPerDraw quads, mapped once for good: batches are copied straight into it, and a
    // fence per part tells when the device is done with a part that is about to be written again.
    static constexpr int kRingParts = 4;
    QuadVertex *mapped_ = nullptr;
    GLsync partFences_[kRingParts] = {};
    int part_ = 0;  // the part written in
    int spaceStart_ = -1;  // where QuadSpace's room starts in the ring, -1 when none is handed out
    bool baseVertex_ = false;               // glDrawElementsBaseVertex is offered
    bool barrierNv_ = false;                // the texture barrier is the NV extension's
    bool fetch_ = false;                    // blend programs read their target by framebuffer fetch
    // LayerQuads' working storage, kept between draws.
    std::vector<int> cellTops_, quadLayers_, layerEnds_, layerStarts_;
    std::vector<QuadVertex> layered_;
    int viewportWidth_ = -1, viewportHeight_ = -1;
    GLuint backTexture_ = 0;
    GLuint backFramebuffer_ = 0;
    int backWidth_ = 0, backHeight_ = 0, backBits_ = 0;
    std::vector<uint8_t> swizzled_;  // 32-bit rows reordered for an ES context, which lacks BGRA

    // A render target texture's framebuffer, size, depth and key colour (as the texture samples).
    struct Target {
        GLuint framebuffer;
        int width, height, bits;
        bool keyed;
        float key[3];
    };
    std::unordered_map<GLuint, Target> targets_;
    GLuint selected_ = 0;  // the target texture drawn in, 0 for the back buffer
    int targetBits_ = 0;  // the selected target's depth
    bool resetNotified_ = false;  // the context reports driver resets
    bool lost_ = false;
};

SdlGlDevice::~SdlGlDevice() {
    SDL_GL_MakeCurrent(window_, context_);
    ReleaseBackBuffer();
    for (auto &entry : targets_) {
        glDeleteFramebuffers(1, &entry.second.framebuffer);
        glDeleteTextures(1, &entry.first);
    }
    if (presentProgram_) glDeleteProgram(presentProgram_);
    for (const PlainProgram &plain : quadPrograms_) {
        if (plain.program) glDeleteProgram(plain.program);
    }
    for (const PlainProgram &plain : multiPrograms_) {
        if (plain.program) glDeleteProgram(plain.program);
    }
    for (const BlendVariant &variant : blendVariants_) glDeleteProgram(variant.program);
    if (samplers_[0]) glDeleteSamplers(3, samplers_);
    if (emptyVertexArray_) glDeleteVertexArrays(1, &emptyVertexArray_);
    if (quadVertexArray_) glDeleteVertexArrays(1, &quadVertexArray_);
    for (GLsync fence : partFences_) {
        if (fence) glDeleteSync(fence);
    }
    if (quadVertices_) glDeleteBuffers(1, &quadVertices_);
    if (quadIndices_) glDeleteBuffers(1, &quadIndices_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
}

GLuint SdlGlDevice::CompileShader(GLenum kind, const char *body, const char *defines) {
    const char *sources[5] = {info_.embedded ? kEmbeddedVersionLine : kDesktopVersionLine, defines,
                              info_.embedded ? kEmbeddedPrecisionLine : "", body,
                              TestVariableSet(kBreakShadersVariable) ? "this line is no shader code\n" : ""};
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 5, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char message[1024] = "";
    glGetShaderInfoLog(shader, sizeof message, nullptr, message);
    error_ = std::string("shader compile error: ") + message;
    glDeleteShader(shader);
    return 0;
}

GLuint SdlGlDevice::LinkProgram(const char *vertexBody, const char *fragmentBody, const char *defines) {
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexBody, "");
    GLuint fragment = vertex ? CompileShader(GL_FRAGMENT_SHADER, fragmentBody, defines) : 0;
    if (!fragment) {
        if (vertex) glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_uv");
    glBindAttribLocation(program, 2, "a_slot");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char message[1024] = "";
    glGetProgramInfoLog(program, sizeof message, nullptr, message);
    error_ = std::string("shader link error: ") + message;
    glDeleteProgram(program);
    return 0;
}

bool SdlGlDevice::BuildShaders() {
    presentProgram_ = LinkProgram(kPresentVertexShader, kPresentFragmentShader);
    if (!presentProgram_) return false;
    presentSource_ = glGetUniformLocation(presentProgram_, "u_source");
    UseProgram(presentProgram_);
    glUniform1i(glGetUniformLocation(presentProgram_, "u_picture"), 0);
    const char *const keyDefines[3] = {"#define KEYED 0\n", "#define KEYED 1\n", "#define KEYED 2\n"};
    for (int mode = 0; mode < 3; ++mode) {
        PlainProgram &plain = quadPrograms_[mode];
        plain.program = LinkProgram(kQuadVertexShader, kQuadFragmentShader, keyDefines[mode]);
        if (!plain.program) return false;
        plain.targetSize = glGetUniformLocation(plain.program, "u_targetSize");
        plain.keyColor = glGetUniformLocation(plain.program, "u_keyColor");
        UseProgram(plain.program);
        glUniform1i(glGetUniformLocation(plain.program, "u_picture"), 0);
    }
    for (int mode = 0; mode < 2; ++mode) {
        PlainProgram &multi = multiPrograms_[mode];
        multi.program = LinkProgram(kMultiVertexShader, kMultiFragmentShader, keyDefines[mode]);
        if (!multi.program) return false;
        multi.targetSize = glGetUniformLocation(multi.program, "u_targetSize");
        UseProgram(multi.program);
        for (int unit = 0; unit < kMaxBatchTextures; ++unit) {
            const std::string name = "u_pictures[" + std::to_string(unit) + "]";
            glUniform1i(glGetUniformLocation(multi.program, name.c_str()), unit);
        }
    }
    // A core context draws only with a vertex array bound, even one without attributes.
    glGenVertexArrays(1, &emptyVertexArray_);
    if (!BuildQuadBuffers() || !BuildBlendProgram()) return false;
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    baseVertex_ = !info_.embedded || epoxy_gl_version() >= 32;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Driver resets are reported only to a context made to hear of them.
    if (epoxy_has_gl_extension("GL_ARB_robustness") || epoxy_has_gl_extension("GL_KHR_robustness") ||
        epoxy_gl_version() >= 45) {
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY_ARB, &strategy);
        resetNotified_ = strategy == GL_LOSE_CONTEXT_ON_RESET_ARB;
    }
    return glGetError() == GL_NO_ERROR || Fail("the shaders cannot be set up");
}

// One vertex buffer, refilled for each batch, and the indices of kMaxQuadsPerDraw quads as two
// triangles each, made once.
bool SdlGlDevice::BuildQuadBuffers() {
    glGenVertexArrays(1, &quadVertexArray_);
    glBindVertexArray(quadVertexArray_);
    glGenBuffers(1, &quadVertices_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    if (!info_.embedded && (epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage"))) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        const GLsizeiptr size = static_cast<GLsizeiptr>(sizeof(QuadVertex)) * 4 * kMaxQuadsPerDraw * kRingParts;
        glBufferStorage(GL_ARRAY_BUFFER, size, nullptr, flags);
        mapped_ = static_cast<QuadVertex *>(glMapBufferRange(GL_ARRAY_BUFFER, 0, size, flags));
    }
    if (mapped_ == nullptr) {
        glBufferData(GL_ARRAY_BUFFER, sizeof(QuadVertex) * 4 * kMaxQuadsPerDraw, nullptr, GL_STREAM_DRAW);
    }
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void *>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribIPointer(2, 1, GL_INT, sizeof(QuadVertex), reinterpret_cast<void *>(offsetof(QuadVertex, slot)));
    std::vector<uint16_t> indices(static_cast<size_t>(kMaxQuadsPerDraw) * 6);
    for (int quad = 0; quad < kMaxQuadsPerDraw; ++quad) {
        const uint16_t first = static_cast<uint16_t>(quad * 4);
        const uint16_t corners[6] = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                                     static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 3),
                                     static_cast<uint16_t>(first + 2)};
        std::memcpy(&indices[static_cast<size_t>(quad) * 6], corners, sizeof corners);
    }
    glGenBuffers(1, &quadIndices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    return glGetError() == GL_NO_ERROR || Fail("the vertex buffers cannot be made");
}

void SdlGlDevice::UseProgram(GLuint program) {
    if (program == currentProgram_) return;
    glUseProgram(program);
    currentProgram_ = program;
}

void SdlGlDevice::BindTexture(GLuint texture) {
    if (texture == currentTexture_) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    currentTexture_ = texture;
}

void SdlGlDevice::BindFramebuffer(GLuint framebuffer) {
    if (framebuffer == currentFramebuffer_) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    currentFramebuffer_ = framebuffer;
    viewportWidth_ = viewportHeight_ = -1;
}

GLuint SdlGlDevice::NewTexture(GLenum internalFormat, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    BindTexture(texture);
    AllocateTexture(internalFormat, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

int SdlGlDevice::CreateTexture(int width, int height) {
    const GLuint texture = NewTexture(GL_RGBA8, width, height);
    if (glGetError() != GL_NO_ERROR) {
        ReleaseTexture(static_cast<int>(texture));
        Fail("the texture cannot be made");
        return 0;
    }
    return static_cast<int>(texture);
}

bool SdlGlDevice::UploadTexture(int texture, int width, int height, const uint8_t *rgba) {
    return UploadTextureRect(texture, 0, 0, width, height, rgba);
}

bool SdlGlDevice::UploadTextureRect(int texture, int x, int y, int width, int height, const uint8_t *rgba) {
    BindTexture(static_cast<GLuint>(texture));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR || Fail("the texture cannot be filled");
}

void SdlGlDevice::ReleaseTexture(int texture) {
    GLuint name = static_cast<GLuint>(texture);
    if (currentTexture_ == name) currentTexture_ = 0;
    const auto target = targets_.find(name);
    if (target != targets_.end()) {
        if (currentFramebuffer_ == target->second.framebuffer) BindFramebuffer(0);
        glDeleteFramebuffers(1, &target->second.framebuffer);
        targets_.erase(target);
        if (selected_ == name) selected_ = 0;
    }
    glDeleteTextures(1, &name);
    stateApplied_ = false;  // a new texture may get the name, with another key
}

int SdlGlDevice::CreateTargetTexture(int width, int height, int bitsPerPixel) {
    // 16-bit targets keep 5-6-5 values, so blending narrows as on a 16-bit back buffer; an ES
    // context takes no 8-bit uploads into such a texture and keeps 8-bit channels.
    const GLuint texture = NewTexture(bitsPerPixel == 16 && !info_.embedded ? GL_RGB565 : GL_RGBA8, width, height);
    Target target = {0, width, height, bitsPerPixel, false, {0, 0, 0}};
    glGenFramebuffers(1, &target.framebuffer);
    BindFramebuffer(target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    targets_[texture] = target;
    if (!complete || glGetError() != GL_NO_ERROR) {
        ReleaseTexture(static_cast<int>(texture));
        Fail("the render target cannot be made");
        return 0;
    }
    return static_cast<int>(texture);
}

bool SdlGlDevice::SelectTarget(int texture) {
    if (texture != 0 && targets_.count(static_cast<GLuint>(texture)) == 0) return Fail("no such render target");
    selected_ = static_cast<GLuint>(texture);
    return true;
}

bool SdlGlDevice::BindSelectedTarget() {
    GLuint framebuffer = backFramebuffer_;
    int width = backWidth_, height = backHeight_, bits = backBits_;
    if (selected_ != 0) {
        const Target &target = targets_.at(selected_);
        framebuffer = target.framebuffer;
        width = target.width;
        height = target.height;
        bits = target.bits;
    }
    if (!framebuffer) return Fail("no back buffer to draw in");
    // The target's size and depth are uniforms of the state.
    if (framebuffer != currentFramebuffer_) stateApplied_ = false;
    BindFramebuffer(framebuffer);
    targetBits_ = bits;
    if (viewportWidth_ != width || viewportHeight_ != height) {
        glViewport(0, 0, width, height);
        viewportWidth_ = width;
        viewportHeight_ = height;
    }
    return true;
}

bool SdlGlDevice::FillTarget(int x, int y, int width, int height, int red, int green, int blue) {
    if (!BindSelectedTarget()) return false;
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    stateApplied_ = false;  // the scissor test belongs to the quads' state
    return glGetError() == GL_NO_ERROR || Fail("the target cannot be filled");
}

bool SdlGlDevice::ReadTargetTexture(int texture, uint8_t *rgba) {
    const auto target = targets_.find(static_cast<GLuint>(texture));
    if (target == targets_.end()) return Fail("no such render target");
    BindFramebuffer(target->second.framebuffer);
    glReadPixels(0, 0, target->second.width, target->second.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR || Fail("the render target cannot be read");
}

bool SdlGlDevice::CopyTargetToTexture(int x, int y, int width, int height, int texture, int toX, int toY) {
    if (!BindSelectedTarget()) return false;
    BindTexture(static_cast<GLuint>(texture));
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, toX, toY, x, y, width, height);
    return glGetError() == GL_NO_ERROR || Fail("the target cannot be copied");
}

void SdlGlDevice::SetTargetKey(int texture, uint32_t pixel) {
    const auto found = targets_.find(static_cast<GLuint>(texture));
    if (found == targets_.end()) return;
    Target &target = found->second;
    target.keyed = true;
    if (target.bits == 32) {
        const uint32_t channels[3] = {pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF};
        for (int i = 0; i < 3; ++i) target.key[i] = static_cast<float>(channels[i]) / 255.0f;
        return;
    }
    // The texture samples 5-6-5 values as v / 31 or v / 63; an 8-bit texture holds them widened.
    const uint32_t red = pixel >> 11 & 0x1F, green = pixel >> 5 & 0x3F, blue = pixel & 0x1F;
    const bool narrow = !info_.embedded;
    target.key[0] = narrow ? static_cast<float>(red) / 31.0f : static_cast<float>(red << 3 | red >> 2) / 255.0f;
    target.key[1] = narrow ? static_cast<float>(green) / 63.0f : static_cast<float>(green << 2 | green >> 4) / 255.0f;
    target.key[2] = narrow ? static_cast<float>(blue) / 31.0f : static_cast<float>(blue << 3 | blue >> 2) / 255.0f;
}

bool SdlGlDevice::IsLost() {
    if (!lost_ && resetNotified_) {
        const GLenum status = epoxy_gl_version() >= 45 ? glGetGraphicsResetStatus() : glGetGraphicsResetStatusARB();
        lost_ = status != GL_NO_ERROR;
    }
    return lost_;
}

enum BlendUniform {
    kBright, kParam, kWeightShift, kRamp, kMapOrigin, kMapFactor, kMirror, kBlendTargetSize, kKeyColor, kText, kEdge,
    kSteps, kP, kBrightness, kBlendUniformCount
};
const char *const kBlendUniformNames[kBlendUniformCount] = {
    "u_bright", "u_param", "u_weightShift", "u_ramp", "u_mapOrigin", "u_mapFactor", "u_mirror", "u_targetSize",
    "u_keyColor", "u_text", "u_edge", "u_steps", "u_p", "u_brightness"};
// The texture unit the shader reads the target from (0: the picture, 1: the blend image).
constexpr int kTargetUnit = 2;

// The software kernel's mode for a state, as the blend shader numbers them.
int KernelMode(const QuadState &state) {
    switch (state.blend) {
    case QuadBlend::Copy: return 1;
    case QuadBlend::Alpha: return state.param == 128 && !state.textureAlpha && state.weightTexture == 0 ? 3 : 2;
    case QuadBlend::Add: return state.param == 255 ? 5 : 4;
    case QuadBlend::Subtract: return state.param == 255 ? 7 : 6;
    case QuadBlend::Multiply: return 8;
    case QuadBlend::Invert: return 9;
    case QuadBlend::MultiplyAlpha: return 10;
    }
    return 1;
}

// A blend program's discrete choices packed in bits; a choice that the program does not use is 0,
// so that states differing only there share a program.
struct BlendChoices {
    int exact;        // the kernel's mode where the target is read, 0 where blending does the rest
    bool sixteen;     // the target has 5-6-5 channels (exact only)
    int keyed;        // as KeyMode
    bool textureAlpha;
    bool alphaTrans;  // exact only
    bool invert;      // blending only
    int output;       // blending only
    bool weighted;
    bool stretched;
    int glyphs;
    bool bright;      // exact only: the brightness scales the source (it is below 255)
};

uint32_t PackChoices(const BlendChoices &c) {
    return uint32_t(c.exact) | uint32_t(c.sixteen) << 4 | uint32_t(c.keyed) << 5 | uint32_t(c.textureAlpha) << 7 |
           uint32_t(c.alphaTrans) << 8 | uint32_t(c.invert) << 9 | uint32_t(c.output) << 10 |
           uint32_t(c.weighted) << 12 | uint32_t(c.stretched) << 13 | uint32_t(c.glyphs) << 14 |
           uint32_t(c.bright) << 17;
}

int KeyedOf(uint32_t key) { return int(key >> 5 & 3); }
int ExactOf(uint32_t key) { return int(key & 15); }
bool WeightedOf(uint32_t key) { return (key >> 12 & 1) != 0; }
bool StretchedOf(uint32_t key) { return (key >> 13 & 1) != 0; }
int GlyphsOf(uint32_t key) { return int(key >> 14 & 7); }

// The #define lines that fix a key's choices in the blend source; a program that reads its target
// through framebuffer fetch (fetch) first enables the extension.
std::string BlendDefines(uint32_t key, bool fetch) {
    fetch = fetch && ExactOf(key) != 0;
    char text[384];
    std::snprintf(text, sizeof text,
                  "%s#define FETCH %d\n#define EXACT %d\n#define SIXTEEN %d\n#define KEYED %d\n#define TEXTURE_ALPHA %d\n"
                  "#define ALPHA_TRANS %d\n#define INVERT %d\n#define OUTPUT %d\n#define WEIGHTED %d\n"
                  "#define STRETCHED %d\n#define GLYPHS %d\n#define BRIGHT %d\n",
                  fetch ? "#extension GL_EXT_shader_framebuffer_fetch : require\n" : "", int(fetch), ExactOf(key),
                  int(key >> 4 & 1), KeyedOf(key), int(key >> 7 & 1), int(key >> 8 & 1),
                  int(key >> 9 & 1), int(key >> 10 & 3), int(WeightedOf(key)), int(StretchedOf(key)), GlyphsOf(key),
                  int(key >> 17 & 1));
    return text;
}

const SdlGlDevice::BlendVariant *SdlGlDevice::BlendVariantFor(uint32_t key) {
    if (blendVariant_ < blendVariants_.size() && blendVariants_[blendVariant_].key == key) {
        return &blendVariants_[blendVariant_];
    }
    for (size_t i = 0; i < blendVariants_.size(); ++i) {
        if (blendVariants_[i].key != key) continue;
        blendVariant_ = i;
        return &blendVariants_[i];
    }
    // A refused program is not tried again at every draw.
    if (std::find(failedVariants_.begin(), failedVariants_.end(), key) != failedVariants_.end()) return nullptr;
    std::string defines = BlendDefines(key, fetch_);
    if (!blendVariants_.empty() && TestVariableSet(kBreakLaterVariantsVariable)) defines += "this line is no shader code\n";
    const GLuint program = LinkProgram(kQuadVertexShader, kBlendFragmentShader, defines.c_str());
    if (!program) {
        failedVariants_.push_back(key);
        return nullptr;
    }
    BlendVariant variant = {key, program, {}};
    for (int i = 0; i < kBlendUniformCount; ++i) variant.uniforms[i] = glGetUniformLocation(program, kBlendUniformNames[i]);
    UseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_picture"), 0);
    glUniform1i(glGetUniformLocation(program, "u_weights"), 1);
    glUniform1i(glGetUniformLocation(program, "u_target"), kTargetUnit);
    blendVariants_.push_back(variant);
    blendVariant_ = blendVariants_.size() - 1;
    return &blendVariants_.back();
}

bool SdlGlDevice::BuildBlendProgram() {
    // Framebuffer fetch hands the shader the pixel under it as earlier fragments left it, in draw
    // order, so overlapping quads go in one draw call. Failing that, a texture barrier makes a
    // target's pixels written by one draw readable by the next.
    const bool reads = !TestVariableSet(kNoTargetReadsVariable);
    fetch_ = reads && !TestVariableSet(kTargetBarriersVariable) &&
             epoxy_has_gl_extension("GL_EXT_shader_framebuffer_fetch");
    const bool barrier = reads && !fetch_ &&
                         ((!info_.embedded && epoxy_gl_version() >= 45) ||
                          epoxy_has_gl_extension("GL_ARB_texture_barrier") ||
                          epoxy_has_gl_extension("GL_NV_texture_barrier"));
    info_.readsTarget = fetch_ || barrier;
    info_.fetchesTarget = fetch_;
    barrierNv_ = barrier && !(!info_.embedded && epoxy_gl_version() >= 45) &&
                 !epoxy_has_gl_extension("GL_ARB_texture_barrier");
    // Samplers carry the filter, so a texture's own parameters never change with SetFilterMode.
    glGenSamplers(3, samplers_);
    for (int i = 0; i < 3; ++i) {
        const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
        glSamplerParameterf(samplers_[2], GL_TEXTURE_MAX_ANISOTROPY, most);
    }
    // The program of sprites with per-pixel alpha is made now: a driver that refuses the blend
    // source refuses it here, and the device falls back as for the other shaders.
    BlendChoices common = {};
    common.exact = info_.readsTarget ? 2 : 0;
    common.textureAlpha = true;
    if (BlendVariantFor(PackChoices(common)) == nullptr) return false;
    return glGetError() == GL_NO_ERROR || Fail("the blend program cannot be set up");
}

uint32_t SdlGlDevice::BlendKey(const QuadState &state, const float **key) const {
    BlendChoices c = {};
    c.exact = ReadsTarget(state) ? KernelMode(state) : 0;
    c.keyed = KeyMode(state, key);
    c.textureAlpha = state.textureAlpha;
    c.weighted = state.weightTexture != 0;
    c.stretched = state.stretched;
    c.glyphs = state.glyphs;
    if (c.exact != 0) {
        c.sixteen = targetBits_ == 16;
        c.alphaTrans = state.alphaTrans;
        c.bright = state.red != 255 || state.green != 255 || state.blue != 255;
    } else {
        c.invert = state.blend == QuadBlend::Invert;
        const bool scaling = state.blend == QuadBlend::Add || state.blend == QuadBlend::Subtract ||
                             state.blend == QuadBlend::Multiply;
        c.output = state.blend == QuadBlend::MultiplyAlpha ? 2 : (scaling ? 1 : 0);
    }
    return PackChoices(c);
}

bool SdlGlDevice::ApplyBlendUniforms(const QuadState &state) {
    const float *key = nullptr;
    const uint32_t choices = BlendKey(state, &key);
    const BlendVariant *variant = BlendVariantFor(choices);
    if (variant == nullptr) return false;
    UseProgram(variant->program);
    const GLint *u = variant->uniforms;
    glUniform2f(u[kBlendTargetSize], static_cast<float>(viewportWidth_), static_cast<float>(viewportHeight_));
    if (key != nullptr) glUniform3fv(u[kKeyColor], 1, key);
    if (ExactOf(choices) != 0) {
        glUniform1i(u[kP], state.param);
        glUniform3i(u[kBrightness], state.red, state.green, state.blue);
    } else {
        glUniform3f(u[kBright], state.red / 255.0f, state.green / 255.0f, state.blue / 255.0f);
        // Copy and multiply have no parameter.
        const bool parameterless = state.blend == QuadBlend::Copy || state.blend == QuadBlend::Multiply;
        // The software renderer blends toward the source by parameter / 256 on 32-bit pixels, and
        // scales by parameter / 255 otherwise.
        const bool towardGoal = state.blend == QuadBlend::Alpha || state.blend == QuadBlend::Invert;
        const float steps = towardGoal && targetBits_ == 32 ? 256.0f : 255.0f;
        glUniform1f(u[kParam], parameterless ? 1.0f : state.param / steps);
    }
    if (WeightedOf(choices)) {
        glUniform2i(u[kWeightShift], state.weightShiftX, state.weightShiftY);
        const int span = state.weightRange + 1;
        glUniform2i(u[kRamp], state.weightPosition * (65536 / span + 256) / 256, span);
    }
    if (StretchedOf(choices)) {
        const StretchMapping &m = state.mapping;
        glUniform4i(u[kMapOrigin], m.originX, m.originY, m.pieceX, m.pieceY);
        glUniform4i(u[kMapFactor], std::max(m.factorX, 1), std::max(m.factorY, 1), m.sourceWidth, m.sourceHeight);
        glUniform2i(u[kMirror], m.mirrorX, m.mirrorY);
    }
    if (GlyphsOf(choices) != 0) {
        glUniform3f(u[kText], state.text[0] / 255.0f, state.text[1] / 255.0f, state.text[2] / 255.0f);
        glUniform3f(u[kEdge], state.edge[0] / 255.0f, state.edge[1] / 255.0f, state.edge[2] / 255.0f);
        if (targetBits_ == 16) glUniform3f(u[kSteps], 31.0f, 63.0f, 31.0f);
        else glUniform3f(u[kSteps], 255.0f, 255.0f, 255.0f);
    }
    return true;
}

bool SdlGlDevice::ReadsTarget(const QuadState &state) const {
    if (!info_.readsTarget) return false;
    // A copy of opaque texels at white brightness needs no target and is exact as it is.
    const bool white = state.red == 255 && state.green == 255 && state.blue == 255;
    return !(state.blend == QuadBlend::Copy && !state.textureAlpha && state.weightTexture == 0 && white);
}

int SdlGlDevice::KeyMode(const QuadState &state, const float **key) const {
    if (!state.keyed) return 0;
    const auto source = targets_.find(static_cast<GLuint>(state.texture));
    if (source == targets_.end() || !source->second.keyed) return 1;
    *key = source->second.key;
    return 2;
}

bool SdlGlDevice::ApplyState(const QuadState &state) {
    if (stateApplied_ && state == applied_) {
        BindTexture(static_cast<GLuint>(state.texture));
        return true;
    }
    const bool plain = IsPlainQuadState(state);
    if (plain) {
        const float *key = nullptr;
        const PlainProgram &program = quadPrograms_[KeyMode(state, &key)];
        UseProgram(program.program);
        glUniform2f(program.targetSize, static_cast<float>(viewportWidth_), static_cast<float>(viewportHeight_));
        if (key != nullptr) glUniform3fv(program.keyColor, 1, key);
    } else if (!ApplyBlendUniforms(state)) {
        stateApplied_ = false;
        return false;
    }
    glBindSampler(0, samplers_[plain ? 0 : static_cast<int>(state.filter)]);
    if (state.weightTexture != 0) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(state.weightTexture));
        glActiveTexture(GL_TEXTURE0);
    }
    // A copy at full coverage writes the colour as it is, and so does a shader that computed the
    // pixel from the target's; everything else goes through blending.
    const bool readsTarget = !plain && ReadsTarget(state);
    if (readsTarget && !fetch_) {
        glActiveTexture(GL_TEXTURE0 + kTargetUnit);
        glBindTexture(GL_TEXTURE_2D, selected_ != 0 ? selected_ : backTexture_);
        glActiveTexture(GL_TEXTURE0);
    }
    const bool fullCopy = state.blend == QuadBlend::Copy && !state.textureAlpha && state.weightTexture == 0;
    if (fullCopy || readsTarget) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        switch (state.blend) {
        case QuadBlend::Add:
        case QuadBlend::Subtract:
            glBlendEquation(state.blend == QuadBlend::Add ? GL_FUNC_ADD : GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        case QuadBlend::Multiply:
        case QuadBlend::MultiplyAlpha:
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            break;
        default:
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
    }
    if (state.clipped) {
        glEnable(GL_SCISSOR_TEST);
        // The back buffer's first row is the picture's top, so its rows count down the picture.
        glScissor(state.clipLeft, state.clipTop, state.clipRight - state.clipLeft, state.clipBottom - state.clipTop);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    BindTexture(static_cast<GLuint>(state.texture));
    applied_ = state;
    stateApplied_ = true;
    return true;
}

// The pixels a quad may cover: its corners' extent.
struct QuadBounds {
    float left, top, right, bottom;
};

QuadBounds BoundsOf(const QuadVertex corners[4]) {
    QuadBounds b = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int i = 1; i < 4; ++i) {
        b.left = std::min(b.left, corners[i].x), b.right = std::max(b.right, corners[i].x);
        b.top = std::min(b.top, corners[i].y), b.bottom = std::max(b.bottom, corners[i].y);
    }
    return b;
}

void SdlGlDevice::ApplyMultiState(const QuadState &state, const int *textures, int textureCount) {
    const PlainProgram &program = multiPrograms_[state.keyed ? 1 : 0];
    UseProgram(program.program);
    glUniform2f(program.targetSize, static_cast<float>(viewportWidth_), static_cast<float>(viewportHeight_));
    glBindSampler(0, samplers_[0]);
    glDisable(GL_BLEND);
    if (state.clipped) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(state.clipLeft, state.clipTop, state.clipRight - state.clipLeft, state.clipBottom - state.clipTop);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    for (int unit = textureCount - 1; unit > 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
    }
    glActiveTexture(GL_TEXTURE0);
    BindTexture(static_cast<GLuint>(textures[0]));
    // The program, the blend image's unit and the uniforms are no longer those of applied_.
    stateApplied_ = false;
}

bool SdlGlDevice::DrawQuads(const QuadState &state, const QuadVertex *vertices, int quadCount, const int *textures,
                            int textureCount) {
    if (quadCount <= 0 || quadCount > kMaxQuadsPerDraw) return Fail("bad quad count");
    if (textureCount > 1 && (textureCount > info_.batchTextures || !IsPlainQuadState(state))) {
        return Fail("bad texture count");
    }
    for (int i = 0; state.keyed && i < textureCount; ++i) {
        const auto target = targets_.find(static_cast<GLuint>(textures[i]));
        if (target != targets_.end() && target->second.keyed) return Fail("a keyed render target among several textures");
    }
    if (!BindSelectedTarget()) return false;
    if (textureCount > 1) ApplyMultiState(state, textures, textureCount);
    else if (!ApplyState(state)) return false;
    glBindVertexArray(quadVertexArray_);
    // Through framebuffer fetch each fragment reads what the ones before it wrote, as blending does.
    const bool barriers = !fetch_ && ReadsTarget(state);
    int layers = 1;
    const QuadVertex *upload = barriers && quadCount > 1 ? LayerQuads(vertices, quadCount, &layers) : vertices;
    // Quads written in the room QuadSpace handed out are in the ring already, unless they were
    // put in layers; others are copied into it.
    int start = -1;
    if (mapped_ != nullptr) {
        const bool inSpace = spaceStart_ >= 0 && vertices == mapped_ + static_cast<size_t>(spaceStart_) * 4;
        start = inSpace ? spaceStart_ : RingStart(quadCount);
        QuadVertex *place = mapped_ + static_cast<size_t>(start) * 4;
        if (upload != place) std::memcpy(place, upload, sizeof(QuadVertex) * 4 * static_cast<size_t>(quadCount));
    }
    spaceStart_ = -1;
    const int baseVertex = start >= 0 ? start * 4 : WriteBufferQuads(upload, quadCount);
    if (!barriers) {
        DrawQuadRange(0, quadCount, baseVertex);
    } else {
        // Each pixel is read before it is written: what earlier draws wrote becomes readable after
        // a barrier, so each layer waits for one.
        for (int layer = 0, first = 0; layer < layers; ++layer) {
            const int end = layers == 1 ? quadCount : layerEnds_[static_cast<size_t>(layer)];
            if (barrierNv_) glTextureBarrierNV();
            else glTextureBarrier();
            DrawQuadRange(first, end - first, baseVertex);
            first = end;
        }
    }
    if (start >= 0) RingDrawn(start, quadCount);
    return true;
}

int SdlGlDevice::WriteBufferQuads(const QuadVertex *vertices, int quadCount) {
    // Batches are appended to the vertex buffer one after another; when the next one does not fit,
    // the buffer is orphaned, so the driver may keep drawing from the old storage while we refill.
    const GLsizeiptr stride = static_cast<GLsizeiptr>(sizeof(QuadVertex)) * 4;
    if (!baseVertex_ || quadsWritten_ + quadCount > kMaxQuadsPerDraw) {
        glBufferData(GL_ARRAY_BUFFER, stride * kMaxQuadsPerDraw, nullptr, GL_STREAM_DRAW);
        quadsWritten_ = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, stride * quadsWritten_, stride * quadCount, vertices);
    const int baseVertex = quadsWritten_ * 4;
    quadsWritten_ += quadCount;
    return baseVertex;
}

const QuadVertex *SdlGlDevice::LayerQuads(const QuadVertex *vertices, int quadCount, int *layerCount) {
    // Cells of at least 8 pixels, at most 64 x 64 of them over the target.
    const int width = std::max(viewportWidth_, 1), height = std::max(viewportHeight_, 1);
    const int cell = std::max(8, (std::max(width, height) + 63) / 64);
    const int across = (width + cell - 1) / cell, down = (height + cell - 1) / cell;
    cellTops_.assign(static_cast<size_t>(across) * down, 0);
    quadLayers_.resize(static_cast<size_t>(quadCount));
    int layers = 0;
    for (int q = 0; q < quadCount; ++q) {
        const QuadBounds b = BoundsOf(vertices + q * 4);
        const auto column = [&](float x) { return int(std::clamp(x, 0.0f, float(width - 1))) / cell; };
        const auto row = [&](float y) { return int(std::clamp(y, 0.0f, float(height - 1))) / cell; };
        const int left = column(b.left), right = column(b.right), top = row(b.top), bottom = row(b.bottom);
        int layer = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) layer = std::max(layer, cellTops_[static_cast<size_t>(y) * across + x]);
        }
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) cellTops_[static_cast<size_t>(y) * across + x] = layer + 1;
        }
        quadLayers_[static_cast<size_t>(q)] = layer;
        layers = std::max(layers, layer + 1);
    }
    // The quads layer by layer, in their order within each layer.
    layerEnds_.assign(static_cast<size_t>(layers), 0);
    for (int layer : quadLayers_) ++layerEnds_[static_cast<size_t>(layer)];
    std::vector<int> &next = layerStarts_;
    next.assign(static_cast<size_t>(layers), 0);
    for (int layer = 0, sum = 0; layer < layers; ++layer) {
        next[static_cast<size_t>(layer)] = sum;
        sum += layerEnds_[static_cast<size_t>(layer)];
        layerEnds_[static_cast<size_t>(layer)] = sum;
    }
    layered_.resize(static_cast<size_t>(quadCount) * 4);
    for (int q = 0; q < quadCount; ++q) {
        const int at = next[static_cast<size_t>(quadLayers_[static_cast<size_t>(q)])]++;
        std::memcpy(&layered_[static_cast<size_t>(at) * 4], vertices + q * 4, sizeof(QuadVertex) * 4);
    }
    *layerCount = layers;
    return layered_.data();
}

void SdlGlDevice::DrawQuadRange(int first, int count, int baseVertex) {
    const void *indices = reinterpret_cast<const void *>(static_cast<uintptr_t>(first) * 6 * sizeof(uint16_t));
    if (baseVertex_) {
        glDrawElementsBaseVertex(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, indices, baseVertex);
    } else {
        glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, indices);
    }
}

int SdlGlDevice::RingStart(int quadCount) {
    int start = quadsWritten_;
    if (start + quadCount > kMaxQuadsPerDraw * kRingParts) start = 0;
    for (int part = start / kMaxQuadsPerDraw; part <= (start + quadCount - 1) / kMaxQuadsPerDraw; ++part) {
        if (partFences_[part] == nullptr) continue;
        // A second at a time, five at the most: a device that hangs longer is lost, and IsLost
        // finds it at the next flip.
        for (int wait = 0; wait < 5; ++wait) {
            if (glClientWaitSync(partFences_[part], GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) != GL_TIMEOUT_EXPIRED) break;
        }
        glDeleteSync(partFences_[part]);
        partFences_[part] = nullptr;
    }
    return start;
}

void SdlGlDevice::RingDrawn(int start, int quadCount) {
    // A part is fenced when the ring leaves it, after the last draw that reads it (a batch may run
    // over the end of a part), and waited for before it is written again.
    const int last = (start + quadCount - 1) / kMaxQuadsPerDraw;
    for (int part = start / kMaxQuadsPerDraw; part <= last; ++part) {
        if (part != last && partFences_[part] == nullptr) partFences_[part] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    if (part_ != last && partFences_[part_] == nullptr) partFences_[part_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    part_ = last;
    quadsWritten_ = start + quadCount;
}

QuadVertex *SdlGlDevice::QuadSpace() {
    if (mapped_ == nullptr) return nullptr;
    spaceStart_ = RingStart(kMaxQuadsPerDraw);
    return mapped_ + static_cast<size_t>(spaceStart_) * 4;
}

bool SdlGlDevice::OffersFormat(DeviceFormat format, FormatUse use) {
    const FormatDescription description = Describe(format);
    if (description.internalFormat == 0) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    bool offered = false;
    if (use == FormatUse::Depth || IsDepth(format)) {
        if (use != FormatUse::Depth || !IsDepth(format)) return false;
        GLuint buffer = 0;
        glGenRenderbuffers(1, &buffer);
        glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        glRenderbufferStorage(GL_RENDERBUFFER, description.internalFormat, 4, 4);
        offered = glGetError() == GL_NO_ERROR;
        glDeleteRenderbuffers(1, &buffer);
        return offered;
    }
    if (description.compressed) {
        if (use == FormatUse::RenderTarget) return false;
        return epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") ||
               epoxy_has_gl_extension("GL_ANGLE_texture_compression_dxt5");
    }
    // A small texture of the format, and for a render target a framebuffer that must be complete.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    BindTexture(texture);
    AllocateTexture(description.internalFormat, 4, 4);
    offered = glGetError() == GL_NO_ERROR;
    if (offered && use == FormatUse::RenderTarget) {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        BindFramebuffer(framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        offered = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        BindFramebuffer(0);
        glDeleteFramebuffers(1, &framebuffer);
    }
    ReleaseTexture(static_cast<int>(texture));
    return offered;
}

void SdlGlDevice::ReleaseBackBuffer() {
    if (backFramebuffer_) BindFramebuffer(0);
    if (backTexture_ == currentTexture_) currentTexture_ = 0;
    if (backFramebuffer_) glDeleteFramebuffers(1, &backFramebuffer_);
    if (backTexture_) glDeleteTextures(1, &backTexture_);
    backFramebuffer_ = backTexture_ = 0;
    backWidth_ = backHeight_ = backBits_ = 0;
}

bool SdlGlDevice::CreateBackBuffer(int width, int height, int bitsPerPixel) {
    ReleaseBackBuffer();
    glGenTextures(1, &backTexture_);
    BindTexture(backTexture_);
    AllocateTexture(bitsPerPixel == 16 ? GL_RGB565 : GL_RGBA8, width, height);
    // Nearest filtering: a stretched presentation repeats pixels, as the software stretch does.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &backFramebuffer_);
    BindFramebuffer(backFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backTexture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    BindFramebuffer(0);
    if (!complete || glGetError() != GL_NO_ERROR) {
        ReleaseBackBuffer();
        return Fail("the back buffer framebuffer cannot be made");
    }
    backWidth_ = width;
    backHeight_ = height;
    backBits_ = bitsPerPixel;
    return true;
}

bool SdlGlDevice::UploadBackBuffer(const PresentRequest &picture) {
    if (!backTexture_ || picture.width != backWidth_ || picture.height != backHeight_ ||
        picture.bitsPerPixel != backBits_) {
        return Fail("the picture does not match the back buffer");
    }
    const int bytesPerPixel = picture.bitsPerPixel / 8;
    BindTexture(backTexture_);
    if (picture.bitsPerPixel == 16) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.pitch / bytesPerPixel);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                        picture.pixels);
    } else if (!info_.embedded) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.pitch / bytesPerPixel);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_BGRA, GL_UNSIGNED_BYTE,
                        picture.pixels);
    } else {
        // X8R8G8B8 in memory is B, G, R, X: swap the outer two bytes of each pixel for RGBA.
        swizzled_.resize(static_cast<size_t>(picture.width) * picture.height * 4);
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t *from = static_cast<const uint8_t *>(picture.pixels) + static_cast<size_t>(y) * picture.pitch;
            uint8_t *to = swizzled_.data() + static_cast<size_t>(y) * picture.width * 4;
            for (int x = 0; x < picture.width; ++x, from += 4, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
            }
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        swizzled_.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR || Fail("the picture cannot be uploaded to the back buffer");
}

bool SdlGlDevice::PresentBackBuffer(const PresentRequest &placement) {
    if (!backTexture_) return Fail("no back buffer to present");
    const int srcX = placement.srcX, srcY = placement.srcY;
    const int srcWidth = placement.srcWidth, srcHeight = placement.srcHeight;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    BindFramebuffer(0);
    // The presentation copies: no blending, nearest sampling; the next quads set their state again.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    if (placement.dstWidth > 0) {
        // Black around the picture; GL counts rows from the bottom.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(placement.dstX, height - placement.dstY - placement.dstHeight, placement.dstWidth,
                   placement.dstHeight);
    } else {
        glViewport(0, 0, width, height);
    }
    glBindSampler(0, 0);
    stateApplied_ = false;
    UseProgram(presentProgram_);
    glUniform4f(presentSource_, static_cast<float>(srcX) / backWidth_, static_cast<float>(srcY) / backHeight_,
                static_cast<float>(srcWidth) / backWidth_, static_cast<float>(srcHeight) / backHeight_);
    BindTexture(backTexture_);
    glBindVertexArray(emptyVertexArray_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    SDL_GL_SwapWindow(window_);
    const GLenum error = glGetError();
    // A context lost by the driver refuses its calls with GL_CONTEXT_LOST.
    if (error == GL_CONTEXT_LOST) lost_ = true;
    return error == GL_NO_ERROR || Fail("the back buffer cannot be presented");
}

bool SdlGlDevice::ClearBackBuffer(int red, int green, int blue) {
    if (!backFramebuffer_) return Fail("no back buffer to clear");
    BindFramebuffer(backFramebuffer_);
    // The fill covers the whole back buffer, whatever rectangle the last quads were cut to.
    glDisable(GL_SCISSOR_TEST);
    stateApplied_ = false;
    glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool SdlGlDevice::ReadBackBuffer(void *pixels, int pitch) {
    if (!backFramebuffer_) return Fail("no back buffer to read");
    BindFramebuffer(backFramebuffer_);
    const int bytesPerPixel = backBits_ / 8;
    auto *rows = static_cast<uint8_t *>(pixels);
    if (!info_.embedded) {
        glPixelStorei(GL_PACK_ROW_LENGTH, pitch / bytesPerPixel);
        if (backBits_ == 16) {
            glReadPixels(0, 0, backWidth_, backHeight_, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels);
        } else {
            glReadPixels(0, 0, backWidth_, backHeight_, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        swizzled_.resize(static_cast<size_t>(backWidth_) * backHeight_ * 4);
        glReadPixels(0, 0, backWidth_, backHeight_, GL_RGBA, GL_UNSIGNED_BYTE, swizzled_.data());
        for (int y = 0; y < backHeight_; ++y) {
            const uint8_t *from = swizzled_.data() + static_cast<size_t>(y) * backWidth_ * 4;
            uint8_t *to = rows + static_cast<size_t>(y) * pitch;
            for (int x = 0; x < backWidth_; ++x, from += 4) {
                if (backBits_ == 16) {
                    // The framebuffer widened 5 and 6 bits to 8 by rounding: round back.
                    const uint16_t value = static_cast<uint16_t>((from[0] * 31 + 127) / 255 << 11 |
                                                                 (from[1] * 63 + 127) / 255 << 5 |
                                                                 (from[2] * 31 + 127) / 255);
                    std::memcpy(to + x * 2, &value, 2);
                } else {
                    const uint8_t bgrx[4] = {from[2], from[1], from[0], 0};
                    std::memcpy(to + x * 4, bgrx, 4);
                }
            }
        }
    }
    // The spare byte of a 32-bit screen pixel is 0, as the software renderer keeps it.
    if (backBits_ == 32 && !info_.embedded) {
        for (int y = 0; y < backHeight_; ++y) {
            uint8_t *row = rows + static_cast<size_t>(y) * pitch;
            for (int x = 0; x < backWidth_; ++x) row[x * 4 + 3] = 0;
        }
    }
    return glGetError() == GL_NO_ERROR || Fail("the back buffer cannot be read");
}

}  // namespace

bool IsSoftwareRasterizerName(const char *renderer) {
    std::string lower;
    for (const char *c = renderer; *c; ++c) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    for (const char *name : {"llvmpipe", "softpipe", "swrast"}) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

void SetGlContextAttributes(bool embedded) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        embedded ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, embedded ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void ReadGlDriverInfo(bool embedded, GlDriverInfo *out) {
    CopyGlString(GL_RENDERER, out->renderer);
    CopyGlString(GL_VERSION, out->version);
    out->embedded = embedded;
    out->maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &out->maxTextureSize);
    if (out->maxTextureSize <= 0) out->maxTextureSize = 256;
    out->softwareRasterizer = IsSoftwareRasterizerName(out->renderer);
    out->batchTextures = out->softwareRasterizer && !TestVariableSet(kBatchTexturesVariable) ? 1 : kMaxBatchTextures;
}

// A rasteriser on the processor records each frame's draws in memory of its own, with a copy of
// the whole draw state (some 30 KB) at every texture or state change, and frees it when the frame
// is done. glibc hands freed memory at the top of the heap back to the system beyond 128 KB, so
// every frame faulted those pages in again, zeroed; the heap now keeps up to 128 MB of them.
void KeepFreedHeapForRasterizer() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

GlDevice *CreateSdlGlDevice(SDL_Window *window, std::string *error) {
    const bool embeddedOnly = TestVariableSet(kEmbeddedOnlyVariable);
    for (bool embedded : {false, true}) {
        if (embeddedOnly && !embedded) continue;
        // First a context that hears of driver resets, so that a lost context is noticed; a
        // driver without robust contexts gives a plain one.
        SDL_GLContext context = nullptr;
        for (bool robust : {true, false}) {
            SetGlContextAttributes(embedded);
            if (robust) {
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
                SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
            }
            context = SDL_GL_CreateContext(window);
            if (context) break;
        }
        if (!context) {
            *error = std::string("cannot make an OpenGL context: ") + SDL_GetError();
            continue;
        }
        auto *device = new SdlGlDevice(window, context, embedded);
        if (device->BuildShaders()) {
            if (device->Info().softwareRasterizer) KeepFreedHeapForRasterizer();
            return device;
        }
        *error = device->LastError();
        delete device;
        return nullptr;
    }
    return nullptr;
}

}  // namespace zq
