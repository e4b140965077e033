// PNG decoding through libpng: the format each color type yields (fixtures written by
// data/make_decode_fixtures.py, pixel (x, y) = red 60x, green 100y, blue 200 - 40x), and refusal
// of cut, corrupt and oversized files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "decode_test_support.h"

namespace {

using zqtest::Bytes;

// Packs the fixture formula as 0xRRGGBB. For (1, 2): red 60, green 200 and blue 160 give 0x3CC8A0.
uint32_t FixtureRgb(int x, int y) {
    return static_cast<uint32_t>((60 * x) << 16 | (100 * y) << 8 | (200 - 40 * x));
}

uint32_t Pixel(const zq::StandardImage &image, int x, int y) {
    const uint8_t *p = image.pixels + y * image.pitch + x * image.format.bytesPerPixel;
    uint32_t v = 0;
    // Reads the pixel's bytes as a little-endian value with the last byte highest, so a blue-first
    // 3-byte pixel comes out as 0xRRGGBB and compares directly with FixtureRgb.
    for (int i = image.format.bytesPerPixel - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

struct PngCase {
    const char *file;
    int bytesPerPixel;
    int pitch;
    uint32_t redMask, alphaMask, spareMask;
    std::function<uint32_t(int, int)> pixel;   // raw stored value at (x, y)
};

TEST(DecodePng, EachColorTypeGivesItsFormat) {
    // Gray levels step by 20 along the pixel index x + 4y, from 0 at (0, 0) to 220 at (3, 2).
    auto gray = [](int x, int y) { return static_cast<uint32_t>(20 * (x + 4 * y)); };
    const PngCase cases[] = {
        {"rgb.png", 3, 12, 0xFF0000, 0, 0, FixtureRgb},
        {"rgba.png", 4, 16, 0xFF0000, 0xFF000000, 0,
         [](int x, int y) { return FixtureRgb(x, y) | static_cast<uint32_t>(20 * (x + 4 * y)) << 24; }},
        {"gray.png", 1, 4, 0xFF0000, 0, 0xFF000000, gray},
        {"gray1.png", 1, 4, 0xFF0000, 0, 0xFF000000, [](int x, int y) { return (x + y) % 2 ? 255u : 0u; }},
        {"gray16.png", 1, 4, 0xFF0000, 0, 0xFF000000, [](int x, int y) { return 10u * (x + 4 * y); }},
        {"gray_alpha.png", 2, 8, 0x00FF, 0, 0xFF00,
         [&](int x, int y) { return gray(x, y) | static_cast<uint32_t>(255 - x) << 8; }},
        {"palette.png", 1, 4, 0xFF0000, 0, 0xFF000000, [](int x, int y) { return (x + y) % 5u; }},
        {"palette_trns.png", 4, 16, 0xFF0000, 0xFF000000, 0,
         [](int x, int y) {
             // Expanded to 4-byte pixels, index i = (x + y) mod 5 gives color (10+i, 20+i, 30+i)
             // with alpha 0 only for index 1. At (1, 0) that is 0x000B151F.
             const uint32_t i = (x + y) % 5u;
             return (i == 1 ? 0u : 0xFF000000u) | (10 + i) << 16 | (20 + i) << 8 | (30 + i);
         }},
    };
    for (const PngCase &c : cases) {
        SCOPED_TRACE(c.file);
        zqtest::ImageHolder h;
        ASSERT_EQ(zqtest::DecodeBytes(zq::DecodePng, zqtest::Fixture(c.file), &h.image), 0);
        EXPECT_EQ(h.image.width, 4);
        EXPECT_EQ(h.image.height, 3);
        EXPECT_EQ(h.image.pitch, c.pitch);
        EXPECT_EQ(h.image.format.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(h.image.format.redMask, c.redMask);
        EXPECT_EQ(h.image.format.alphaMask, c.alphaMask);
        EXPECT_EQ(h.image.format.spareMask, c.spareMask);
        EXPECT_EQ(h.image.mipLevels, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(h.image, x, y), c.pixel(x, y)) << x << "," << y;
    }
}

TEST(DecodePng, PaletteEntriesPastThePlteAreBlack) {
    zqtest::ImageHolder h;
    ASSERT_EQ(zqtest::DecodeBytes(zq::DecodePng, zqtest::Fixture("palette.png"), &h.image), 0);
    // Entry 15 still carries a color, while every entry from 16 up must be four zero bytes, alpha
    // included.
    const zq::PaletteEntry &e = h.image.format.palette[15];
    EXPECT_EQ(e.red, 25);
    EXPECT_EQ(e.green, 35);
    EXPECT_EQ(e.blue, 45);
    EXPECT_EQ(e.alpha, 0);
    for (int i = 16; i < zq::kPaletteSize; ++i) EXPECT_EQ(std::memcmp(&h.image.format.palette[i], "\0\0\0\0", 4), 0);
}

uint32_t Crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Bitwise reflected CRC-32 with polynomial 0xEDB88320, as PNG chunks use. 0u - (crc & 1)
        // is all ones when the low bit is set, so the polynomial is XORed in only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// rgb.png with its header's width and height replaced (and the header's CRC fixed).
Bytes WithSize(uint32_t width, uint32_t height) {
    // In rgb.png the 8-byte signature comes first, then IHDR's length at 8, its type at 12, width
    // at 16 and height at 20, both big-endian, and its CRC at 29 after 13 data bytes.
    Bytes b = zqtest::Fixture("rgb.png");
    const uint32_t values[] = {width, height};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) b.at(16 + 4 * i + k) = static_cast<uint8_t>(values[i] >> (24 - 8 * k));
    // The CRC covers the 4 type bytes and 13 data bytes, 17 bytes from offset 12, so a decoder
    // refuses these files for their sizes and not for a bad checksum.
    const uint32_t crc = Crc32(b.data() + 12, 17);
    for (int k = 0; k < 4; ++k) b.at(29 + k) = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return b;
}

void PutBe32(Bytes &b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (24 - 8 * k)));
}

void PutChunk(Bytes &b, const char *type, const Bytes &data) {
    PutBe32(b, static_cast<uint32_t>(data.size()));
    // start marks the type bytes, so the CRC covers type and data but not the length.
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBe32(b, Crc32(b.data() + start, b.size() - start));
}

// An 8-bit PNG of the given color type (2 RGB, 6 RGBA) holding `raw` (rows of red-first pixels),
// its image data as stored (uncompressed) deflate blocks.
Bytes MakePng(int width, int height, int colorType, const Bytes &raw) {
    // raw must hold whole rows: 36 bytes over height 3 give rows of 12 bytes.
    const size_t rowBytes = raw.size() / static_cast<size_t>(height);
    Bytes filtered;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 (none) before every row, so the decoder takes the row bytes as given.
        filtered.push_back(0);
        filtered.insert(filtered.end(), raw.begin() + y * rowBytes, raw.begin() + (y + 1) * rowBytes);
    }
    // zlib header for deflate with a 32K window; 0x7801 is divisible by 31, as the header check
    // requires.
    Bytes z = {0x78, 0x01};
    for (size_t at = 0; at < filtered.size();) {
        // A stored block holds at most 65535 bytes, so 70000 filtered bytes would give blocks of
        // 65535 and 4465.
        const size_t n = std::min<size_t>(filtered.size() - at, 65535);
        at += n;
        // at is advanced first, so only the block that ends the data gets header byte 1 (final,
        // stored); the others get 0 (stored, not final).
        z.push_back(at == filtered.size() ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                           static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), filtered.begin() + (at - n), filtered.begin() + at);
    }
    // Adler-32 of the uncompressed data, written big-endian with b high to close the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t v : filtered) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, b << 16 | a);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, static_cast<uint8_t>(colorType), 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

