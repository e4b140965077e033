// Standard images and decoding through the public header alone: making, reading and writing
// pixels, colour packing, decoding from files, memory blocks and memory streams, and refusing bad
// arguments and truncated or lying blocks without reading outside them.
#include <cstring>

#include "api_fixture.h"

namespace {

using ImagesApiTest = PublicApiTest;

TEST_F(ImagesApiTest, ImagesAreMadeReadAndWritten) {
    StandardImage image = {};
    ASSERT_EQ(CreateImageARGB8(5, 3, &image), 0);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pitch, 20);
    EXPECT_EQ(image.format.bytesPerPixel, 4);
    ASSERT_EQ(SetImagePixel(&image, 4, 2, 10, 20, 30, 40), 0);
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(GetImagePixel(&image, 4, 2, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 40}));
    const uint32_t packed = PackColor(&image.format, 1, 2, 3, 4);
    ASSERT_EQ(UnpackColor(&image.format, packed, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 4}));

    StandardImage like = {};
    ASSERT_EQ(CreateImageLike(2, 2, &image, &like), 0);
    EXPECT_EQ(std::memcmp(&like.format, &image.format, sizeof image.format), 0);
    ReleaseImage(&like);
    ReleaseImage(&image);
    EXPECT_EQ(image.pixels, nullptr);

    StandardImage opaque = {};
    ASSERT_EQ(CreateImageXRGB8(2, 2, &opaque), 0);
    EXPECT_EQ(opaque.format.alphaWidth, 0);
    ReleaseImage(&opaque);
}

TEST_F(ImagesApiTest, BadArgumentsFail) {
    StandardImage image = {};
    for (auto [width, height] : {std::pair{0, 1}, {1, 0}, {-5, 3}, {3, -5}}) {
        EXPECT_EQ(CreateImageARGB8(width, height, &image), -1) << width << " x " << height;
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(CreateImageARGB8(1, 1, nullptr), -1);
    EXPECT_EQ(CreateImageLike(1, 1, nullptr, &image), -1);
    ASSERT_EQ(CreateImageARGB8(5, 3, &image), 0);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {5, 0}, {0, 3}}) {
        EXPECT_EQ(GetImagePixel(&image, x, y, nullptr, nullptr, nullptr, nullptr), -1) << x << ", " << y;
        EXPECT_EQ(SetImagePixel(&image, x, y, 1, 1, 1, 1), -1) << x << ", " << y;
    }
    EXPECT_EQ(GetImagePixel(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SetImagePixel(nullptr, 0, 0, 1, 1, 1, 1), -1);
    EXPECT_EQ(UnpackColor(nullptr, 0, nullptr, nullptr, nullptr, nullptr), -1);
    ReleaseImage(&image);
    ReleaseImage(nullptr);
    EXPECT_EQ(LoadImage(nullptr, nullptr, 100, 1, 0, &image), -1);
    EXPECT_EQ(LoadImage("missing.bmp", nullptr, 0, 0, 0, &image), -1);
    EXPECT_EQ(LoadImage(nullptr, "x", 1, 1, 0, nullptr), -1);
    EXPECT_EQ(CreateMemoryStream(nullptr, 10), nullptr);
}

// The same picture decoded from its file, from a memory block and from a memory stream.
TEST_F(ImagesApiTest, DecodingFromMemoryMatchesDecodingTheFile) {
    const char *source = std::getenv("ZQ_SOURCE_DIR");
    for (const char *name : {"hito.bmp", "ikenie.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = AssetBytes(name);
        ASSERT_FALSE(bytes.empty());
        const std::string path = std::string(source ? source : ".") + "/assets/GAZUMO/" + name;
        StandardImage fromFile = {}, fromBlock = {}, fromStream = {};
        ASSERT_EQ(LoadImage(path.c_str(), nullptr, 0, 0, 0, &fromFile), 0);
        ASSERT_EQ(LoadImage(nullptr, bytes.data(), int(bytes.size()), 1, 0, &fromBlock), 0);
        MemoryStream *stream = CreateMemoryStream(bytes.data(), int32_t(bytes.size()));
        ASSERT_NE(stream, nullptr);
        StreamSource streamSource = {*GetMemoryStreamOps(), stream};
        ASSERT_EQ(DecodeImage(&streamSource, &fromStream), 0);
        EXPECT_EQ(GetMemoryStreamOps()->Close(stream), 0);
        for (StandardImage *image : {&fromBlock, &fromStream}) {
            ASSERT_EQ(image->width, fromFile.width);
            ASSERT_EQ(image->height, fromFile.height);
            for (int y = 0; y < image->height; y += 7) {
                for (int x = 0; x < image->width; x += 5) {
                    int a[4], b[4];
                    GetImagePixel(&fromFile, x, y, &a[0], &a[1], &a[2], &a[3]);
                    GetImagePixel(image, x, y, &b[0], &b[1], &b[2], &b[3]);
                    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << x << ", " << y;
                }
            }
        }
        ReleaseImage(&fromFile);
        ReleaseImage(&fromBlock);
        ReleaseImage(&fromStream);
    }
}

// Cut blocks and a header that claims more than the block holds are refused; the block is copied to
// a buffer of exactly its size, so that the sanitizer build sees any read past it.
TEST_F(ImagesApiTest, TruncatedOrLyingBlocksAreRefused) {
    for (const char *name : {"hito.bmp", "ikenie.png"}) {
        const std::vector<uint8_t> whole = AssetBytes(name);
        ASSERT_GT(whole.size(), 100u);
        for (size_t length : {size_t(2), size_t(14), size_t(54), whole.size() / 2}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
            StandardImage image = {};
            EXPECT_EQ(LoadImage(nullptr, cut.data(), int(cut.size()), 1, 0, &image), -1);
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
    // A BMP whose header says it is ten times as tall as its pixels are.
    std::vector<uint8_t> tall = AssetBytes("hito.bmp");
    int32_t height;
    std::memcpy(&height, tall.data() + 22, 4);
    height *= 10;
    std::memcpy(tall.data() + 22, &height, 4);
    StandardImage image = {};
    EXPECT_EQ(LoadImage(nullptr, tall.data(), int(tall.size()), 1, 0, &image), -1);
}

}  // namespace
