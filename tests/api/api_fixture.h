// The library as a program outside this tree sees it: only the public header, the real SDL host on
// its offscreen video driver, each test in a scratch directory of its own with the log on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zqlib.h"

class PublicApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        char name[] = "scratch_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        home_ = std::filesystem::current_path();
        scratch_ = home_ / name;
        std::filesystem::current_path(scratch_);
        // Test programs run in parallel: each keeps its single-instance lock apart.
        setenv("XDG_RUNTIME_DIR", scratch_.c_str(), 1);
        ChangeWindowMode(1);
        SetScreenMode(640, 480, 32, 60);
        SetLogOutputEnabled(1);
        ASSERT_EQ(InitLibrary(), 0) << GetStartupError();
        SetDrawTarget(SCREEN_BACK);
    }

    void TearDown() override {
        EndLibrary();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(scratch_);
    }

    // The bytes of a file of the game's assets.
    static std::vector<uint8_t> AssetBytes(const char *name) {
        const char *source = std::getenv("ZQ_SOURCE_DIR");
        std::ifstream in(std::filesystem::path(source ? source : ".") / "assets" / "GAZUMO" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The log written so far.
    std::string Log() const {
        std::ifstream in(scratch_ / "Log.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Shift-JIS bytes of a UTF-8 text, for searching the log.
    static std::string Sjis(const char *utf8) {
        char out[512];
        Utf8ToShiftJis(utf8, out, sizeof out);
        return out;
    }

    // The pixel (0xRRGGBB) at (x, y) of the draw target, read back through a BMP the library writes.
    static uint32_t TargetPixel(int x, int y) {
        if (WriteDrawTargetToFile("target.bmp") != 0) return 0xFFFFFFFFu;
        StandardImage image = {};
        if (LoadImage("target.bmp", nullptr, 0, 0, 0, &image) != 0) return 0xFFFFFFFFu;
        int red = 0, green = 0, blue = 0;
        GetImagePixel(&image, x, y, &red, &green, &blue, nullptr);
        ReleaseImage(&image);
        return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }

    // A 32-bit image filled with one colour.
    static void FillImage(StandardImage *image, int width, int height, int red, int green, int blue, int alpha = 255) {
        ASSERT_EQ(CreateImageARGB8(width, height, image), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) SetImagePixel(image, x, y, red, green, blue, alpha);
    }

    std::filesystem::path home_;
    std::filesystem::path scratch_;
};
