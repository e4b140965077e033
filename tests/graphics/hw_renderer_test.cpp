// The hardware renderer's choices that need no OpenGL: the renderer choice and its log lines on a
// host without OpenGL (the virtual host), and the texture format table filled from what a device
// offers, with its fallbacks and failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/texture_formats.h"
#include "support/log_file_fixture.h"

namespace {

using zq::DeviceFormat;
using zq::FormatUse;

// Adds only a teardown that clears ZQ_RENDERER, so a value set by one case or test cannot steer
// the renderer choice in a later test.
class RendererChoiceTest : public LogFileTest {
protected:
    void TearDown() override {
        // The variable is cleared before the base teardown runs, so it is gone whatever the base
        // class does afterwards.
        unsetenv("ZQ_RENDERER");
        LogFileTest::TearDown();
    }
};

// Each case sets or clears ZQ_RENDERER, starts the library, and looks in the log for every
// expected line. On this host both the unset and the "gl" settings end in the software renderer.
TEST_F(RendererChoiceTest, HostWithoutOpenGlFallsBackToSoftwareAndSaysWhy) {
    struct Case {
        // Null means the case runs with the variable unset, not set to an empty string.
        const char *environment;  // ZQ_RENDERER, or null
        std::vector<const char *> lines;
    };
    // Every case must end in the software renderer. Only "software" skips the attempt to get an
    // OpenGL device, so it expects a single line.
    const Case cases[] = {
        {nullptr,
         {"OpenGL を使用できません: the virtual host has no OpenGL",
          "ハードウエアレンダラーは使用できません、ソフトウエアレンダラーを使用します"}},
        {"gl",
         {"環境変数 ZQ_RENDERER=gl により OpenGL レンダラーを使用します", "OpenGL デバイスを取得します.... 失敗しました: the virtual host has no OpenGL",
          "ハードウエアレンダラーは使用できません、ソフトウエアレンダラーを使用します"}},
        {"software", {"環境変数 ZQ_RENDERER=software によりソフトウエアレンダラーを使用します"}},
    };
    // Start and EndLibrary are paired inside the loop, so each case makes its own renderer choice
    // with its own environment.
    for (const Case &c : cases) {
        // Failures are labelled with the case's setting, with "(unset)" for the null one.
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        // The expected lines differ by this value, so it is set before Start, where the renderer
        // is chosen.
        if (c.environment) setenv("ZQ_RENDERER", c.environment, 1);
        else unsetenv("ZQ_RENDERER");
        Start();
        const std::string log = ReadLog();
        // Each expected line is passed through InShiftJis before the search. On failure the plain
        // line is printed.
        for (const char *line : c.lines) EXPECT_NE(log.find(InShiftJis(line)), std::string::npos) << line;
        // The search includes the trailing newline, so it fails only on a log line that ends with
        // this exact phrase.
        EXPECT_EQ(log.find(InShiftJis("OpenGL レンダラーを使用します\n")), std::string::npos);
        // Drawing and flipping go on in software.
        EXPECT_EQ(FlipScreen(), 0);
        // Ending the library lets the next case start from scratch.
        EndLibrary();
    }
}

// Turning hardware rendering off is meant to win over ZQ_RENDERER=gl. Any "OpenGL" anywhere in the
// log fails the test, including the environment line the gl case above prints.
TEST_F(RendererChoiceTest, SoftwareOnlySettingNeverTriesOpenGl) {
    // ASSERT stops the test if the setting is refused, before the library starts.
    ASSERT_EQ(SetHardwareRendering(0), 0);
    setenv("ZQ_RENDERER", "gl", 1);
    Start();
    const std::string log = ReadLog();
    EXPECT_NE(log.find(InShiftJis("ソフトウエアレンダリングが指定されています")), std::string::npos);
    EXPECT_EQ(log.find(InShiftJis("OpenGL")), std::string::npos);
    EndLibrary();
    // Restores hardware rendering so later tests see the default. Only the early ASSERT can skip
    // this line.
    SetHardwareRendering(1);
}

// A device that offers everything but the formats listed, per use.
struct FakeDevice {
    // Pairs of format and use the device refuses. An empty set means every query succeeds.
    std::set<std::pair<DeviceFormat, FormatUse>> missing;
    // Static and taking a void pointer so it can be passed as a plain callback together with
    // &device. It answers true unless the exact (format, use) pair is listed.
    static bool Offered(void *self, DeviceFormat format, FormatUse use) {
        return static_cast<FakeDevice *>(self)->missing.count({format, use}) == 0;
    }
};

class TextureFormatTableTest : public LogFileTest {};

// Each case lists the refused pairs and a screen depth, then checks only the entries it names and
// the log lines written by this fill. Entries it does not name are not checked.
TEST_F(TextureFormatTableTest, EachEntryTakesTheFirstOfferedCandidateOrItsFallback) {
    const FormatUse T = FormatUse::Texture, R = FormatUse::RenderTarget;
    struct Expect {
        zq::TextureFormatEntry entry;
        DeviceFormat format;
    };
    struct Case {
        const char *name;
        // The screen depth changes the choices. At 32 bits, TARGET16 takes X1R5G5B5 and the
        // screen-sized entries take 32-bit formats.
        int screenBits;
        std::set<std::pair<DeviceFormat, FormatUse>> missing;
        std::vector<Expect> entries;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"everything offered, 16-bit screen", 16, {},
         {{zq::FMT_COLOR16, DeviceFormat::R5G6B5}, {zq::FMT_COLOR32, DeviceFormat::X8R8G8B8},
          {zq::FMT_ALPHA16, DeviceFormat::A4R4G4B4}, {zq::FMT_ALPHATEST16, DeviceFormat::A1R5G5B5},
          {zq::FMT_DXT1, DeviceFormat::DXT1}, {zq::FMT_TARGET16, DeviceFormat::R5G6B5},
          {zq::FMT_TARGET_SCREEN, DeviceFormat::R5G6B5}, {zq::FMT_ALPHATEST_SCREEN, DeviceFormat::A1R5G5B5},
          {zq::FMT_DEPTH, DeviceFormat::D16}},
         {"16bit カラーフォーマットは D_D3DFMT_R5G6B5 です", "ＤＸＴ５テクスチャフォーマットは D_D3DFMT_DXT5 です",
          "描画用 16bit カラーフォーマットは D_D3DFMT_R5G6B5 です", "Ｚバッファのフォーマットは D3DFMT_D16 です"}},
        {"32-bit screen: drawable 16-bit graphs prefer X1R5G5B5", 32, {},
         {{zq::FMT_TARGET16, DeviceFormat::X1R5G5B5}, {zq::FMT_TARGET_SCREEN, DeviceFormat::X8R8G8B8},
          {zq::FMT_ALPHATEST_SCREEN, DeviceFormat::A8R8G8B8}},
         {"描画用 16bit カラーフォーマットは D_D3DFMT_X1R5G5B5 です"}},
        {"no R5G6B5 textures", 16, {{DeviceFormat::R5G6B5, T}},
         {{zq::FMT_COLOR16, DeviceFormat::X1R5G5B5}},
         {"16bit カラーフォーマットは D_D3DFMT_X1R5G5B5 です"}},
        {"no X8R8G8B8: the 16-bit choice", 16, {{DeviceFormat::X8R8G8B8, T}, {DeviceFormat::X8R8G8B8, R}},
         {{zq::FMT_COLOR32, DeviceFormat::R5G6B5}, {zq::FMT_TARGET32, DeviceFormat::R5G6B5}},
         {"32bit カラーフォーマットは D_D3DFMT_R5G6B5 です", "描画用 32bit カラーフォーマットは D_D3DFMT_R5G6B5 です"}},
        {"no compressed formats", 16,
         {{DeviceFormat::DXT1, T}, {DeviceFormat::DXT2, T}, {DeviceFormat::DXT3, T}, {DeviceFormat::DXT4, T},
          {DeviceFormat::DXT5, T}},
         {{zq::FMT_DXT1, DeviceFormat::A1R5G5B5}, {zq::FMT_DXT3, DeviceFormat::A8R8G8B8},
          {zq::FMT_DXT5, DeviceFormat::A8R8G8B8}},
         {"ＤＸＴ１テクスチャフォーマットは使えません", "ＤＸＴ４テクスチャフォーマットは使えません"}},
        {"no drawable alpha format", 16, {{DeviceFormat::A8R8G8B8, R}, {DeviceFormat::A4R4G4B4, R}},
         {{zq::FMT_TARGETALPHA32, DeviceFormat::None}, {zq::FMT_ALPHA32, DeviceFormat::A8R8G8B8}},
         {"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした"}},
    };
    // The library starts once for all cases. Log offsets, not restarts, keep the cases apart.
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The device copies the case's set. The fill reaches it through the context pointer passed
        // beside Offered.
        FakeDevice device{c.missing};
        zq::TextureFormatTable table;
        // The log's length before the fill. LogSince(mark) then returns only what this fill wrote,
        // so lines left by earlier cases cannot satisfy this one.
        const size_t mark = ReadLog().size();
        // A return of 0 means every entry was filled, possibly from a fallback. ASSERT ends the
        // whole test on failure.
        ASSERT_EQ(zq::FillTextureFormatTable(&table, c.screenBits, FakeDevice::Offered, &device), 0);
        // table.entry is indexed by the entry enum. The index is printed on a mismatch.
        for (const Expect &e : c.entries) EXPECT_EQ(table.entry[e.entry], e.format) << e.entry;
        const std::string log = LogSince(mark);
        for (const char *line : c.lines) EXPECT_NE(log.find(InShiftJis(line)), std::string::npos) << line;
    }
}

