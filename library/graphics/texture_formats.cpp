// The texture format table: for each kind of picture the first format of its candidate list that
// the device offers, or the entry's fallback, with the log lines naming the choices.
#include "graphics/texture_formats.h"

#include <cstddef>

#include "core/log.h"

namespace zq {
namespace {

// Rules with fewer candidates leave the remaining slots as None, and FirstOffered stops at the
// first None.
constexpr int kMaxCandidates = 3;

// One entry's rule: its candidates in order, how they are used, and what happens when none is
// offered: fail with failLine, take another entry's choice (fallbackEntry), or keep None and log
// missingLine.
struct EntryRule {
    TextureFormatEntry entry;
    DeviceFormat candidates[kMaxCandidates];
    FormatUse use;
    const char *chosenLine;  // printf format with one %s, the format's name
    const char *failLine;
    // Read only when the rule has neither failLine nor missingLine. The named entry must already
    // be filled by an earlier rule.
    int fallbackEntry;  // -1: none
    const char *missingLine;
};

// Order matters: FMT_COLOR32 falls back to whatever FMT_COLOR16 chose, so COLOR16 comes first. The
// first six rules run before the DXT entries and the last two run after FMT_TARGET16.
const EntryRule kRules[] = {
    {FMT_COLOR16, {DeviceFormat::R5G6B5, DeviceFormat::X1R5G5B5}, FormatUse::Texture, "16bit カラーフォーマットは %s です",
     "使用できる 16bit カラーフォーマットが見つかりませんでした\n", -1, nullptr},
    {FMT_COLOR32, {DeviceFormat::X8R8G8B8}, FormatUse::Texture, "32bit カラーフォーマットは %s です", nullptr,
     FMT_COLOR16, nullptr},
    {FMT_ALPHA16, {DeviceFormat::A4R4G4B4, DeviceFormat::A8R8G8B8}, FormatUse::Texture,
     "アルファ付き 16bit カラーフォーマットは %s です",
     "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", -1, nullptr},
    {FMT_ALPHA32, {DeviceFormat::A8R8G8B8, DeviceFormat::A4R4G4B4}, FormatUse::Texture,
     "アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", -1, nullptr},
    {FMT_ALPHATEST16, {DeviceFormat::A1R5G5B5, DeviceFormat::A8R8G8B8, DeviceFormat::A4R4G4B4}, FormatUse::Texture,
     "アルファテスト用 16bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", -1, nullptr},
    {FMT_ALPHATEST32, {DeviceFormat::A8R8G8B8, DeviceFormat::A1R5G5B5, DeviceFormat::A4R4G4B4}, FormatUse::Texture,
     "アルファテスト用 32bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", -1, nullptr},
    {FMT_TARGET32, {DeviceFormat::X8R8G8B8, DeviceFormat::R5G6B5, DeviceFormat::X1R5G5B5}, FormatUse::RenderTarget,
     "描画用 32bit カラーフォーマットは %s です", nullptr, -1,
     "使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {FMT_TARGETALPHA32, {DeviceFormat::A8R8G8B8, DeviceFormat::A4R4G4B4}, FormatUse::RenderTarget,
     "描画用アルファ付き 32bit カラーフォーマットは %s です", nullptr, -1,
     "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
};

// A DXT entry has exactly one candidate; when the device does not offer it, the entry copies the
// choice already made for its fallback entry.
struct DxtRule {
    TextureFormatEntry entry;
    DeviceFormat format;
    const char *line;
    TextureFormatEntry fallback;
};

const DxtRule kDxtRules[] = {
    {FMT_DXT1, DeviceFormat::DXT1, "ＤＸＴ１テクスチャフォーマットは%s", FMT_ALPHATEST16},
    {FMT_DXT2, DeviceFormat::DXT2, "ＤＸＴ２テクスチャフォーマットは%s", FMT_ALPHA32},
    {FMT_DXT3, DeviceFormat::DXT3, "ＤＸＴ３テクスチャフォーマットは%s", FMT_ALPHA32},
    {FMT_DXT4, DeviceFormat::DXT4, "ＤＸＴ４テクスチャフォーマットは%s", FMT_ALPHA32},
    {FMT_DXT5, DeviceFormat::DXT5, "ＤＸＴ５テクスチャフォーマットは%s", FMT_ALPHA32},
};

// The returned text is appended to the DXT log line, giving either the format's name or the
// not-usable wording for None.
const char *DxtName(DeviceFormat format) {
    switch (format) {
    case DeviceFormat::DXT1: return " D_D3DFMT_DXT1 です";
    case DeviceFormat::DXT2: return " D_D3DFMT_DXT2 です";
    case DeviceFormat::DXT3: return " D_D3DFMT_DXT3 です";
    case DeviceFormat::DXT4: return " D_D3DFMT_DXT4 です";
    case DeviceFormat::DXT5: return " D_D3DFMT_DXT5 です";
    default: return "使えません";
    }
}

const char *DepthName(DeviceFormat format) {
    switch (format) {
    case DeviceFormat::D16: return "D3DFMT_D16";
    case DeviceFormat::D24X8: return "D3DFMT_D24X8";
    // Only formats FirstOffered returned reach this function, so the default case stands for D32.
    default: return "D3DFMT_D32";
    }
}

// The first candidate offered, or None.
DeviceFormat FirstOffered(const DeviceFormat *candidates, int count, FormatUse use, FormatOffered offered,
                          void *device) {
    for (int i = 0; i < count && candidates[i] != DeviceFormat::None; ++i) {
        if (offered(device, candidates[i], use)) return candidates[i];
    }
    return DeviceFormat::None;
}

int ApplyRule(TextureFormatTable *table, const EntryRule &rule, FormatOffered offered, void *device) {
    DeviceFormat chosen = FirstOffered(rule.candidates, kMaxCandidates, rule.use, offered, device);
    // Without a format, failLine takes precedence over missingLine, and with neither the rule
    // takes the fallback entry's format. Only the fallback case goes on to log a chosen line.
    if (chosen == DeviceFormat::None) {
        if (rule.failLine) return LogText(rule.failLine);
        if (rule.missingLine) {
            table->entry[rule.entry] = DeviceFormat::None;
            LogText(rule.missingLine);
            return 0;
        }
        chosen = table->entry[rule.fallbackEntry];
    }
    table->entry[rule.entry] = chosen;
    LogLine(rule.chosenLine, TextureFormatName(chosen));
    return 0;
}

}  // namespace

const char *TextureFormatName(DeviceFormat format) {
    switch (format) {
    case DeviceFormat::R5G6B5: return "D_D3DFMT_R5G6B5";
    case DeviceFormat::X1R5G5B5: return "D_D3DFMT_X1R5G5B5";
    case DeviceFormat::X8R8G8B8: return "D_D3DFMT_X8R8G8B8";
    case DeviceFormat::A4R4G4B4: return "D_D3DFMT_A4R4G4B4";
    case DeviceFormat::A8R8G8B8: return "D_D3DFMT_A8R8G8B8";
    case DeviceFormat::A1R5G5B5: return "D_D3DFMT_A1R5G5B5";
    default: return "D_D3DFMT_UNKNOWN";
    }
}

const char *BackBufferFormatName(DeviceFormat format) {
    switch (format) {
    case DeviceFormat::X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case DeviceFormat::R5G6B5: return "D3DFMT_R5G6B5";
    case DeviceFormat::X1R5G5B5: return "D3DFMT_X1R5G5B5";
    default: return "D3DFMT_UNKNOWN";
    }
}

int FillTextureFormatTable(TextureFormatTable *table, int screenBits, FormatOffered offered, void *device) {
    *table = {};
    // The colour, alpha and alpha-test entries come first: the DXT fallbacks name two of them.
    for (size_t i = 0; i < 6; ++i) {
        if (ApplyRule(table, kRules[i], offered, device) != 0) return -1;
    }
    for (const DxtRule &rule : kDxtRules) {
        const bool has = offered(device, rule.format, FormatUse::Texture);
        // For example, without DXT1 support FMT_DXT1 holds whatever FMT_ALPHATEST16 chose; the
        // other four DXT entries fall back to FMT_ALPHA32.
        table->entry[rule.entry] = has ? rule.format : table->entry[rule.fallback];
        LogLine(rule.line, DxtName(has ? rule.format : DeviceFormat::None));
    }
    // Drawable 16-bit graphs prefer the back buffer's own 16-bit layout.
    const DeviceFormat own16 = screenBits == 16 ? DeviceFormat::R5G6B5 : DeviceFormat::X1R5G5B5;
    // The candidates become own16, then other16, then X8R8G8B8. For screenBits 32 that is
    // X1R5G5B5, R5G6B5, X8R8G8B8; for 16 it is R5G6B5 first.
    const DeviceFormat other16 = own16 == DeviceFormat::R5G6B5 ? DeviceFormat::X1R5G5B5 : DeviceFormat::R5G6B5;
    const EntryRule target16 = {FMT_TARGET16, {own16, other16, DeviceFormat::X8R8G8B8}, FormatUse::RenderTarget,
                                "描画用 16bit カラーフォーマットは %s です", nullptr, -1,
                                "使用できる描画用 16bit カラーフォーマットがありませんでした\n"};
    // Rules with only a missingLine always return 0, so these results are not checked; a missing
    // target format is just logged as None.
    ApplyRule(table, target16, offered, device);
    for (size_t i = 6; i < sizeof kRules / sizeof kRules[0]; ++i) ApplyRule(table, kRules[i], offered, device);
    const bool screen32 = screenBits == 32;
    // Any screenBits other than 32 selects the 16-bit entries.
    table->entry[FMT_TARGET_SCREEN] = table->entry[screen32 ? FMT_TARGET32 : FMT_TARGET16];
    table->entry[FMT_ALPHATEST_SCREEN] = table->entry[screen32 ? FMT_ALPHATEST32 : FMT_ALPHATEST16];
    const DeviceFormat depths[kMaxCandidates] = {DeviceFormat::D16, DeviceFormat::D24X8, DeviceFormat::D32};
    const DeviceFormat depth = FirstOffered(depths, kMaxCandidates, FormatUse::Depth, offered, device);
    // A missing depth format fails the whole fill, even though every other entry is already
    // written.
    if (depth == DeviceFormat::None) return LogText("使用できる Zバッファフォーマットが見つかりませんでした\n");
    table->entry[FMT_DEPTH] = depth;
    LogLine("Ｚバッファのフォーマットは %s です", DepthName(depth));
    return 0;
}

}  // namespace zq
