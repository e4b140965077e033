// R5G6B5 to X8R8G8B8, eight pixels a step with SSE2 where the processor has it, and the enlarged
// copies of the presentation at an integer scale.
#include "platform/present_expand.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zq {

void ExpandRgb565ToXrgb8888(const uint8_t *source, int sourcePitch, uint8_t *destination, int destinationPitch,
                            int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t *src = source + static_cast<ptrdiff_t>(y) * sourcePitch;
        uint8_t *dst = destination + static_cast<ptrdiff_t>(y) * destinationPitch;
        int x = 0;
#if defined(__SSE2__)
        const __m128i low5 = _mm_set1_epi16(0x1F), greenField = _mm_set1_epi16(0x7E0);
        const __m128i fiveBits = _mm_set1_epi16(1053), sixBits = _mm_set1_epi16(8278);
        const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x * 2));
            const __m128i r8 = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(v, 11), fiveBits), 7);
            const __m128i g8 = _mm_mulhi_epu16(_mm_and_si128(v, greenField), sixBits);
            const __m128i b8 = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, low5), fiveBits), 7);
            // Per pixel the bytes B, G, R, A: B | G << 8 in the low half, R | A << 8 in the high.
            const __m128i blueGreen = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
            const __m128i redAlpha = _mm_or_si128(r8, alpha);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x * 4), _mm_unpacklo_epi16(blueGreen, redAlpha));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x * 4 + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
        }
#endif
        for (; x < width; ++x) {
            uint16_t v;
            std::memcpy(&v, src + x * 2, 2);
            const uint32_t out = ExpandRgb565Pixel(v);
            std::memcpy(dst + x * 4, &out, 4);
        }
    }
}

namespace {

// One row of 32-bit pixels, each repeated scale times.
void RepeatPixels(const uint32_t *row, int width, int scale, uint8_t *destination) {
    if (scale == 2) {
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + static_cast<size_t>(x) * 8),
                             _mm_unpacklo_epi32(four, four));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + static_cast<size_t>(x) * 8 + 16),
                             _mm_unpackhi_epi32(four, four));
        }
#endif
        for (; x < width; ++x) {
            const uint32_t pair[2] = {row[x], row[x]};
            std::memcpy(destination + static_cast<size_t>(x) * 8, pair, 8);
        }
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    // Four copies a store; a block's last store may reach into the next block, which is written
    // after it. The last blocks, whose overreach would leave the row, are left to the loop below.
    const int reach = (scale + 3) / 4 * 4;
    for (; x * scale + reach <= width * scale; ++x) {
        const __m128i four = _mm_set1_epi32(static_cast<int>(row[x]));
        uint8_t *block = destination + static_cast<size_t>(x) * scale * 4;
        for (int i = 0; i < scale; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(block + i * 4), four);
    }
#endif
    for (size_t at = static_cast<size_t>(x) * scale * 4; x < width; ++x) {
        for (int i = 0; i < scale; ++i, at += 4) std::memcpy(destination + at, &row[x], 4);
    }
}

// The first row of each block is written; the block's other rows copy it.
void CopyBlockRows(uint8_t *first, int destinationPitch, size_t rowBytes, int scale) {
    for (int i = 1; i < scale; ++i) std::memcpy(first + static_cast<ptrdiff_t>(i) * destinationPitch, first, rowBytes);
}

}  // namespace

void ExpandRgb565ToXrgb8888Scaled(const uint8_t *source, int sourcePitch, uint8_t *destination,
                                  int destinationPitch, int width, int height, int scale) {
    if (scale == 1) {
        ExpandRgb565ToXrgb8888(source, sourcePitch, destination, destinationPitch, width, height);
        return;
    }
    // One widened source row, small enough to stay in the cache while it is enlarged.
    static thread_local std::vector<uint32_t> row;
    row.resize(static_cast<size_t>(width));
    const size_t rowBytes = static_cast<size_t>(width) * scale * 4;
    for (int y = 0; y < height; ++y) {
        ExpandRgb565ToXrgb8888(source + static_cast<ptrdiff_t>(y) * sourcePitch, sourcePitch,
                               reinterpret_cast<uint8_t *>(row.data()), width * 4, width, 1);
        uint8_t *first = destination + static_cast<ptrdiff_t>(y) * scale * destinationPitch;
        RepeatPixels(row.data(), width, scale, first);
        CopyBlockRows(first, destinationPitch, rowBytes, scale);
    }
}

void EnlargeXrgb8888(const uint8_t *source, int sourcePitch, uint8_t *destination, int destinationPitch, int width,
                     int height, int scale) {
    static thread_local std::vector<uint32_t> row;
    row.resize(static_cast<size_t>(width));
    const size_t rowBytes = static_cast<size_t>(width) * scale * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), source + static_cast<ptrdiff_t>(y) * sourcePitch, static_cast<size_t>(width) * 4);
        uint8_t *first = destination + static_cast<ptrdiff_t>(y) * scale * destinationPitch;
        RepeatPixels(row.data(), width, scale, first);
        CopyBlockRows(first, destinationPitch, rowBytes, scale);
    }
}

}  // namespace zq