// Every pixel comes out blue first, whatever the width: the whole block is turned in pieces of
// several pixels, with the last pixels of the block, and of pieces ending mid-pixel, done alone.
TEST(DecodePng, ColorPixelsComeBlueFirstAtEveryWidth) {
    for (int channels : {3, 4}) {
        for (int width : {1, 2, 4, 5, 6, 7, 10, 11, 16, 17, 38, 41}) {
            for (int height : {1, 3, 35}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << width << " x " << height);
                Bytes raw(static_cast<size_t>(width) * height * channels);
                // i * 7 + i / 3 makes neighboring bytes differ (0, 7, 14, 22 for the first four),
                // so a swapped or shifted channel shows.
                for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + i / 3);
                zqtest::ImageHolder h;
                ASSERT_EQ(zqtest::DecodeBytes(zq::DecodePng, MakePng(width, height, channels == 3 ? 2 : 6, raw),
                                              &h.image), 0);
                // No row padding, so raw byte i sits at the same offset in the image and the loop
                // below walks both as one block.
                ASSERT_EQ(h.image.pitch, width * channels);
                for (size_t i = 0; i < raw.size(); i += channels) {
                    const uint8_t *p = h.image.pixels + i;
                    // Byte 0 takes the source's third byte (blue) and byte 2 its first (red);
                    // alpha stays last.
                    ASSERT_EQ(p[0], raw[i + 2]) << "pixel " << i / channels;
                    ASSERT_EQ(p[1], raw[i + 1]) << "pixel " << i / channels;
                    ASSERT_EQ(p[2], raw[i]) << "pixel " << i / channels;
                    if (channels == 4) {
                        ASSERT_EQ(p[3], raw[i + 3]) << "pixel " << i / channels;
                    }
                }
            }
        }
    }
}

TEST(DecodePng, DamagedFilesAreRefused) {
    const Bytes good = zqtest::Fixture("rgb.png");
    // More than 60 bytes keeps every cut and the flipped byte 45 inside the file.
    ASSERT_GT(good.size(), 60u);
    Bytes badCrc = good;
    badCrc[45] ^= 0x40;   // inside the image data
    // The cut at 8 leaves only the signature, and the cut at 20 ends after IHDR's width, before
    // its height.
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"header cut", Bytes(good.begin(), good.begin() + 20)},
        {"image data cut", Bytes(good.begin(), good.begin() + 50)},
        {"image data damaged", badCrc},
        {"size over the library limit", WithSize(2147483647, 2147483647)},
        {"pixels over our limit", WithSize(1000000, 1000000)},
        {"zero width", WithSize(0, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zero-initialized so that pixels starts null; a refused file must leave it null.
        zq::StandardImage image{};
        EXPECT_NE(zqtest::DecodeBytes(zq::DecodePng, c.file, &image), 0);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

}  // namespace
