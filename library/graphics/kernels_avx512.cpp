// The keyed sprite copy through opaque pixel masks, for processors with AVX-512BW: each line of a
// narrow keyed image is one or two 64-byte moves under its mask, whatever its runs look like, so
// the copy takes no branch on the sprite's shape. It writes exactly the opaque pixels, as the span
// copy does. Only this file is compiled for AVX-512; the dispatch in kernels_put.cpp installs it.
#include <cstring>

#include "graphics/kernels_dispatch.h"
#include "graphics/memimg.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ZQ_KERNELS_AVX512 1
#include <immintrin.h>
#endif

namespace zq::kernel {

#if ZQ_KERNELS_AVX512

bool CpuHasAvx512bw() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

// Up to 64 / Bytes pixels from src to dest where mask has their bits. Masked-off pixels are
// neither read nor written, so the move never reaches past the line's last opaque pixel.
template <int Bytes>
inline void MaskedMove(uint8_t *dest, const uint8_t *src, uint64_t mask) {
    if constexpr (Bytes == 2) {
        __mmask32 k = _cvtu32_mask32(uint32_t(mask));
        _mm512_mask_storeu_epi16(dest, k, _mm512_maskz_loadu_epi16(k, src));
    } else {
        __mmask16 k = _cvtu32_mask16(uint32_t(mask));
        _mm512_mask_storeu_epi32(dest, k, _mm512_maskz_loadu_epi32(k, src));
    }
}

template <int Bytes>
void CopyKeyedByMask(uint8_t *dest, int destPitch, const MEMIMG *source) {
    const MemImgBase &base = *source->base;
    const int32_t *masks = base.skipSpans + base.opaqueMaskAt;
    const uint8_t *src = source->pixels;
    const int srcPitch = base.pitch, height = source->height;
    constexpr int kPixels = 64 / Bytes;  // pixels of one move
    if (source->width <= kPixels) {
        for (int y = 0; y < height; ++y, dest += destPitch, src += srcPitch) {
            uint64_t mask;
            std::memcpy(&mask, masks + 2 * y, sizeof mask);
            MaskedMove<Bytes>(dest, src, mask);
        }
        return;
    }
    for (int y = 0; y < height; ++y, dest += destPitch, src += srcPitch) {
        uint64_t mask;
        std::memcpy(&mask, masks + 2 * y, sizeof mask);
        MaskedMove<Bytes>(dest, src, mask);
        MaskedMove<Bytes>(dest + 64, src + 64, mask >> kPixels);
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

CopySpansFn Avx512CopyKeyedByMask(int bytes) { return bytes == 4 ? &CopyKeyedByMask<4> : &CopyKeyedByMask<2>; }

#else  // no AVX-512 forms in this build

bool CpuHasAvx512bw() { return false; }
CopySpansFn Avx512CopyKeyedByMask(int) { return nullptr; }

#endif

}  // namespace zq::kernel
