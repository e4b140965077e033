// Pixel formats: the standard creators, formats from channel masks, packing and unpacking of
// colors in any format, and the screen format behind MakeColor and SplitColor.
//
// Relies on the life-cycle settings for the requested screen depth while no screen has set its
// format (the default screen is 16-bit R5G6B5).
#include "graphics/pixel_format.h"

#include <cstring>

#include "core/lifecycle.h"
#include "zqlib.h"

namespace zq {
namespace {

// Depth used when the requested screen mode leaves its bit count at 0.
constexpr int kDefaultScreenDepth = 16;
// The plain formats all share these 8-bit channel masks. In a 1-byte format they lie outside the
// byte, which IsPaletteFormat reads as a palette format.
constexpr uint32_t kPaletteRedMask = 0x00FF0000;
constexpr uint32_t kPaletteGreenMask = 0x0000FF00;
constexpr uint32_t kPaletteBlueMask = 0x000000FF;
constexpr uint32_t kTopByteMask = 0xFF000000;

// The screen format as the screen set it; otherwise MakeColor follows the requested depth.
struct ScreenFormatState {
    // True after SetScreenPixelFormat with a non-null format. The stored copy then wins over the
    // depth-based defaults.
    bool set;
    PixelFormat format;
    PixelFormat depth16;      // filled on first use
    PixelFormat depthOther;
    bool defaultsFilled;
};
// A namespace-scope object is zero-initialised, so set and defaultsFilled start false.
ScreenFormatState screenState;

struct MaskRun {
    uint8_t shift, width;
};

// Index of the lowest set bit and the number of consecutive set bits from there.
MaskRun MeasureMask(uint32_t mask) {
    // __builtin_ctz is undefined for 0. An absent channel gets width 0, which makes PackChannel
    // and UnpackChannel yield 0 for it.
    if (mask == 0) return {0, 0};
    uint8_t shift = static_cast<uint8_t>(__builtin_ctz(mask));
    uint32_t rest = mask >> shift;
    // Only the lowest run of set bits is counted. For 0x07E0: shift 5, rest 0x3F, ~rest has 6
    // trailing zeros, so width 6. An all-ones rest needs its own case because ctz(0) is undefined.
    uint8_t width = static_cast<uint8_t>(rest == 0xFFFFFFFFu ? 32 : __builtin_ctz(~rest));
    return {shift, width};
}

uint32_t DepthMask(int depth) {
    // 1u << 32 is undefined, so 32 takes the full mask. Depth 16 gives 0xFFFF.
    return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
}

// Spare bits: the pixel's bits that no channel uses; their position and run length.
void FillSpareBits(PixelFormat *format, uint32_t spareMask) {
    // The whole mask is kept, but shift and width describe only its lowest run.
    format->spareMask = spareMask;
    MaskRun run = MeasureMask(spareMask);
    format->spareShift = run.shift;
    format->spareWidth = run.width;
}

void SetChannels(PixelFormat *format, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    const uint32_t masks[4] = {red, green, blue, alpha};
    uint8_t *widths[4] = {&format->redWidth, &format->greenWidth, &format->blueWidth,
                          &format->alphaWidth};
    uint8_t *shifts[4] = {&format->redShift, &format->greenShift, &format->blueShift,
                          &format->alphaShift};
    for (int i = 0; i < 4; ++i) {
        MaskRun run = MeasureMask(masks[i]);
        *widths[i] = run.width;
        *shifts[i] = run.shift;
    }
    format->redMask = red;
    format->greenMask = green;
    format->blueMask = blue;
    format->alphaMask = alpha;
}

void SetPlainLayout(PixelFormat *format, int depth, int bytes, uint32_t alphaMask, uint32_t spare) {
    format->colorBitDepth = static_cast<uint16_t>(depth);
    format->bytesPerPixel = static_cast<uint16_t>(bytes);
    SetChannels(format, kPaletteRedMask, kPaletteGreenMask, kPaletteBlueMask, alphaMask);
    // The spare mask is passed in rather than derived from depth and channels.
    FillSpareBits(format, spare);
    format->compression = kCompressionNone;
}

// An 8-bit value scaled into a channel of the given width, low bits dropped.
uint32_t PackChannel(int value8, int width, int shift) {
    // Masking wraps out-of-range input: 256 packs as 0 and -1 as 255.
    uint32_t v = static_cast<uint32_t>(value8) & 0xFF;
    if (width == 0) return 0;
    // Narrow channels drop low bits; wider ones shift left. For value 200, width 5, shift 11: 200
    // >> 3 = 25, then << 11 = 0xC800.
    v = width <= 8 ? v >> (8 - width) : v << (width - 8);
    // The shift is done in 64 bits; bits past 31 are lost by the cast.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) << shift);
}

// A channel of a pixel value scaled to 0..255, truncating.
int UnpackChannel(uint32_t pixel, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    // 64-bit arithmetic keeps v * 255 from overflowing when a channel is 32 bits wide.
    uint64_t v = (pixel & mask) >> shift;
    uint64_t max = (uint64_t{1} << width) - 1;
    // For R5G6B5 green (mask 0x07E0), a field of 63 gives 255 and a field of 32 gives 32*255/63 =
    // 129.
    return static_cast<int>(v * 255 / max);
}

// Squared Euclidean distance over every palette entry. Alpha plays no part.
int NearestPaletteIndex(const PixelFormat *format, int red, int green, int blue) {
    red &= 0xFF;
    green &= 0xFF;
    blue &= 0xFF;
    int best = 0;
    // Starts at INT_MAX, so the first entry always becomes the best. The largest real distance is
    // 3*255*255.
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < kPaletteSize; ++i) {
        const PaletteEntry &e = format->palette[i];
        int db = e.blue - blue, dg = e.green - green, dr = e.red - red;
        int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {  // strict: on a tie the lowest index stays
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace

int CreatePaletteFormat(PixelFormat *format) {
    if (format == nullptr) return -1;
    // Palette masks lie outside the byte, so IsPaletteFormat holds. The palette itself is left as
    // it was.
    SetPlainLayout(format, 8, 1, 0, kTopByteMask);
    return 0;
}

int CreateGrayFormat(PixelFormat *format) {
    if (format == nullptr) return -1;
    // Same masks as the palette format, so PackColor picks the nearest gray entry rather than
    // packing bits.
    SetPlainLayout(format, 8, 1, 0, kTopByteMask);
    for (int i = 0; i < kPaletteSize; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        format->palette[i] = {v, v, v, 0};
    }
    return 0;
}

int CreateFullColorFormat(PixelFormat *format) {
    if (format == nullptr) return -1;
    SetPlainLayout(format, 24, 3, 0, 0);
    return 0;
}

int CreateXRGB8Format(PixelFormat *format) {
    if (format == nullptr) return -1;
    // The top byte is spare, so PackColor and MakeColor write it as 0xFF.
    SetPlainLayout(format, 32, 4, 0, kTopByteMask);
    return 0;
}

int CreateARGB8Format(PixelFormat *format) {
    if (format == nullptr) return -1;
    SetPlainLayout(format, 32, 4, kTopByteMask, 0);
    return 0;
}

int CreateFormatFromMasks(PixelFormat *format, int depth, uint32_t redMask, uint32_t greenMask,
                          uint32_t blueMask, uint32_t alphaMask) {
    // Only depths 8, 16, 24 and 32 pass.
    if (format == nullptr || depth < 8 || depth > 32 || depth % 8 != 0) return -1;
    format->colorBitDepth = static_cast<uint16_t>(depth);
    format->bytesPerPixel = static_cast<uint16_t>(depth / 8);
    SetChannels(format, redMask, greenMask, blueMask, alphaMask);
    // Spare bits are the bits within the depth that no channel covers. R5G5B5 at depth 16 gives
    // 0xFFFF & ~0x7FFF = 0x8000: shift 15, width 1.
    FillSpareBits(format, DepthMask(depth) & ~(redMask | greenMask | blueMask | alphaMask));
    format->compression = kCompressionNone;
    return 0;
}

int RecomputeSpareMask(PixelFormat *format) {
    if (format == nullptr) return -1;
    int widths = format->redWidth + format->greenWidth + format->blueWidth + format->alphaWidth;
    uint32_t used = format->redMask | format->greenMask | format->blueMask | format->alphaMask;
    // When the widths add up to the depth, the mask is set to 0 without checking the masks.
    // Otherwise it is derived from the masks.
    FillSpareBits(format, widths == format->colorBitDepth
                              ? 0
                              : DepthMask(format->colorBitDepth) & ~used);
    return 0;
}

bool IsPaletteFormat(const PixelFormat &format) {
    if (format.bytesPerPixel != 1) return false;
    uint32_t colors = format.redMask | format.greenMask | format.blueMask;
    // Holds when there are no color masks at all, or when any color mask reaches above the low
    // byte. Masks inside the byte (gray, 3-3-2) hold colors directly in the pixel.
    return colors == 0 || (colors & ~0xFFu) != 0;
}

void CreateScreenFormatForDepth(PixelFormat *format, int depth) {
    // Clears the palette and every other field before either layout is filled.
    std::memset(format, 0, sizeof(*format));
    if (depth == 16)
        CreateFormatFromMasks(format, 16, 0xF800, 0x07E0, 0x001F, 0);
    else
        CreateXRGB8Format(format);
}

void SetScreenPixelFormat(const PixelFormat *format) {
    // A null format clears the flag, so ScreenPixelFormat falls back to the depth defaults. A
    // non-null one is copied by value.
    screenState.set = format != nullptr;
    if (format != nullptr) screenState.format = *format;
}

const PixelFormat &ScreenPixelFormat() {
    if (screenState.set) return screenState.format;
    // Both defaults are built once, on first use without a screen format.
    if (!screenState.defaultsFilled) {
        CreateScreenFormatForDepth(&screenState.depth16, 16);
        CreateScreenFormatForDepth(&screenState.depthOther, 32);
        screenState.defaultsFilled = true;
    }
    // The requested depth is read on each call, so a changed request switches formats. Any depth
    // other than 16 gives X8R8G8B8.
    int bits = RequestedScreenMode().bits;
    if (bits == 0) bits = kDefaultScreenDepth;
    return bits == 16 ? screenState.depth16 : screenState.depthOther;
}

}  // namespace zq

uint32_t MakeColor(int red, int green, int blue) {
    const zq::PixelFormat &f = zq::ScreenPixelFormat();
    // No alpha is packed, and the spare bits are set. R5G6B5 red 255 gives 31 << 11 = 0xF800.
    return zq::PackChannel(red, f.redWidth, f.redShift) +
           zq::PackChannel(green, f.greenWidth, f.greenShift) +
           zq::PackChannel(blue, f.blueWidth, f.blueShift) + f.spareMask;
}

int SplitColor(uint32_t color, int *red, int *green, int *blue) {
    // Alpha is not read, and 0 is returned whatever the format.
    zq::UnpackColor(&zq::ScreenPixelFormat(), color, red, green, blue, nullptr);
    return 0;
}

ColorF MakeColorF(ColorF *record, float red, float green, float blue, float alpha) {
    ColorF value = {red, green, blue, alpha};
    // The record is written only when non-null; the value is returned either way.
    if (record != nullptr) *record = value;
    return value;
}

using namespace zq;

extern "C" uint32_t PackColor(const PixelFormat *format, int red, int green, int blue, int alpha) {
    if (format == nullptr) return 0;
    // Palette formats return the nearest entry's index instead of packed channel bits.
    if (format->bytesPerPixel == 1 && IsPaletteFormat(*format))
        return static_cast<uint32_t>(NearestPaletteIndex(format, red, green, blue));
    // The fields are disjoint, so adding works like OR, and every spare bit ends up 1.
    return PackChannel(red, format->redWidth, format->redShift) +
           PackChannel(green, format->greenWidth, format->greenShift) +
           PackChannel(blue, format->blueWidth, format->blueShift) +
           PackChannel(alpha, format->alphaWidth, format->alphaShift) + format->spareMask;
}

extern "C" int UnpackColor(const PixelFormat *format, uint32_t pixel, int *red, int *green, int *blue,
                int *alpha) {
    if (format == nullptr) return -1;
    // Null outputs are skipped, so callers can ask for any subset of the channels.
    if (red) *red = UnpackChannel(pixel, format->redMask, format->redShift, format->redWidth);
    if (green)
        *green = UnpackChannel(pixel, format->greenMask, format->greenShift, format->greenWidth);
    if (blue) *blue = UnpackChannel(pixel, format->blueMask, format->blueShift, format->blueWidth);
    if (alpha)
        *alpha = UnpackChannel(pixel, format->alphaMask, format->alphaShift, format->alphaWidth);
    return 0;
}
