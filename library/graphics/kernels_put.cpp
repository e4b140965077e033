// PutMemImg: draws a whole source image at a position, clipped to the draw area, by the per-pixel
// path or, for a whole unclipped keyed or alpha image, by the span lists derived from its skip
// table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "graphics/kernels_dispatch.h"
#include "graphics/kernels_simd.h"

namespace zq::kernel {
namespace {

template <bool Is32, int S, int M, bool Trans, bool Bright, bool Blend>
struct PutEntry {
    static constexpr PutSpanFn fn = &PutSpanGeneric<typename RuleFor<Is32, S, M, Trans, Bright, Blend>::type>;
};

template <bool Is32>
struct PutEntry<Is32, kDirect, kmNone, false, false, false> {
    static constexpr PutSpanFn fn = &CopySpan<Is32 ? 4 : 2>;
};

// An indexed source in BLEND_NONE without brightness or blend image: each target pixel is the
// palette entry (skipped where the index is the key, with Trans). Without the key, indices are
// read four at a time.
template <int Bytes, bool Trans>
void IndexedCopySpan(uint8_t *dest, const uint8_t *src, const uint8_t *, int n, const Context &c) {
    using Entry = std::conditional_t<Bytes == 2, uint16_t, uint32_t>;
    const uint8_t *palette = c.palette;
    auto put = [dest, palette](int i, uint32_t index) {
        Entry v;
        std::memcpy(&v, palette + index * Bytes, Bytes);
        std::memcpy(dest + i * Bytes, &v, Bytes);
    };
    int i = 0;
    if constexpr (!Trans) {
        for (; i + 4 <= n; i += 4) {
            uint32_t four;
            std::memcpy(&four, src + i, 4);
            put(i, four & 0xFF);
            put(i + 1, (four >> 8) & 0xFF);
            put(i + 2, (four >> 16) & 0xFF);
            put(i + 3, four >> 24);
        }
    }
    for (; i < n; ++i) {
        uint32_t index = src[i];
        if (Trans && index == c.transColor) continue;
        put(i, index);
    }
}

template <bool Is32, bool Trans>
struct PutEntry<Is32, kIndexed, kmNone, Trans, false, false> {
    static constexpr PutSpanFn fn = &IndexedCopySpan<Is32 ? 4 : 2, Trans>;
};

#if ZQ_KERNELS_SSE2
template <bool Is32, int M, bool Trans>
using DirectRule = typename RuleFor<Is32, kDirect, M, Trans, false, false>::type;

template <bool Is32>
struct PutEntry<Is32, kDirect, kmNone, true, false, false> {
    static constexpr PutSpanFn fn = &KeyedCopySpan<DirectRule<Is32, kmNone, true>, true>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmAlphaHalf, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &HalveSpan32<DirectRule<true, kmAlphaHalf, Trans>, Trans>
                                         : &HalveSpan16<DirectRule<false, kmAlphaHalf, Trans>, Trans>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmAlpha, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &AlphaSpan32<DirectRule<true, kmAlpha, Trans>, Trans>
                                         : &AlphaSpan16<DirectRule<false, kmAlpha, Trans>, Trans>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmAdd, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &AddSpan32<DirectRule<true, kmAdd, Trans>, Trans, false>
                                         : &AddSpan16<DirectRule<false, kmAdd, Trans>, Trans, false>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmAddFull, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &AddSpan32<DirectRule<true, kmAddFull, Trans>, Trans, true>
                                         : &AddSpan16<DirectRule<false, kmAddFull, Trans>, Trans, true>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmSubtract, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &SubtractSpan32<DirectRule<true, kmSubtract, Trans>, Trans, false>
                                         : &SubtractSpan16<DirectRule<false, kmSubtract, Trans>, Trans, false>;
};
template <bool Is32, bool Trans>
struct PutEntry<Is32, kDirect, kmSubtractFull, Trans, false, false> {
    static constexpr PutSpanFn fn = Is32 ? &SubtractSpan32<DirectRule<true, kmSubtractFull, Trans>, Trans, true>
                                         : &SubtractSpan16<DirectRule<false, kmSubtractFull, Trans>, Trans, true>;
};
template <>
struct PutEntry<true, kAlphaSource, kmNone, true, false, false> {
    static constexpr PutSpanFn fn = &AlphaSourceSpan32<RuleFor<true, kAlphaSource, kmNone, true, false, false>::type>;
};
#endif

constexpr auto kPutSpans = MakeKernelTable<PutEntry>();

// The loops for the opaque spans of alpha sources drawn with trans; the other entries are unused.
template <bool Is32, int S, int M, bool Trans, bool Bright, bool Blend>
struct OpaqueAlphaEntry {
    static constexpr PutSpanFn fn = nullptr;
};

template <bool Is32, int M, bool Bright, bool Blend>
struct OpaqueAlphaEntry<Is32, kAlphaSource, M, true, Bright, Blend> {
    using L = std::conditional_t<Is32, Layout32, Layout16>;
    using Rule = OpaqueAlphaPixelRule<L, typename ModeFor<M, L, Bright>::type, Bright, Blend>;
    static constexpr PutSpanFn fn = &PutSpanGeneric<Rule>;
};

#if ZQ_KERNELS_SSE2
template <>
struct OpaqueAlphaEntry<false, kAlphaSource, kmNone, true, false, false> {
    using Rule = OpaqueAlphaPixelRule<Layout16, ModeNone<Layout16, false>, false, false>;
    static constexpr PutSpanFn fn = &ColorWordsSpan<Rule>;
};
#endif

constexpr auto kOpaqueAlphaSpans = MakeKernelTable<OpaqueAlphaEntry>();

// The loops a span-list draw uses.
struct SpanLoops {
    PutSpanFn opaque;       // opaque spans: keyed sources without the key test, alpha sources at 255
    PutSpanFn translucent;  // translucent spans: the trans loop, which reads each pixel's alpha
};

// Walks the source's span lists: transparent stretches are stepped over unread.
void PutBySpans(const Call &call, const SpanLoops &loops, uint8_t *dest, int destPitch, const MEMIMG *source,
                const MEMIMG *blendImage) {
    const MemImgBase &sb = *source->base;
    const int32_t *lines = sb.skipSpans;
    const uint8_t *src = source->pixels;
    const uint8_t *weights = blendImage ? blendImage->pixels : nullptr;
    int weightPitch = blendImage ? blendImage->base->pitch : 0;
    // Locals, so that the stores through dest do not make the compiler reload them per line.
    int db = call.targetBytes, srcBytes = call.sourceBytes, srcPitch = sb.pitch, height = source->height;
    for (int y = 0; y < height; ++y) {
        const int32_t *span = lines + lines[kSpanLineRecord * y];
        const int32_t *end = span + 1 + 2 * span[0];
        for (++span; span != end; span += 2) {
            int x = span[0];
            loops.opaque(dest + x * db, src + x * srcBytes, weights ? weights + x : nullptr, span[1], call.ctx);
        }
        end = span + 1 + 2 * span[0];
        for (++span; span != end; span += 2) {
            int x = span[0];
            loops.translucent(dest + x * db, src + x * srcBytes, weights ? weights + x : nullptr, span[1], call.ctx);
        }
        dest += destPitch;
        src += srcPitch;
        if (weights) weights += weightPitch;
    }
}

struct CopyRunOp {
    void operator()(uint8_t *dest, const uint8_t *src, size_t size) const { CopyRun(dest, src, size); }
};

// The opaque spans of a whole keyed direct source, copied.
template <int Bytes>
void CopyOpaqueSpans(uint8_t *dest, int destPitch, const MEMIMG *source) {
    WalkOpaqueSpans<Bytes, false>(dest, destPitch, source, CopyRunOp{}, nullptr);
}

// The loops in use: the SSE2 forms from the start (constant-initialized, so valid before any
// start-up code runs), with the AVX2 forms put in their place below where the processor has it.
constinit std::array<PutSpanFn, kTableSize> gPutSpans = kPutSpans;
constinit CopySpansFn gCopyOpaqueSpans[2] = {&CopyOpaqueSpans<2>, &CopyOpaqueSpans<4>};
// The masked copy for sources with opaque masks, where the processor has it; else null.
constinit CopySpansFn gCopyByMask[2] = {nullptr, nullptr};

// The opaque pixels of a whole keyed direct source copied, by its masks where it has them.
inline void CopyKeyedSource(uint8_t *dest, int destPitch, const MEMIMG *source, bool is32) {
    CopySpansFn byMask = gCopyByMask[is32];
    if (byMask && source->base->opaqueMaskAt) {
        byMask(dest, destPitch, source);
    } else {
        gCopyOpaqueSpans[is32](dest, destPitch, source);
    }
}

// Keyed sources draw their opaque spans with the loop without the key test, alpha sources with
// the rule for alpha 255; a keyed direct source or a 32-bit alpha source in BLEND_NONE without
// brightness or blend image copies them.
void PutBySkipSpans(const Call &call, uint8_t *dest, int destPitch, const MEMIMG *source, const MEMIMG *blendImage) {
    int plain = call.index & ~kTransIndexBit;
    SpanLoops loops{call.sourceAlpha ? kOpaqueAlphaSpans[call.index] : gPutSpans[plain], gPutSpans[call.index]};
    bool is32 = call.targetBytes == 4;
    bool copy = call.sourceBytes == call.targetBytes &&
                plain == TableIndex(is32, call.sourceAlpha ? kAlphaSource : kDirect, kmNone, false, false, false);
    if (copy && call.sourceAlpha) {
        // A 32-bit alpha source: opaque spans copied, translucent ones through the trans loop.
        auto blend = [&](uint8_t *d, const uint8_t *sp, int n) { loops.translucent(d, sp, nullptr, n, call.ctx); };
        WalkOpaqueSpans<4, true>(dest, destPitch, source, CopyRunOp{}, blend);
    } else if (copy) {
        CopyKeyedSource(dest, destPitch, source, is32);
    } else {
        PutBySpans(call, loops, dest, destPitch, source, blendImage);
    }
}

}  // namespace

namespace {

bool gAvx2InUse = false;

// Fills the tables with the forms of the instruction sets allowed: AVX-512 over AVX2 over SSE2.
void InstallKernels(bool avx2, bool avx512) {
    for (int i = 0; i < kTableSize; ++i) {
        PutSpanFn fast = avx512 ? Avx512PutSpan(i) : nullptr;
        if (!fast && avx2) fast = Avx2PutSpan(i);
        gPutSpans[i] = fast ? fast : kPutSpans[i];
    }
    gCopyOpaqueSpans[0] = avx2 ? Avx2CopyOpaqueSpans(2) : &CopyOpaqueSpans<2>;
    gCopyOpaqueSpans[1] = avx2 ? Avx2CopyOpaqueSpans(4) : &CopyOpaqueSpans<4>;
    gCopyByMask[0] = avx512 ? Avx512CopyKeyedByMask(2) : nullptr;
    gCopyByMask[1] = avx512 ? Avx512CopyKeyedByMask(4) : nullptr;
    gAvx2InUse = avx2;
}

}  // namespace

bool UseAvx2Kernels(bool on) {
    bool avx2 = on && CpuHasAvx2();
    InstallKernels(avx2, avx2 && CpuHasAvx512bw());
    return avx2;
}

bool UseAvx512Kernels(bool on) {
    bool avx512 = on && gAvx2InUse && CpuHasAvx512bw();
    InstallKernels(gAvx2InUse, avx512);
    return avx512;
}

namespace {
// Chooses the loops once, when the library is loaded.
[[maybe_unused]] const bool gAvx2AtStart = UseAvx2Kernels(true);
}  // namespace

// The skip table describes the whole store; a view that is a part of it cannot use it. Its span
// lists are missing when memory for them ran out.
static bool CanUseSkipTable(const Call &call, const MEMIMG *source) {
    const MemImgBase &sb = *source->base;
    if (!sb.skipValid || !sb.skipTable || !sb.skipSpans) return false;
    if (source->pixels != sb.pixelBuffer || source->width != sb.width || source->height != sb.height) return false;
    // In BLEND_MULTIPLY a pixel of alpha 0 turns the target black, so its run cannot be skipped.
    return !(call.sourceAlpha && call.mode == kmMultiply);
}

// The commonest draw of a game: a whole keyed sprite put unclipped and unblended over a target of
// its own format, its opaque spans copied from the skip table. It needs none of the blend context
// PrepareCall builds, so it is taken first; false leaves the draw to the general path.
static bool PutKeyedCopy(const SoftDrawSettings &settings, MEMIMG *target, const MEMIMG *source, int x, int y) {
    bool unblended =
        settings.blendMode == kBlendNone || (settings.blendMode == kBlendAlpha && settings.blendParam >= 255);
    if (!unblended || (settings.brightRed & settings.brightGreen & settings.brightBlue) != 255) return false;
    if (!MemImgIsValid(target) || !MemImgIsValid(source)) return false;
    const MemImgBase &tb = *target->base, &sb = *source->base;
    if (tb.colorType != sb.colorType || (tb.colorType != MEMIMG_RGB16 && tb.colorType != MEMIMG_RGB32)) return false;
    if (tb.usePalette || tb.hasAlpha || sb.usePalette || sb.hasAlpha) return false;
    if (!sb.skipValid || !sb.skipTable || !sb.skipSpans) return false;
    if (source->pixels != sb.pixelBuffer || source->width != sb.width || source->height != sb.height) return false;
    const MemImgRect &a = settings.drawArea;
    if (x < std::max(a.left, 0) || y < std::max(a.top, 0) ||
        int64_t{x} + source->width > std::min(a.right, target->width) ||
        int64_t{y} + source->height > std::min(a.bottom, target->height)) {
        return false;
    }
    bool is32 = tb.colorType == MEMIMG_RGB32;
    int pitch = tb.pitch;
    CopyKeyedSource(target->pixels + int64_t{y} * pitch + int64_t{x} * (is32 ? 4 : 2), pitch, source, is32);
    return true;
}

}  // namespace zq::kernel

