// Software images: creation, sub-images sharing one store, release by reference count, fills and
// copies. Every block comes from the tracked allocator.
#include "graphics/memimg.h"

#include <climits>
#include <cstring>

#include "graphics/convert_pixels.h"
#include "zqlib.h"

namespace zq {
namespace {

// The ten shared formats: RGB16 and RGB32 each plain, alpha, indexed, indexed with alpha; gray.
struct MemImgFormats {
    // Filled lazily by MemImgPixelFormat, one entry per slot from FormatSlot; built[i] marks entry
    // i as ready.
    PixelFormat formats[10];
    bool built[10];
};

// Has static storage, so every built flag starts false and no format exists until it is first
// asked for.
MemImgFormats g_formats;

// Slots 0..3 are RGB16 and 4..7 RGB32, each group as plain, alpha, indexed, indexed with alpha;
// for example RGB32 indexed without alpha gives 1 * 4 + 2 + 0 = 6. Gray8 is 8, gray16 is 9, and
// any other type gives -1.
int FormatSlot(int colorType, bool hasAlpha, bool usePalette) {
    switch (colorType) {
        case MEMIMG_RGB16:
        case MEMIMG_RGB32:
            return colorType * 4 + (usePalette ? 2 : 0) + (hasAlpha ? 1 : 0);
        case MEMIMG_GRAY8: return 8;
        case MEMIMG_GRAY16: return 9;
        default: return -1;
    }
}

// Odd slots below 8 get an alpha mask; the indexed slots keep the same color masks at a depth of
// 8.
void BuildFormat(int slot, PixelFormat *format) {
    std::memset(format, 0, sizeof(*format));
    if (slot < 4) {
        static const int kDepth[4] = {16, 32, 8, 8};
        // RGB16 with alpha is a 32-bit pixel: 5-6-5 color in the low word and alpha at 0xFF0000,
        // which matches the 4 bytes MemImgBytesPerPixel gives it.
        CreateFormatFromMasks(format, kDepth[slot], 0xF800, 0x07E0, 0x001F, (slot & 1) ? 0xFF0000 : 0);
    } else if (slot < 8) {
        static const int kDepth[4] = {32, 32, 8, 8};
        CreateFormatFromMasks(format, kDepth[slot - 4], 0xFF0000, 0xFF00, 0xFF,
                              (slot & 1) ? 0xFF000000u : 0);
    } else if (slot == 8) {
        // Gray formats put the whole pixel in every mask.
        CreateFormatFromMasks(format, 8, 0xFF, 0xFF, 0xFF, 0xFF);
    } else {
        CreateFormatFromMasks(format, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    }
}

// Smallest power of two not below size; its log2 when it equals the pitch, else -1.
int PitchShift(int pitch, int size) {
    // The 64-bit shift lets a size near INT_MAX end the loop without overflow. For example, pitch
    // 256 with size 200 gives shift 8 and 256 == 256, so 8; pitch 240 with size 200 gives -1.
    int shift = 0;
    while ((int64_t{1} << shift) < size) ++shift;
    return (int64_t{1} << shift) == pitch ? shift : -1;
}

// paletteCopy points inside palette, so it is not freed on its own. A user buffer stays with its
// owner.
void FreeBase(MemImgBase *base) {
    if (!base->userBuffer) TrackedFree(base->pixelBuffer);
    TrackedFree(base->premulBuffer);
    TrackedFree(base->skipTable);
    TrackedFree(base->skipSpans);
    TrackedFree(base->palette);
    TrackedFree(base);
}

bool ValidRecord(const MEMIMG *image) { return image && MemImgIsValid(image); }

}  // namespace

const PixelFormat *MemImgPixelFormat(int colorType, bool hasAlpha, bool usePalette) {
    int slot = FormatSlot(colorType, hasAlpha, usePalette);
    if (slot < 0) return nullptr;
    if (!g_formats.built[slot]) {
        BuildFormat(slot, &g_formats.formats[slot]);
        g_formats.built[slot] = true;
    }
    return &g_formats.formats[slot];
}

int MemImgBytesPerPixel(int colorType, bool hasAlpha, bool usePalette) {
    if (usePalette) return 1;
    switch (colorType) {
        case MEMIMG_RGB16: return hasAlpha ? 4 : 2;
        case MEMIMG_RGB32: return 4;
        case MEMIMG_GRAY8: return 1;
        default: return 2;
    }
}

// Rejects a record that already carries the magic value, so callers must zero or release it first.
// Gray types drop the palette, and palette or gray drop alpha; the flags are then forced to 0 or 1
// to match FormatSlot.
int CreateMemImg(MEMIMG *image, int width, int height, int pitch, uint32_t transColor, int colorType,
                 int usePalette, int hasAlpha, int auxiliary, uint8_t *userPixels) {
    if (!image || image->magic == kMemImgMagic) return -1;
    if (colorType < MEMIMG_RGB16 || colorType > MEMIMG_GRAY16) return -1;
    if (width <= 0 || height <= 0) return -1;
    if (colorType == MEMIMG_GRAY8 || colorType == MEMIMG_GRAY16) usePalette = 0;
    if (usePalette || colorType == MEMIMG_GRAY8 || colorType == MEMIMG_GRAY16) hasAlpha = 0;
    usePalette = usePalette ? 1 : 0;
    hasAlpha = hasAlpha ? 1 : 0;

    int bytes = MemImgBytesPerPixel(colorType, hasAlpha, usePalette);
    int64_t lineSize = int64_t{width} * bytes;
    // Rounds the line up to 16 bytes: RGB16 width 10 gives 20 bytes, so a pitch of 32.
    int64_t autoPitch = (lineSize + 15) & ~int64_t{15};
    // A given pitch shorter than a line would make rows overlap and the last one overrun the store.
    if (pitch != -1 && (pitch < lineSize)) return -1;
    int64_t usedPitch = pitch == -1 ? autoPitch : pitch;
    // The store and the skip table are sized in int below, so both products must fit in int.
    if (usedPitch * height > INT_MAX || int64_t{width + kSkipTableLineExtra} * height > INT_MAX) return -1;

    auto *base = static_cast<MemImgBase *>(TrackedAllocZero(sizeof(MemImgBase), "", 0));
    if (!base) return -1;
    base->refCount = 1;
    base->width = width;
    base->height = height;
    base->pitch = static_cast<int>(usedPitch);
    // With a given pitch, the pitch itself is the size, so only a power-of-two pitch gets a shift.
    // With the automatic pitch, the line size is compared with the rounded pitch.
    base->pitchShift = PitchShift(base->pitch, pitch == -1 ? static_cast<int>(lineSize) : pitch);
    base->format = MemImgPixelFormat(colorType, hasAlpha, usePalette);
    base->transColor = transColor;
    base->colorType = colorType;
    base->usePalette = usePalette;
    base->hasAlpha = hasAlpha;
    base->userBuffer = userPixels ? 1 : 0;

    int storeSize = base->pitch * height;
    bool ok = true;
    // Each allocation is tried only after the earlier ones succeeded. Because base was
    // zero-allocated, FreeBase sees null for any block never made, and userBuffer is already set
    // so user pixels are not freed.
    if (usePalette) {
        base->palette = static_cast<uint8_t *>(TrackedAllocZero(kMemImgPaletteBlockSize, "", 0));
        base->paletteCopy = base->palette ? base->palette + kMemImgPaletteCopyOffset : nullptr;
        ok = base->palette != nullptr;
    }
    if (ok) {
        base->pixelBuffer = userPixels ? userPixels : static_cast<uint8_t *>(TrackedAlloc(storeSize, "", 0));
        ok = base->pixelBuffer != nullptr;
    }
    // The premultiplied copy exists only with alpha, and the skip table for every type but GRAY8.
    // skipSpans is not made here; BuildSkipTable makes it.
    if (ok && auxiliary) {
        if (hasAlpha) {
            base->premulBuffer = static_cast<uint8_t *>(TrackedAlloc(storeSize, "", 0));
            ok = base->premulBuffer != nullptr;
        }
        if (ok && colorType != MEMIMG_GRAY8) {
            base->skipTable = static_cast<uint8_t *>(TrackedAlloc((width + kSkipTableLineExtra) * height, "", 0));
            ok = base->skipTable != nullptr;
        }
    }
    if (!ok) {
        FreeBase(base);
        return -1;
    }
    // The magic value is written only on success, so a failed record stays invalid.
    image->magic = kMemImgMagic;
    image->width = width;
    image->height = height;
    image->pixels = base->pixelBuffer;
    image->premulPixels = base->premulBuffer;
    image->base = base;
    return 0;
}

// Copies the whole store, not just the part a sub-image view covers. The record is cleared first
// so that CreateMemImg's magic check passes. Passing the source's pitch gives both stores the same
// layout, so one memcpy moves all rows.
int DuplicateMemImg(MEMIMG *copy, const MEMIMG *source) {
    if (!copy || !ValidRecord(source)) return -1;
    const MemImgBase &from = *source->base;
    if (from.userBuffer) return -1;
    std::memset(copy, 0, sizeof *copy);
    const bool auxiliary = from.premulBuffer != nullptr || from.skipTable != nullptr;
    if (CreateMemImg(copy, from.width, from.height, from.pitch, from.transColor, from.colorType, from.usePalette,
                     from.hasAlpha, auxiliary ? 1 : 0, nullptr) != 0) {
        return -1;
    }
    MemImgBase &to = *copy->base;
    // Copied rather than recomputed, so the copy keeps the source's value.
    to.pitchShift = from.pitchShift;
    const size_t storeSize = size_t(from.pitch) * from.height;
    std::memcpy(to.pixelBuffer, from.pixelBuffer, storeSize);
    if (from.palette != nullptr) std::memcpy(to.palette, from.palette, kMemImgPaletteBlockSize);
    to.paletteCount = from.paletteCount;
    // A valid premultiplied copy or skip table carries over only when the new store has the buffer
    // to hold it.
    to.premulValid = from.premulValid && to.premulBuffer != nullptr;
    if (to.premulValid) std::memcpy(to.premulBuffer, from.premulBuffer, storeSize);
    to.skipValid = from.skipValid && to.skipTable != nullptr;
    if (to.skipValid) {
        std::memcpy(to.skipTable, from.skipTable, size_t(from.width + kSkipTableLineExtra) * from.height);
        // The span block is copied verbatim at full capacity, so the line-record indices and
        // opaqueMaskAt stay correct. On failure, ReleaseMemImg frees the partial copy.
        if (from.skipSpans != nullptr) {
            to.skipSpans = static_cast<int32_t *>(TrackedAlloc(from.skipSpansCapacity * int(sizeof(int32_t)), "", 0));
            if (to.skipSpans == nullptr) {
                ReleaseMemImg(copy);
                return -1;
            }
            to.skipSpansCapacity = from.skipSpansCapacity;
            to.opaqueMaskAt = from.opaqueMaskAt;
            std::memcpy(to.skipSpans, from.skipSpans, size_t(from.skipSpansCapacity) * sizeof(int32_t));
        }
    }
    return 0;
}

// Clearing the record lets CreateMemImg accept it; whatever the record held before is dropped
// without a release.
int CreateScreenMemImg(MEMIMG *image, int width, int height, int colorType) {
    if (!image) return -1;
    std::memset(image, 0, sizeof(*image));
    if (colorType == -1) colorType = ScreenPixelFormat().colorBitDepth == 16 ? MEMIMG_RGB16 : MEMIMG_RGB32;
    return CreateMemImg(image, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

// On bad input it returns without touching image. Offsets are relative to the source view: for
// RGB32 with pitch 64, x 3 and y 2 give 12 + 128 = 140 bytes past source->pixels. Every view
// raises the shared count and needs its own release.
void MakeSubMemImg(MEMIMG *image, const MEMIMG *source, int x, int y, int width, int height) {
    if (!image || !ValidRecord(source)) return;
    if (x < 0 || y < 0 || width < 0 || height < 0) return;
    if (int64_t{x} + width > source->width || int64_t{y} + height > source->height) return;
    MemImgBase *base = source->base;
    size_t offset = size_t(x) * MemImgBytesPerPixel(*base) + size_t(y) * base->pitch;
    image->magic = kMemImgMagic;
    image->width = width;
    image->height = height;
    image->pixels = source->pixels + offset;
    image->premulPixels = base->premulBuffer ? source->premulPixels + offset : nullptr;
    image->base = base;
    ++base->refCount;
}

int MemImgIsValid(const MEMIMG *image) {
    return image && image->magic == kMemImgMagic && image->base != nullptr ? 1 : 0;
}

// The last release frees the store. Clearing the record makes a second release do nothing.
void ReleaseMemImg(MEMIMG *image) {
    if (!ValidRecord(image)) return;
    MemImgBase *base = image->base;
    if (--base->refCount == 0) FreeBase(base);
    image->base = nullptr;
    image->magic = 0;
}

// The rectangle is clipped to the image; an empty or inverted result fills nothing.
void FillMemImg(MEMIMG *image, const MemImgRect *rect, uint32_t value) {
    if (!ValidRecord(image)) return;
    int64_t left = 0, top = 0, right = image->width, bottom = image->height;
    if (rect) {
        left = rect->left > 0 ? rect->left : 0;
        top = rect->top > 0 ? rect->top : 0;
        right = rect->right < image->width ? rect->right : image->width;
        bottom = rect->bottom < image->height ? rect->bottom : image->height;
    }
    if (left >= right || top >= bottom) return;
    int bytes = MemImgBytesPerPixel(*image->base);
    int pitch = image->base->pitch;
    const size_t rowBytes = static_cast<size_t>(right - left) * bytes;
    uint8_t *first = image->pixels + top * pitch + left * bytes;
    if (bytes == 1) {
        std::memset(first, static_cast<uint8_t>(value), rowBytes);
    } else {
        // One pixel, then the filled part copied onto what follows it, doubling each time: a
        // handful of block copies instead of one store per pixel.
        std::memcpy(first, &value, static_cast<size_t>(bytes));
        // n never exceeds filled, so source and target never overlap. For 4-byte pixels and 40 row
        // bytes, filled goes 4, 8, 16, 32, then 40.
        for (size_t filled = bytes; filled < rowBytes;) {
            const size_t n = filled < rowBytes - filled ? filled : rowBytes - filled;
            std::memcpy(first + filled, first, n);
            filled += n;
        }
    }
    // Later rows are copies of the first filled row, placed at the same left edge.
    for (int64_t y = top + 1; y < bottom; ++y) std::memcpy(image->pixels + y * pitch + left * bytes, first, rowBytes);
}

// x and y are in dest's view coordinates, and r is in the source view's coordinates. The result is
// ConvertPixels' own return value.
int CopyMemImg(MEMIMG *dest, const MEMIMG *source, const MemImgRect *rect, int x, int y) {
    if (!ValidRecord(dest) || !ValidRecord(source)) return -1;
    MemImgRect r = rect ? *rect : MemImgRect{0, 0, source->width, source->height};
    // The conversion does not clip; a rectangle outside either image would read or write past it.
    if (r.left < 0 || r.top < 0 || r.right > source->width || r.bottom > source->height) return -1;
    if (x < 0 || y < 0 || int64_t{x} + (r.right - r.left) > dest->width ||
        int64_t{y} + (r.bottom - r.top) > dest->height) {
        return -1;
    }
    // The views start inside their stores; the conversion works from the view's top-left pixel.
    return ConvertPixels(dest->pixels, dest->base->pitch, dest->base->format, source->pixels,
                         source->base->pitch, source->base->format, nullptr, 0, nullptr, x, y, r.left,
                         r.top, r.right, r.bottom, false, false, 0, kDitherNone, false, false, false,
                         false);
}

}  // namespace zq
