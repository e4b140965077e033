// Standard images: creation and release, clearing, mirroring and access to single pixels.
// Pixels come from the tracked allocator; rows are padded to a multiple of 4 bytes.
#include "graphics/standard_image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/pixel_access.h"
#include "zqlib.h"

namespace zq {
namespace {

constexpr int kRowAlignment = 4;

// Allocates zeroed rows for an image whose format is already set. 0, or -1 with pixels null.
int AllocateRows(int width, int height, StandardImage *image) {
    // Pixels are cleared before any check, so every -1 path below leaves the record with null
    // pixels.
    image->pixels = nullptr;
    const int bytes = image->format.bytesPerPixel;
    // The width limit keeps width * bytes + 3 inside int, so the pitch rounding on the next line
    // cannot overflow.
    if (width <= 0 || height <= 0 || bytes < 1 || bytes > 4 ||
        width > (INT_MAX - (kRowAlignment - 1)) / bytes)
        return -1;
    // Rounds each row up to a multiple of 4 bytes. For example, width 5 at 3 bytes per pixel is 15
    // bytes, (15 + 3) / 4 * 4 = 16, so each row carries one byte of padding.
    const int pitch = (width * bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    // The allocator takes an int size, so pitch * height must also fit in int.
    if (height > INT_MAX / pitch) return -1;
    image->pixels = static_cast<uint8_t *>(TrackedAllocZero(pitch * height, "", 0));
    if (image->pixels == nullptr) return -1;
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    // Created images are never block-compressed, so they have no mip levels.
    image->mipLevels = 0;
    return 0;
}

template <int Bytes>
void MirrorRows(StandardImage *image) {
    for (int y = 0; y < image->height; ++y) {
        uint8_t *left = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        uint8_t *right = left + static_cast<ptrdiff_t>(image->width - 1) * Bytes;
        // Swaps pixels from both ends until the pointers meet. With an odd width the middle pixel
        // stays put, and with width 1 the pointers start equal and nothing is swapped.
        for (; left < right; left += Bytes, right -= Bytes) {
            uint32_t a = LoadPixel<Bytes>(left);
            StorePixel<Bytes>(left, LoadPixel<Bytes>(right));
            StorePixel<Bytes>(right, a);
        }
    }
}

}  // namespace

bool IsUsableImage(const StandardImage *image) {
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return false;
    const PixelFormat &f = image->format;
    if (f.compression > kCompressionDxt5) return false;
    // Compressed images skip the pitch test because their pitch is 0.
    if (f.compression != kCompressionNone) return true;
    // The row length is computed in 64 bits, so a huge width times bytes per pixel cannot wrap
    // around and pass the test.
    return f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4 &&
           image->pitch >= int64_t(image->width) * f.bytesPerPixel;
}

namespace {

// The pixel's address after decompressing a compressed image; null when it cannot be reached.
uint8_t *PixelAddress(StandardImage *image, int x, int y) {
    if (image == nullptr || image->pixels == nullptr) return nullptr;
    if (image->format.compression == kCompressionNone &&
        (image->format.bytesPerPixel < 1 || image->format.bytesPerPixel > 4))
        return nullptr;
    // Reaching a single pixel of a compressed image decompresses the whole image in place. Its
    // format is then A8R8G8B8 for every later use.
    if (image->format.compression != kCompressionNone && DecompressImage(image) != 0) return nullptr;
    // The unsigned casts turn negative coordinates into large values, so a single comparison on
    // each axis rejects both x < 0 and x >= width.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(image->height))
        return nullptr;
    return image->pixels + static_cast<ptrdiff_t>(y) * image->pitch +
           static_cast<ptrdiff_t>(x) * image->format.bytesPerPixel;
}

}  // namespace

int ClearImageRect(StandardImage *image, int x, int y, int width, int height) {
    if (image == nullptr || image->pixels == nullptr ||
        image->format.compression != kCompressionNone)
        return -1;
    // Clipped to the image, so that a careless rectangle cannot write outside the pixels.
    int right = x > INT_MAX - width ? INT_MAX : x + width;
    int bottom = y > INT_MAX - height ? INT_MAX : y + height;
    x = std::max(x, 0);
    y = std::max(y, 0);
    right = std::min(right, image->width);
    bottom = std::min(bottom, image->height);
    // A rectangle that is empty after clipping is not an error.
    if (right <= x || bottom <= y) return 0;
    const int bytes = image->format.bytesPerPixel;
    for (int row = y; row < bottom; ++row)
        std::memset(image->pixels + static_cast<ptrdiff_t>(row) * image->pitch +
                        static_cast<ptrdiff_t>(x) * bytes,
                    0, static_cast<size_t>(right - x) * bytes);
    return 0;
}

int MirrorImage(StandardImage *image) {
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0)
        return -1;
    // Mirroring also leaves a compressed image decompressed.
    if (image->format.compression != kCompressionNone && DecompressImage(image) != 0) return -1;
    switch (image->format.bytesPerPixel) {
        case 1: MirrorRows<1>(image); break;
        case 2: MirrorRows<2>(image); break;
        case 3: MirrorRows<3>(image); break;
        case 4: MirrorRows<4>(image); break;
        default: return -1;
    }
    return 0;
}

}  // namespace zq

