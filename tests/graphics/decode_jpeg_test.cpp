// JPEG decoding through libjpeg: color and gray files (flat fixtures from
// data/make_decode_fixtures.py), and refusal of four-component, cut and damaged files. A damaged
// file never prints libjpeg's messages on the program's standard error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "decode_test_support.h"

namespace {

using zqtest::Bytes;

// Pitch 48 is 16 pixels of 3 bytes with no row padding. With redMask 0xFF0000 on a little-endian
// 3-byte pixel, byte 2 is red, so p[0] is blue and p[2] is red.
TEST(DecodeJpeg, ColorFilesGiveBlueFirstR8G8B8) {
    for (const char *file : {"rgb.jpg", "rgb_progressive.jpg"}) {
        SCOPED_TRACE(file);
        zqtest::ImageHolder h;
        ASSERT_EQ(zqtest::DecodeBytes(zq::DecodeJpeg, zqtest::Fixture(file), &h.image), 0);
        EXPECT_EQ(h.image.width, 16);
        EXPECT_EQ(h.image.height, 16);
        EXPECT_EQ(h.image.pitch, 48);
        EXPECT_EQ(h.image.format.bytesPerPixel, 3);
        EXPECT_EQ(h.image.format.redMask, 0xFF0000u);
        for (int i = 0; i < 16 * 16; ++i) {
            const uint8_t *p = h.image.pixels + i * 3;
            // A tolerance of 4 per channel absorbs JPEG's lossy coding of the flat color.
            ASSERT_LE(std::abs(p[0] - 90), 4) << i;
            ASSERT_LE(std::abs(p[1] - 40), 4) << i;
            ASSERT_LE(std::abs(p[2] - 200), 4) << i;
        }
    }
}

TEST(DecodeJpeg, OneComponentGivesGray) {
    zqtest::ImageHolder h;
    ASSERT_EQ(zqtest::DecodeBytes(zq::DecodeJpeg, zqtest::Fixture("gray.jpg"), &h.image), 0);
    EXPECT_EQ(h.image.width, 16);
    EXPECT_EQ(h.image.height, 8);
    // One byte per pixel, so pitch equals the width of 16; index 77 mapping to red 77 in the
    // palette matches the pixel values near 77.
    EXPECT_EQ(h.image.pitch, 16);
    EXPECT_EQ(h.image.format.bytesPerPixel, 1);
    EXPECT_EQ(h.image.format.palette[77].red, 77);
    for (int i = 0; i < 16 * 8; ++i) ASSERT_LE(std::abs(h.image.pixels[i] - 77), 2) << i;
}

TEST(DecodeJpeg, FileCutInsideTheScanStillDecodes) {
    // The source ends the data with an end-of-image marker, as libjpeg's own source does.
    Bytes cut = zqtest::Fixture("rgb.jpg");
    size_t scan = 0;
    while (scan + 1 < cut.size() && !(cut[scan] == 0xFF && cut[scan + 1] == 0xDA)) ++scan;
    ASSERT_LT(scan + 20, cut.size());
    // Keeping 18 bytes from the marker keeps a three-component scan header (14 bytes with the
    // marker) and 4 bytes of coded data, so the cut lands inside the scan.
    cut.resize(scan + 18);
    zqtest::ImageHolder h;
    // Capture starts before decoding, so a libjpeg warning about the early end would show in the
    // string checked below.
    testing::internal::CaptureStderr();
    const int result = zqtest::DecodeBytes(zq::DecodeJpeg, cut, &h.image);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(h.image.width, 16);
}

TEST(DecodeJpeg, UnusableFilesAreRefused) {
    const Bytes good = zqtest::Fixture("rgb.jpg");
    Bytes garbage = {0xFF, 0xD8};
    for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    Bytes badFrame = good;
    // Zero the height and width of the frame header.
    for (size_t i = 0; i + 9 < badFrame.size(); ++i) {
        // After FF C0 come the length in 2 bytes and the precision in 1, so i+5 to i+8 hold height
        // and width. The loop bound keeps those bytes inside the file.
        if (badFrame[i] == 0xFF && badFrame[i + 1] == 0xC0) {
            std::fill(badFrame.begin() + i + 5, badFrame.begin() + i + 9, 0);
            break;
        }
    }
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"four components", zqtest::Fixture("cmyk.jpg")},
        {"start marker only", Bytes(good.begin(), good.begin() + 2)},
        {"header cut", Bytes(good.begin(), good.begin() + 30)},
        {"garbage after the start marker", garbage},
        {"empty frame", badFrame},
        {"not a JPEG", zqtest::Fixture("rgb.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zq::StandardImage image{};
        testing::internal::CaptureStderr();
        EXPECT_NE(zqtest::DecodeBytes(zq::DecodeJpeg, c.file, &image), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // A refused file leaves no pixels in the zero-initialized image.
        EXPECT_EQ(image.pixels, nullptr);
    }
}

}  // namespace