// Each case refuses every candidate of an entry, so the fill must return -1 and log that entry's
// line. The first case refuses R5G6B5 and X1R5G5B5 textures, the two choices the 16-bit colour
// entry showed above.
TEST_F(TextureFormatTableTest, MissingFormatsThatCannotBeDoneWithoutFail) {
    const FormatUse T = FormatUse::Texture, D = FormatUse::Depth;
    struct Case {
        std::set<std::pair<DeviceFormat, FormatUse>> missing;
        const char *line;
    };
    const Case cases[] = {
        {{{DeviceFormat::R5G6B5, T}, {DeviceFormat::X1R5G5B5, T}}, "使用できる 16bit カラーフォーマットが見つかりませんでした"},
        {{{DeviceFormat::A4R4G4B4, T}, {DeviceFormat::A8R8G8B8, T}},
         "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
        {{{DeviceFormat::D16, D}, {DeviceFormat::D24X8, D}, {DeviceFormat::D32, D}},
         "使用できる Zバッファフォーマットが見つかりませんでした"},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FakeDevice device{c.missing};
        zq::TextureFormatTable table;
        const size_t mark = ReadLog().size();
        // EXPECT rather than ASSERT, so every case runs even after one fails.
        EXPECT_EQ(zq::FillTextureFormatTable(&table, 16, FakeDevice::Offered, &device), -1);
        EXPECT_NE(LogSince(mark).find(InShiftJis(c.line)), std::string::npos);
    }
}

}  // namespace
