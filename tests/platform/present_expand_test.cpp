// The presentation's own R5G6B5 pass against SDL's blitter, which it stands in for: every 16-bit
// value, into both 32-bit window layouts, with widths that leave a tail after the 8-pixel steps
// and pitches wider than a line.
#include "platform/present_expand.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

namespace zq {
namespace {

TEST(PresentExpand, EqualsSdlsBlitForEveryValueAndWidth) {
    for (const Uint32 layout : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
        for (const int width : {1, 7, 8, 13, 256}) {
            SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(layout) << ", width " << width);
            // Rows needed so width * height reaches at least 65536, and every 16-bit value
            // appears: width 13 gives 5042 rows and 65546 pixels, width 256 gives 257 rows.
            const int height = 65536 / width + 1;
            // Six spare bytes per source row, so the pitch differs from the line width and a pass
            // that ignores the pitch reads the wrong pixels.
            const int sourcePitch = width * 2 + 6;
            std::vector<uint8_t> source(size_t(sourcePitch) * height);
            for (int i = 0; i < width * height; ++i) {
                // For example, i = 2 gives 81006, which wraps to 15470.
                const uint16_t v = uint16_t(i * 40503u);  // odd: every value within each 65536
                // Pixel i goes to row i / width, column i % width, skipping the spare bytes at
                // each row's end.
                std::memcpy(source.data() + (i / width) * sourcePitch + (i % width) * 2, &v, 2);
            }
            // The surface reads the test's own buffer, so SDL and the pass under test see the same
            // bytes.
            SDL_Surface *picture = SDL_CreateRGBSurfaceWithFormatFrom(source.data(), width, height, 16, sourcePitch,
                                                                      SDL_PIXELFORMAT_RGB565);
            SDL_Surface *blitted = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, layout);
            ASSERT_NE(picture, nullptr);
            ASSERT_NE(blitted, nullptr);
            // SDL's conversion into the window layout is the expected result.
            ASSERT_EQ(SDL_BlitSurface(picture, nullptr, blitted, nullptr), 0);
            const int pitch = width * 4 + 12;
            // The 0xAB fill shows any byte written outside the width * 4 bytes of a line.
            std::vector<uint8_t> ours(size_t(pitch) * height, 0xAB);
            ExpandRgb565ToXrgb8888(source.data(), sourcePitch, ours.data(), pitch, width, height);
            int differences = 0;
            for (int y = 0; y < height; ++y) {
                const uint8_t *theirs = static_cast<const uint8_t *>(blitted->pixels) + y * blitted->pitch;
                // Only width * 4 bytes per row are compared, since SDL's surface pitch need not
                // equal the pitch used here.
                differences += std::memcmp(ours.data() + y * pitch, theirs, size_t(width) * 4) != 0;
                differences += ours[size_t(y) * pitch + width * 4] != 0xAB;  // nothing past the line
            }
            EXPECT_EQ(differences, 0);
            SDL_FreeSurface(blitted);
            SDL_FreeSurface(picture);
        }
    }
}

TEST(PresentExpand, OnePixelRuleRoundsTheWidenedFieldsDown) {
    // Alpha comes out as 0xFF even for black.
    EXPECT_EQ(ExpandRgb565Pixel(0x0000), 0xFF000000u);
    EXPECT_EQ(ExpandRgb565Pixel(0xFFFF), 0xFFFFFEFFu);  // green 63 widens to 254
    // Red 31 alone widens to a full 255.
    EXPECT_EQ(ExpandRgb565Pixel(0xF800), 0xFFFF0000u);
    EXPECT_EQ(ExpandRgb565Pixel(0xC421), 0xFFC58508u);  // red 24 -> 197, green 33 -> 133, blue 1 -> 8
}

// Each source pixel becomes a scale x scale block of its widened (16-bit) or unchanged (32-bit)
// value, within the enlarged rectangle and nothing past it.
TEST(PresentExpand, EnlargedCopiesRepeatEachPixelAsABlock) {
    for (const int bits : {16, 32}) {
        for (const int scale : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, scale " << scale);
            // An odd width of 13 leaves a remainder whichever step size the pass uses.
            const int width = 13, height = 5, bytes = bits / 8;
            const int sourcePitch = width * bytes + 6;
            std::vector<uint8_t> source(size_t(sourcePitch) * height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // A position hash gives each pixel its own value; only the first `bytes` bytes
                    // of it are stored.
                    const uint32_t v = (y * 7919u + x * 104729u) * 2654435761u;
                    std::memcpy(source.data() + y * sourcePitch + x * bytes, &v, size_t(bytes));
                }
            }
            const int pitch = width * scale * 4 + 8;
            // Height * scale rows, each with 8 spare bytes past width * scale pixels.
            std::vector<uint8_t> out(size_t(pitch) * height * scale, 0xAB);
            if (bits == 16) ExpandRgb565ToXrgb8888Scaled(source.data(), sourcePitch, out.data(), pitch, width, height, scale);
            else EnlargeXrgb8888(source.data(), sourcePitch, out.data(), pitch, width, height, scale);
            int differences = 0;
            for (int y = 0; y < height * scale; ++y) {
                for (int x = 0; x < width * scale; ++x) {
                    uint32_t v = 0, got;
                    // Output (x, y) comes from source (x / scale, y / scale): at scale 3, output
                    // column 7 reads source column 2.
                    std::memcpy(&v, source.data() + (y / scale) * sourcePitch + (x / scale) * bytes, size_t(bytes));
                    const uint32_t want = bits == 16 ? ExpandRgb565Pixel(uint16_t(v)) : v;
                    std::memcpy(&got, out.data() + size_t(y) * pitch + x * 4, 4);
                    differences += got != want;
                }
                // The byte right after the enlarged line must still hold the fill.
                differences += out[size_t(y) * pitch + width * scale * 4] != 0xAB;
            }
            EXPECT_EQ(differences, 0);
        }
    }
}

}  // namespace
}  // namespace zq
