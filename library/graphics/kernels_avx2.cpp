// AVX2 forms of the busiest put loops (16 16-bit or 8 32-bit pixels per step) and of the keyed
// sprite copy through the span lists. Each gives exactly the pixels of its SSE2 form in
// kernels_simd.h. Only the functions below are compiled for AVX2; the dispatch in kernels_put.cpp
// installs them when the processor has AVX2, and the rest of the library runs on any x86-64.
#include "graphics/kernels_dispatch.h"
#include "graphics/kernels_simd.h"

#if ZQ_KERNELS_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZQ_KERNELS_AVX2 1
#include <immintrin.h>
#endif

namespace zq::kernel {

#if ZQ_KERNELS_AVX2

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

template <bool Is32, int M, bool Trans>
using DirectRule = typename RuleFor<Is32, kDirect, M, Trans, false, false>::type;

// Everything from here to the matching pop is compiled for AVX2 (the headers above are not).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

inline __m256i Load256(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void Store256(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Runs op over 32 bytes at a time, as Sse2Span does over 16: keyed source pixels keep the target,
// a span of at least 32 bytes ends with an overlapping piece computed from the untouched target
// before the loop. Shorter spans take the SSE2 form, Narrow.
template <int Bytes, bool Trans, PutSpanFn Narrow, class Op>
inline void Avx2Span(uint8_t *dest, const uint8_t *src, int n, const Context &c, const Op &op) {
    constexpr int step = 32 / Bytes;
    if (n < step) {
        Narrow(dest, src, nullptr, n, c);
        return;
    }
    const __m256i key = Bytes == 2 ? _mm256_set1_epi16(short(c.transColor)) : _mm256_set1_epi32(int(c.transColor));
    auto piece = [&](const uint8_t *sp, const uint8_t *dp) {
        __m256i s = Load256(sp);
        __m256i d = Load256(dp);
        __m256i r = op(d, s);
        if constexpr (Trans) {
            __m256i keyed = Bytes == 2 ? _mm256_cmpeq_epi16(s, key) : _mm256_cmpeq_epi32(s, key);
            r = _mm256_blendv_epi8(r, d, keyed);
        }
        return r;
    };
    const int last = (n - step) * Bytes;
    __m256i end = piece(src + last, dest + last);
    for (int i = 0; i < last; i += 32) Store256(dest + i, piece(src + i, dest + i));
    Store256(dest + last, end);
}

struct CopyOp {
    __m256i operator()(__m256i, __m256i s) const { return s; }
};

struct Halve16Op {
    __m256i operator()(__m256i d, __m256i s) const {
        const __m256i mask = _mm256_set1_epi16(0x7BEF);
        return _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(s, 1), mask),
                                _mm256_and_si256(_mm256_srli_epi16(d, 1), mask));
    }
};

struct Halve32Op {
    __m256i operator()(__m256i d, __m256i s) const {
        const __m256i mask = _mm256_set1_epi32(0x7F7F7F);
        return _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(s, 1), mask),
                                _mm256_and_si256(_mm256_srli_epi32(d, 1), mask));
    }
};

// trunc((s k + d (63 - k)) / 63) per 5-6-5 field, as Lerp6Table holds it; (x * 4162) >> 18 is
// that division for x <= 4032. Each quotient is shifted straight into its field.
struct Alpha16Op {
    __m256i k, k1;
    __m256i Lerp(__m256i s, __m256i d) const {
        return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s, k), _mm256_mullo_epi16(d, k1)),
                                  _mm256_set1_epi16(4162));
    }
    __m256i operator()(__m256i d, __m256i s) const {
        const __m256i five = _mm256_set1_epi16(0x1F), six = _mm256_set1_epi16(0x3F);
        __m256i blue = _mm256_srli_epi16(Lerp(_mm256_and_si256(s, five), _mm256_and_si256(d, five)), 2);
        __m256i green = Lerp(_mm256_and_si256(_mm256_srli_epi16(s, 5), six), _mm256_and_si256(_mm256_srli_epi16(d, 5), six));
        __m256i red = Lerp(_mm256_srli_epi16(s, 11), _mm256_srli_epi16(d, 11));
        // The quotients sit 2 bits up in green and red: move them there and clear the 2 bits below.
        green = _mm256_and_si256(_mm256_slli_epi16(green, 3), _mm256_set1_epi16(0x07E0));
        red = _mm256_and_si256(_mm256_slli_epi16(red, 9), _mm256_set1_epi16(short(0xF800)));
        return _mm256_or_si256(_mm256_or_si256(blue, green), red);
    }
};

// (d (256 - p) + s p) >> 8 per byte; the target keeps its top byte.
struct Alpha32Op {
    __m256i p, q;
    __m256i operator()(__m256i d, __m256i s) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i top = _mm256_set1_epi32(int(0xFF000000u));
        __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), q),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), p)), 8);
        __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), q),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), p)), 8);
        return _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), d, top);
    }
};

