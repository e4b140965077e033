// Pixel formats inside the library: the channel-mask descriptor every image carries, its standard
// creators, packing and unpacking of colors in any format, and the screen format that MakeColor
// packs for. Relies on nothing but the C++ standard library and the life-cycle settings.
#pragma once

#include <cstdint>

#include "zqlib.h"

namespace zq {

// The records are the public header's: a palette entry read as a little-endian 32-bit value is
// 0xAARRGGBB; conversions write a format's spare bits as 1 in 16/32-bit pixels.
using ::PaletteEntry;
using ::PixelFormat;

constexpr int kPaletteSize = IMAGE_PALETTE_SIZE;

// Compression kinds: 0 plain, 1..5 the 4x4 block formats DXT1..DXT5.
constexpr uint32_t kCompressionNone = IMAGE_COMPRESSION_NONE;
constexpr uint32_t kCompressionDxt1 = IMAGE_COMPRESSION_DXT1;
constexpr uint32_t kCompressionDxt2 = IMAGE_COMPRESSION_DXT2;
constexpr uint32_t kCompressionDxt3 = IMAGE_COMPRESSION_DXT3;
constexpr uint32_t kCompressionDxt4 = IMAGE_COMPRESSION_DXT4;
constexpr uint32_t kCompressionDxt5 = IMAGE_COMPRESSION_DXT5;

// Standard formats. Each overwrites the fields it names; the palette is left alone except by
// CreateGrayFormat, which fills the gray ramp. All return 0, or -1 for a null format.
int CreatePaletteFormat(PixelFormat *format);
int CreateGrayFormat(PixelFormat *format);
int CreateFullColorFormat(PixelFormat *format);   // 24-bit R8G8B8
int CreateXRGB8Format(PixelFormat *format);
int CreateARGB8Format(PixelFormat *format);
// Fills depth, bytes, masks, widths, shifts and the spare bits from the masks (depth 8..32).
int CreateFormatFromMasks(PixelFormat *format, int depth, uint32_t redMask, uint32_t greenMask,
                          uint32_t blueMask, uint32_t alphaMask);
// The spare-bit mask after the channel widths or masks were changed by hand.
int RecomputeSpareMask(PixelFormat *format);

// True for a 1-byte format whose masks describe palette entries. A 1-byte format whose color
// masks lie inside the byte (gray, 3-3-2) holds its colors in the pixel itself.
bool IsPaletteFormat(const PixelFormat &format);

// A pixel value in the format (for a palette format the nearest palette index), and back.
using ::PackColor;
using ::UnpackColor;

// The screen's format for MakeColor and SplitColor. The screen calls SetScreenPixelFormat when it
// is made (and with null when it goes away); until then the format follows the requested screen
// depth: R5G6B5 for 16 bits (the default), X8R8G8B8 otherwise.
void SetScreenPixelFormat(const PixelFormat *format);
const PixelFormat &ScreenPixelFormat();
// Fills R5G6B5 (depth 16) or X8R8G8B8 (any other depth): the two screen formats.
void CreateScreenFormatForDepth(PixelFormat *format, int depth);

}  // namespace zq