namespace zq {

void PutMemImg(const SoftDrawSettings &settings, MEMIMG *target, const MEMIMG *source, int x, int y, int trans,
               const MEMIMG *blendImage) {
    using namespace kernel;
    if (trans && !blendImage && PutKeyedCopy(settings, target, source, x, y)) return;
    Call call;
    MemImgRect area;
    if (!PrepareCall(settings, target, source, trans, blendImage, &call)) return;
    if (!TargetArea(settings, target, &area)) return;
    int64_t right = int64_t{x} + source->width, bottom = int64_t{y} + source->height;
    int64_t left = std::max<int64_t>(x, area.left), top = std::max<int64_t>(y, area.top);
    right = std::min<int64_t>(right, area.right);
    bottom = std::min<int64_t>(bottom, area.bottom);
    if (left >= right || top >= bottom) return;
    bool clipped = left != x || top != y || right - left != source->width || bottom - top != source->height;

    int destPitch = target->base->pitch;
    uint8_t *dest = target->pixels + top * destPitch + left * call.targetBytes;
    if (trans && !clipped && CanUseSkipTable(call, source)) {
        PutBySkipSpans(call, dest, destPitch, source, blendImage);
        return;
    }
    int dx = int(left - x), dy = int(top - y), n = int(right - left);
    int srcPitch = source->base->pitch;
    const uint8_t *src = source->pixels + int64_t{dy} * srcPitch + int64_t{dx} * call.sourceBytes;
    const uint8_t *weights = nullptr;
    int weightPitch = 0;
    if (blendImage) {
        weightPitch = blendImage->base->pitch;
        weights = blendImage->pixels + int64_t{dy} * weightPitch + dx;
    }
    PutSpanFn span = gPutSpans[call.index];
    // Rows that follow each other without a gap in target, source and blend image are one span:
    // a whole-screen copy becomes one block move.
    int64_t rows = bottom - top;
    if (rows > 1 && int64_t{n} * call.targetBytes == destPitch && int64_t{n} * call.sourceBytes == srcPitch &&
        (!weights || weightPitch == n) && int64_t{n} * rows <= INT32_MAX) {
        span(dest, src, weights, int(n * rows), call.ctx);
        return;
    }
    for (int64_t row = top; row < bottom; ++row) {
        span(dest, src, weights, n, call.ctx);
        dest += destPitch;
        src += srcPitch;
        if (weights) weights += weightPitch;
    }
}

}  // namespace zq
