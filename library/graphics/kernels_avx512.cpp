// Forms for processors with AVX-512BW, each giving exactly the pixels of the portable form:
// - the keyed sprite copy through opaque pixel masks: each line of a narrow keyed image is one or
//   two 64-byte moves under its mask, whatever its runs look like, so the copy takes no branch on
//   the sprite's shape;
// - an indexed source onto a 16-bit target in BLEND_NONE: 32 palette lookups a step, the 256
//   entries held in eight registers.
// Only this file is compiled for AVX-512; the dispatch in kernels_put.cpp installs its forms.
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

// The palette entries of 32 indices (16-bit words, each below 256): four two-table lookups of 64
// entries, then bits 6 and 7 of the index pick the quarter.
struct Palette16 {
    __m512i table[8];
    explicit Palette16(const uint8_t *palette) {
        for (int i = 0; i < 8; ++i) table[i] = _mm512_loadu_si512(palette + 64 * i);
    }
    __m512i Lookup(__m512i index) const {
        __m512i q0 = _mm512_permutex2var_epi16(table[0], index, table[1]);
        __m512i q1 = _mm512_permutex2var_epi16(table[2], index, table[3]);
        __m512i q2 = _mm512_permutex2var_epi16(table[4], index, table[5]);
        __m512i q3 = _mm512_permutex2var_epi16(table[6], index, table[7]);
        __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
        __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
        __m512i low = _mm512_mask_blend_epi16(bit6, q0, q1), high = _mm512_mask_blend_epi16(bit6, q2, q3);
        return _mm512_mask_blend_epi16(bit7, low, high);
    }
};

// With Trans, pixels whose index is the key keep the target; a key above 255 matches no index.
template <bool Trans>
void IndexedCopySpan16(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    const Palette16 palette(c.palette);
    const bool keyed = Trans && c.transColor <= 0xFF;
    const __m512i key = _mm512_set1_epi16(short(keyed ? c.transColor : 0));
    auto step = [&](uint8_t *out, const uint8_t *indices, __mmask32 lanes) {
        __m512i index = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(indices)));
        if (keyed) lanes &= _mm512_cmpneq_epi16_mask(index, key);
        _mm512_mask_storeu_epi16(out, lanes, palette.Lookup(index));
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) step(dest + 2 * i, src + i, ~__mmask32{0});
    if (i < n) {
        // The last indices from a copy, so that nothing past the span is read.
        alignas(32) uint8_t rest[32] = {};
        std::memcpy(rest, src + i, size_t(n - i));
        step(dest + 2 * i, rest, (1u << (n - i)) - 1);
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

PutSpanFn Avx512PutSpan(int index) {
    switch (index) {
        case TableIndex(false, kIndexed, kmNone, false, false, false): return &IndexedCopySpan16<false>;
        case TableIndex(false, kIndexed, kmNone, true, false, false): return &IndexedCopySpan16<true>;
        default: return nullptr;
    }
}

CopySpansFn Avx512CopyKeyedByMask(int bytes) { return bytes == 4 ? &CopyKeyedByMask<4> : &CopyKeyedByMask<2>; }

#else  // no AVX-512 forms in this build

bool CpuHasAvx512bw() { return false; }
PutSpanFn Avx512PutSpan(int) { return nullptr; }
CopySpansFn Avx512CopyKeyedByMask(int) { return nullptr; }

#endif

}  // namespace zq::kernel