using namespace zq;

extern "C" int CreateImageARGB8(int width, int height, StandardImage *image) {
    if (image == nullptr) return -1;
    // The record is zeroed first, so a failed creation still leaves a well-defined record.
    std::memset(image, 0, sizeof(*image));
    CreateARGB8Format(&image->format);
    return AllocateRows(width, height, image);
}

extern "C" int CreateImageXRGB8(int width, int height, StandardImage *image) {
    if (image == nullptr) return -1;
    std::memset(image, 0, sizeof(*image));
    CreateXRGB8Format(&image->format);
    return AllocateRows(width, height, image);
}

extern "C" int CreateImageLike(int width, int height, const StandardImage *model, StandardImage *image) {
    if (image == nullptr || model == nullptr) return -1;
    // A block-compressed model has no pixel size to copy.
    if (model->format.compression != kCompressionNone) {
        // On this failure only pixels is reset; the rest of the record keeps its old contents.
        image->pixels = nullptr;
        return -1;
    }
    // The format is copied out before the memset, because when the model is the image itself the
    // memset would wipe it.
    PixelFormat format = model->format;  // the model may be the image itself
    std::memset(image, 0, sizeof(*image));
    image->format = format;
    return AllocateRows(width, height, image);
}

extern "C" void ReleaseImage(StandardImage *image) {
    if (image == nullptr) return;
    if (image->pixels != nullptr) TrackedFree(image->pixels);
    // Zeroing leaves pixels null, so releasing the same record twice frees nothing the second
    // time.
    std::memset(image, 0, sizeof(*image));
}

extern "C" int GetImagePixel(StandardImage *image, int x, int y, int *red, int *green, int *blue, int *alpha) {
    const uint8_t *p = PixelAddress(image, x, y);
    if (p == nullptr) return -1;
    const PixelFormat &f = image->format;
    uint32_t pixel = LoadPixelOfSize(p, f.bytesPerPixel);
    // For a palette format the loaded value is an index, and the components come from that palette
    // entry.
    if (IsPaletteFormat(f)) {
        const PaletteEntry &e = f.palette[pixel];
        if (red) *red = e.red;
        if (green) *green = e.green;
        if (blue) *blue = e.blue;
        if (alpha) *alpha = e.alpha;
        return 0;
    }
    return UnpackColor(&f, pixel, red, green, blue, alpha);
}

extern "C" int SetImagePixel(StandardImage *image, int x, int y, int red, int green, int blue, int alpha) {
    uint8_t *p = PixelAddress(image, x, y);
    if (p == nullptr) return -1;
    StorePixelOfSize(p, image->format.bytesPerPixel,
                     PackColor(&image->format, red, green, blue, alpha));
    return 0;
}
