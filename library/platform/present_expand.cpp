// R5G6B5 to X8R8G8B8, eight pixels a step with SSE2 where the processor has it.
#include "platform/present_expand.h"

#include <cstddef>
#include <cstring>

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

}  // namespace zq
