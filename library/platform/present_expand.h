// The presentation's own pixel pass: R5G6B5 pictures widened to the 32-bit window layout
// (X8R8G8B8 with the top byte set), each field's top bits repeated into its low bits, so that a
// 16-bit screen shows in a 32-bit window without the general blitter.
#pragma once

#include <cstdint>

namespace zq {

// Widens width x height pixels; pitches in bytes. Rows may have any alignment.
void ExpandRgb565ToXrgb8888(const uint8_t *source, int sourcePitch, uint8_t *destination, int destinationPitch,
                            int width, int height);

// The same widening with each source pixel enlarged to a scale x scale block: every destination row
// is written once (the first of a block's rows by widening, the others copied from it), so the pass
// costs one write of the enlarged picture. destination holds width * scale x height * scale pixels.
void ExpandRgb565ToXrgb8888Scaled(const uint8_t *source, int sourcePitch, uint8_t *destination,
                                  int destinationPitch, int width, int height, int scale);

// 32-bit pixels enlarged the same way, copied as they are.
void EnlargeXrgb8888(const uint8_t *source, int sourcePitch, uint8_t *destination, int destinationPitch, int width,
                     int height, int scale);

// One pixel, the rule the pass follows: SDL's widening, which rounds each field v of n bits down
// from v * 255 / (2^n - 1) for red and blue, and for green from v * 259 / 64 (so 63 gives 254).
// In integers: (v * 1053) >> 7 for five bits, (v * 32 * 8278) >> 16 for six.
constexpr uint32_t ExpandRgb565Pixel(uint16_t v) {
    const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return 0xFF000000u | (((r * 1053) >> 7) << 16) | ((((g << 5) * 8278) >> 16) << 8) | ((b * 1053) >> 7);
}

}  // namespace zq