template <bool Trans>
void KeyedCopySpan16(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Avx2Span<2, Trans, &KeyedCopySpan<DirectRule<false, kmNone, Trans>, Trans>>(dest, src, n, c, CopyOp{});
}
template <bool Trans>
void KeyedCopySpan32(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Avx2Span<4, Trans, &KeyedCopySpan<DirectRule<true, kmNone, Trans>, Trans>>(dest, src, n, c, CopyOp{});
}
template <bool Trans>
void HalveSpan16Avx2(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Avx2Span<2, Trans, &HalveSpan16<DirectRule<false, kmAlphaHalf, Trans>, Trans>>(dest, src, n, c, Halve16Op{});
}
template <bool Trans>
void HalveSpan32Avx2(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Avx2Span<4, Trans, &HalveSpan32<DirectRule<true, kmAlphaHalf, Trans>, Trans>>(dest, src, n, c, Halve32Op{});
}
template <bool Trans>
void AlphaSpan16Avx2(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Alpha16Op op{_mm256_set1_epi16(short(c.param >> 2)), _mm256_set1_epi16(short(63 - (c.param >> 2)))};
    Avx2Span<2, Trans, &AlphaSpan16<DirectRule<false, kmAlpha, Trans>, Trans>>(dest, src, n, c, op);
}
template <bool Trans>
void AlphaSpan32Avx2(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    Alpha32Op op{_mm256_set1_epi16(short(c.param)), _mm256_set1_epi16(short(256 - c.param))};
    Avx2Span<4, Trans, &AlphaSpan32<DirectRule<true, kmAlpha, Trans>, Trans>>(dest, src, n, c, op);
}

// Copies a run of any length. Up to 128 bytes it takes two or four pieces, the first and the last
// overlapping the middle where the size is not a multiple. Longer runs store their middle at
// 32-byte aligned target addresses between an unaligned first and last piece: a long sprite line
// then splits at most two cache lines.
[[gnu::always_inline]] inline void CopyRunAvx2(uint8_t *dest, const uint8_t *src, size_t size) {
    if (size > 32) {
        __m256i first = Load256(src), last = Load256(src + size - 32);
        if (size > 128) {
            size_t i = 32 - (reinterpret_cast<uintptr_t>(dest) & 31);
            do {
                _mm256_store_si256(reinterpret_cast<__m256i *>(dest + i), Load256(src + i));
                i += 32;
            } while (i + 32 < size);
        } else if (size > 64) {
            __m256i second = Load256(src + 32), third = Load256(src + size - 64);
            Store256(dest + 32, second);
            Store256(dest + size - 64, third);
        }
        Store256(dest, first);
        Store256(dest + size - 32, last);
        return;
    }
    if (size >= 16) {
        __m128i a = Load128(src), b = Load128(src + size - 16);
        Store128(dest, a);
        Store128(dest + size - 16, b);
        return;
    }
    if (size >= 8) {
        CopyEnds<uint64_t>(dest, src, size);
        return;
    }
    if (size >= 4) {
        CopyEnds<uint32_t>(dest, src, size);
        return;
    }
    for (size_t i = 0; i < size; ++i) dest[i] = src[i];
}

struct CopyRunAvx2Op {
    void operator()(uint8_t *dest, const uint8_t *src, size_t size) const { CopyRunAvx2(dest, src, size); }
};

template <int Bytes>
void CopyOpaqueSpansAvx2(uint8_t *dest, int destPitch, const MEMIMG *source) {
    WalkOpaqueSpans<Bytes, false>(dest, destPitch, source, CopyRunAvx2Op{}, nullptr);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

PutSpanFn Avx2PutSpan(int index) {
    switch (index) {
        case TableIndex(false, kDirect, kmNone, true, false, false): return &KeyedCopySpan16<true>;
        case TableIndex(true, kDirect, kmNone, true, false, false): return &KeyedCopySpan32<true>;
        case TableIndex(false, kDirect, kmAlphaHalf, false, false, false): return &HalveSpan16Avx2<false>;
        case TableIndex(false, kDirect, kmAlphaHalf, true, false, false): return &HalveSpan16Avx2<true>;
        case TableIndex(true, kDirect, kmAlphaHalf, false, false, false): return &HalveSpan32Avx2<false>;
        case TableIndex(true, kDirect, kmAlphaHalf, true, false, false): return &HalveSpan32Avx2<true>;
        case TableIndex(false, kDirect, kmAlpha, false, false, false): return &AlphaSpan16Avx2<false>;
        case TableIndex(false, kDirect, kmAlpha, true, false, false): return &AlphaSpan16Avx2<true>;
        case TableIndex(true, kDirect, kmAlpha, false, false, false): return &AlphaSpan32Avx2<false>;
        case TableIndex(true, kDirect, kmAlpha, true, false, false): return &AlphaSpan32Avx2<true>;
        default: return nullptr;
    }
}

CopySpansFn Avx2CopyOpaqueSpans(int bytes) {
    return bytes == 4 ? &CopyOpaqueSpansAvx2<4> : &CopyOpaqueSpansAvx2<2>;
}

#else  // no AVX2 forms in this build

bool CpuHasAvx2() { return false; }
PutSpanFn Avx2PutSpan(int) { return nullptr; }
CopySpansFn Avx2CopyOpaqueSpans(int) { return nullptr; }

#endif

}  // namespace zq::kernel
