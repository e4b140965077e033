// The software drawing kernels against the plain reference rules, over random pixels, for every
// blend mode, both depths, direct, indexed and alpha sources, brightness, trans and blend images;
// plus the worked cases of the rules and the clipping, mirroring and triangle behaviour.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/kernels.h"
#include "graphics/kernels_dispatch.h"
#include "graphics/memimg.h"
#include "kernel_reference.h"

namespace zq {
namespace {

// The order must match kSourceNames, which Combination::Name indexes by this value.
enum SourceKind { kDirect, kIndexed, kAlpha };
const char *const kSourceNames[] = {"direct", "indexed", "alpha"};

// Copies the pixel's bytes into the low end of a zeroed value. memcpy avoids an unaligned read.
// Rows lie base->pitch bytes apart.
uint32_t Read(const MEMIMG &m, int x, int y) {
    int bytes = MemImgBytesPerPixel(*m.base);
    uint32_t v = 0;
    std::memcpy(&v, m.pixels + y * m.base->pitch + x * bytes, bytes);
    return v;
}

// Only the pixel's bytes are stored, so any bits of v above the pixel size are dropped.
void Write(MEMIMG &m, int x, int y, uint32_t v) {
    std::memcpy(m.pixels + y * m.base->pitch + x * MemImgBytesPerPixel(*m.base), &v, MemImgBytesPerPixel(*m.base));
}

// Every image made through Make or MakeGray stays in images_ until TearDown. References returned
// by Make therefore remain valid for the whole test.
class KernelTest : public ::testing::Test {
protected:
    // Built once for the suite, before any draw looks up the blend tables.
    static void SetUpTestSuite() { BuildBlendTables(); }
    void TearDown() override {
        for (MEMIMG *m : images_) {
            // Each image's storage is released before its struct is deleted.
            ReleaseMemImg(m);
            delete m;
        }
    }

    // A null store lets CreateMemImg allocate its own pixels. aux is passed true wherever a test
    // builds a skip table. The image is then filled with 0, which the tests rely on as the
    // untouched target value.
    MEMIMG &Make(bool is32, int w, int h, SourceKind kind = kDirect, uint32_t key = 0, bool aux = false) {
        auto *m = new MEMIMG{};
        images_.push_back(m);
        EXPECT_EQ(0, CreateMemImg(m, w, h, -1, key, is32 ? MEMIMG_RGB32 : MEMIMG_RGB16, kind == kIndexed,
                                  kind == kAlpha, aux, nullptr));
        FillMemImg(m, nullptr, 0);
        return *m;
    }
    // Used as a blend image. It is not filled here, so callers write every pixel before drawing
    // with it.
    MEMIMG &MakeGray(int w, int h) {
        auto *m = new MEMIMG{};
        images_.push_back(m);
        EXPECT_EQ(0, CreateMemImg(m, w, h, -1, 0, MEMIMG_GRAY8, 0, 0, 0, nullptr));
        return *m;
    }
    // Random pixels; about one in four equals the key (direct and indexed) or has alpha 0 or 255.
    void Randomize(MEMIMG &m, SourceKind kind, bool is32, uint32_t key) {
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                uint32_t v = rng_();
                // An indexed pixel keeps only the low 8 bits, its index into the 256-entry
                // palette.
                if (kind == kIndexed) v &= 0xFF;
                else if (kind == kAlpha) {
                    int pick = int(rng_() % 4);
                    // Pick 0 gives alpha 0, pick 1 gives 255, and picks 2 and 3 give a random
                    // alpha, so fully transparent and fully opaque pixels both occur often.
                    int a = pick == 0 ? 0 : (pick == 1 ? 255 : int(rng_() & 0xFF));
                    // In 32 bits the alpha is the top byte. In 16 bits it sits in bits 16 to 23,
                    // above the 16-bit colour.
                    v = is32 ? (v & 0xFFFFFF) | uint32_t(a) << 24 : (v & 0xFFFF) | uint32_t(a) << 16;
                } else if (!is32) v &= 0xFFFF;
                // Targets are randomized with key 0, so some of their pixels become 0.
                if (kind != kAlpha && rng_() % 4 == 0) v = key;
                Write(m, x, y, v);
            }
        }
        if (kind == kIndexed) {
            // Each palette entry is 4 bytes for 32-bit images and 2 for 16-bit ones, filled with a
            // random colour of that width.
            for (int i = 0; i < 256; ++i) {
                uint32_t e = is32 ? rng_() & 0xFFFFFF : rng_() & 0xFFFF;
                std::memcpy(m.base->palette + i * (is32 ? 4 : 2), &e, is32 ? 4 : 2);
            }
        }
    }
    // Stretches of 67 pixels of one kind, longer than a skip-table run, so that drawn spans join
    // runs and opaque spans meet translucent ones: transparent, opaque, and for alpha sources
    // translucent (keyed sources: opaque again).
    void PaintLongRuns(MEMIMG &m, SourceKind kind, bool is32, uint32_t key) {
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                int stretch = ((x + 23 * y) / 67 + y) % 3;
                uint32_t v = Read(m, x, y);
                if (kind == kAlpha) {
                    // Translucent pixels take alpha 1 to 254, never 0 or 255, so stretch 2 is
                    // never fully transparent or opaque.
                    uint32_t a = stretch == 0 ? 0 : (stretch == 1 ? 255 : 1 + rng_() % 254);
                    v = is32 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFFFF) | a << 16;
                } else {
                    // Outside stretch 0, a pixel that happens to equal the key has its lowest bit
                    // flipped, so it stays opaque.
                    v = stretch == 0 ? key : (v == key ? v ^ 1 : v);
                }
                Write(m, x, y, v);
            }
        }
    }
    // The colour the reference rule takes as the source. For indexed pixels it is the palette
    // entry. For 16-bit alpha pixels it is the low 16 bits, without the alpha. Otherwise it is the
    // raw value.
    uint32_t Color(const MEMIMG &src, SourceKind kind, bool is32, uint32_t raw) {
        if (kind == kIndexed) {
            uint32_t e = 0;
            std::memcpy(&e, src.base->palette + raw * (is32 ? 4 : 2), is32 ? 4 : 2);
            return e;
        }
        if (kind == kAlpha && !is32) return raw & 0xFFFF;
        return raw;
    }
    int AlphaOf(SourceKind kind, bool is32, uint32_t raw) {
        // -1 tells reference::Pixel the source carries no alpha.
        if (kind != kAlpha) return -1;
        return is32 ? int(raw >> 24) : int((raw >> 16) & 0xFF);
    }

    void CheckEveryCombination();
    void CheckSkipTableCopies();

    // A fixed seed makes every run draw the same pixels. Some tests reseed so two draws get
    // identical images.
    std::mt19937 rng_{12345};
    std::vector<MEMIMG *> images_;
};

// Switches to the SSE2 loops for one test and back to the loops chosen at start afterwards.
struct SseLoopsOnly {
    SseLoopsOnly() { kernel::UseAvx2Kernels(false); }
    // Runs even when an ASSERT ends the test early. Passing true selects the AVX2 loops only where
    // the processor has them, as AvxLoopsAreChosenWhereTheProcessorHasThem checks.
    ~SseLoopsOnly() { kernel::UseAvx2Kernels(true); }
};

SoftDrawSettings Settings(int mode, int param, int r = 255, int g = 255, int b = 255) {
    // The draw area of 2^20 by 2^20 reaches past every target here, so clipping comes from the
    // target's own edges. The default brightness is 255 on each channel.
    return SoftDrawSettings{mode, param, uint8_t(r), uint8_t(g), uint8_t(b), {0, 0, 1 << 20, 1 << 20}};
}

struct Combination {
    bool is32;
    SourceKind kind;
    int mode;
    int param;
    bool trans;
    bool bright;
    bool blend;
    std::string Name() const {
        return std::string(is32 ? "32" : "16") + " " + kSourceNames[kind] + " mode " + std::to_string(mode) +
               " p " + std::to_string(param) + (trans ? " trans" : "") + (bright ? " bright" : "") +
               (blend ? " blend" : "");
    }
};

// 2 depths × 3 source kinds × 8 modes × 5 parameters × 8 flag settings gives 1920 combinations.
std::vector<Combination> AllCombinations() {
    const int modes[] = {0, 1, 2, 3, 4, 7, 10, 11};
    const int params[] = {0, 4, 77, 128, 255};
    std::vector<Combination> out;
    for (bool is32 : {false, true})
        for (SourceKind kind : {kDirect, kIndexed, kAlpha})
            for (int mode : modes)
                for (int param : params)
                    for (bool trans : {false, true})
                        for (bool bright : {false, true})
                            for (bool blend : {false, true}) out.push_back({is32, kind, mode, param, trans, bright, blend});
    return out;
}

// Draws each combination with PutMemImg at (3, 2), by the per-pixel path and, with trans, by the
// skip table's spans, and compares every target pixel with the reference rule. Sources are random
// pixels and, for the span path, long stretches of one kind.
void KernelTest::CheckEveryCombination() {
    struct Shape {
        int w, h;
        bool longRuns;
    };
    // The 21×7 shape holds random pixels only. The 150×4 shape is wider than two 67-pixel
    // stretches, so every line crosses stretch boundaries.
    const Shape shapes[] = {{21, 7, false}, {150, 4, true}};
    // The blend image's grey values are mapped through this ramp into the weight the reference
    // rule is given.
    BuildBlendImageRamp(90, 70);
    const uint8_t *ramp = BlendImageRamp();
    for (const Combination &k : AllCombinations()) {
        for (const Shape &shape : shapes) {
            for (bool skipTable : {false, true}) {
                // The span path is tried only with trans, since skipping keyed or transparent
                // pixels applies only then.
                if (skipTable && !k.trans) continue;
                SCOPED_TRACE(k.Name() + (skipTable ? " skip table" : "") + (shape.longRuns ? " long runs" : ""));
                // The target adds 3 columns left and 5 right, and 2 rows above and 2 below. These
                // border pixels must keep their old values.
                int tw = shape.w + 8, th = shape.h + 4;
                // For indexed sources the key is palette index 7. For the others it is a pixel
                // value of the image's depth.
                uint32_t key = k.kind == kIndexed ? 7 : (k.is32 ? 0xFF00FF00u : 0x07E0);
                MEMIMG &target = Make(k.is32, tw, th);
                MEMIMG &source = Make(k.is32, shape.w, shape.h, k.kind, key, skipTable);
                MEMIMG &blend = MakeGray(shape.w, shape.h);
                Randomize(target, kDirect, k.is32, 0);
                Randomize(source, k.kind, k.is32, key);
                if (shape.longRuns) PaintLongRuns(source, k.kind, k.is32, key);
                for (int y = 0; y < shape.h; ++y)
                    for (int x = 0; x < shape.w; ++x) Write(blend, x, y, rng_() & 0xFF);
                // The table is built after the final pixels are painted. skipValid tells PutMemImg
                // it may draw by the table's spans.
                if (skipTable) {
                    BuildSkipTable(source.base);
                    source.base->skipValid = 1;
                }
                std::vector<uint32_t> before;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x) before.push_back(Read(target, x, y));

                // The bright cases use channel brightnesses 200, 90 and 31. The others pass 255 on
                // each channel.
                SoftDrawSettings s = k.bright ? Settings(k.mode, k.param, 200, 90, 31) : Settings(k.mode, k.param);
                PutMemImg(s, &target, &source, 3, 2, k.trans, k.blend ? &blend : nullptr);

                // The brightness is given in blue, green, red order. weight starts at 0 and is set
                // per pixel below.
                reference::PixelCase pc{k.is32, k.mode, k.param, {s.brightBlue, s.brightGreen, s.brightRed},
                                        k.trans, k.blend, 0, key};
                int mismatches = 0;
                for (int y = 0; y < th && mismatches < 3; ++y) {
                    for (int x = 0; x < tw && mismatches < 3; ++x) {
                        uint32_t d = before[y * tw + x], expected = d;
                        int sx = x - 3, sy = y - 2;
                        // Only pixels under the source, offset by (3, 2), follow the rule. The
                        // others must equal their old values.
                        if (sx >= 0 && sx < shape.w && sy >= 0 && sy < shape.h) {
                            uint32_t raw = Read(source, sx, sy);
                            pc.weight = ramp[Read(blend, sx, sy)];
                            expected = reference::Pixel(pc, d, raw, Color(source, k.kind, k.is32, raw),
                                                        AlphaOf(k.kind, k.is32, raw));
                            // Read returns only 2 bytes of a 16-bit target, so the expected value
                            // is cut to 16 bits to compare.
                            if (!k.is32) expected &= 0xFFFF;
                        }
                        uint32_t got = Read(target, x, y);
                        if (got != expected) {
                            ++mismatches;
                            ADD_FAILURE() << "pixel " << x << "," << y << " d " << std::hex << d << " got " << got
                                          << " expected " << expected;
                        }
                    }
                }
                if (mismatches) return;
            }
        }
    }
}

TEST_F(KernelTest, EveryCombinationMatchesTheReferenceRule) { CheckEveryCombination(); }

// The same with the SSE2 loops in place of the AVX2 ones, which the processor may have chosen.
TEST_F(KernelTest, FallbackLoopsMatchTheReferenceRule) {
    SseLoopsOnly sse;
    CheckEveryCombination();
}

// Both loop sets are exercised on a processor with AVX2: its loops are the ones chosen at start.
TEST_F(KernelTest, AvxLoopsAreChosenWhereTheProcessorHasThem) {
    // UseAvx2Kernels(true) reports whether the AVX2 loops are now in use. The AVX-512 loops also
    // need avx512bw. Both calls leave the fastest available loops selected.
    EXPECT_EQ(kernel::CpuHasAvx2(), kernel::UseAvx2Kernels(true));
    EXPECT_EQ(kernel::CpuHasAvx2() && kernel::CpuHasAvx512bw(), kernel::UseAvx512Kernels(true));
    if (!kernel::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor: only the fallback loops ran";
}

// The worked cases of the rules, one target pixel each.
struct WorkedCase {
    const char *name;
    bool is32;
    int mode, param;
    uint32_t d, s;
    uint32_t expected;
};

TEST_F(KernelTest, WorkedCases) {
    // Multiply in 16 bits: the target fields 31, 63, 31 times the source 0x8410's fields 16, 32,
    // 16 give 31*16>>5 = 15, 63*32>>6 = 31 and 15, which is 0x7BEF.
    const WorkedCase cases[] = {
        {"alpha 128 halves s = d = 1 to 0 and clears the top byte", true, 1, 128, 0xFF000001, 0xFF000001, 0},
        {"alpha 128 in 16 bits", false, 1, 128, 0xFFFF, 0x0000, 0x7BEF},
        {"alpha 255 copies the whole source value", true, 1, 255, 0x12345678, 0xABCDEF01, 0xABCDEF01},
        {"alpha 0 leaves the target", true, 1, 0, 0x12345678, 0xABCDEF01, 0x12345678},
        {"add 255 saturates every byte", true, 2, 255, 0x80F00010, 0x80200020, 0xFFFF0030},
        {"subtract 255 saturates at 0", true, 3, 255, 0x00100080, 0x00200010, 0x00000070},
        {"add 255 in 16 bits saturates red", false, 2, 255, 0xF800, 0xF800, 0xF800},
        {"add 255 in 16 bits loses red's lowest bit to the guard", false, 2, 255, 0xF800, 0x0800, 0xF000},
        {"add below 255 puts the lowest bits back", false, 2, 254, 0x0800, 0x0000, 0x0800},
        {"multiply in 16 bits shifts by the field width", false, 4, 0, 0xFFFF, 0x8410, 0x7BEF},
    };
    for (const WorkedCase &c : cases) {
        SCOPED_TRACE(c.name);
        MEMIMG &target = Make(c.is32, 1, 1);
        MEMIMG &source = Make(c.is32, 1, 1);
        Write(target, 0, 0, c.d);
        Write(source, 0, 0, c.s);
        PutMemImg(Settings(c.mode, c.param), &target, &source, 0, 0, 0, nullptr);
        EXPECT_EQ(c.expected, Read(target, 0, 0));
    }
}

// In 16 bits only the top six bits of the parameter count. 4 >> 2 and 7 >> 2 are both 1, so the
// two draws must agree.
TEST_F(KernelTest, SixteenBitAlphaUsesTheTopSixBitsOfTheParameter) {
    for (int p : {4, 7}) {
        // Reseeding gives both iterations identical targets and sources. images_[0] and images_[2]
        // are the two targets, since each iteration makes a target and then a source.
        rng_.seed(7);
        MEMIMG &target = Make(false, 16, 4);
        MEMIMG &source = Make(false, 16, 4);
        Randomize(target, kDirect, false, 0);
        Randomize(source, kDirect, false, 0);
        PutMemImg(Settings(1, p), &target, &source, 0, 0, 0, nullptr);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(Read(*images_[0], x, y), Read(*images_[2], x, y));
}

// The target starts at 0 from Make's fill. A trans draw leaves the keyed pixel at 0, while a draw
// without trans copies the key itself.
TEST_F(KernelTest, KeyedPixelIsSkippedOnlyWithTrans) {
    for (bool is32 : {false, true}) {
        uint32_t key = is32 ? 0xFFFF00FF : 0xF81F;
        MEMIMG &target = Make(is32, 2, 1);
        MEMIMG &source = Make(is32, 2, 1, kDirect, key);
        Write(source, 0, 0, key);
        Write(source, 1, 0, 0x1234);
        PutMemImg(Settings(0, 0), &target, &source, 0, 0, 1, nullptr);
        EXPECT_EQ(0u, Read(target, 0, 0));
        EXPECT_EQ(0x1234u, Read(target, 1, 0));
        PutMemImg(Settings(0, 0), &target, &source, 0, 0, 0, nullptr);
        EXPECT_EQ(key, Read(target, 0, 0));
    }
}

// Without trans, the 32-bit copy keeps the 0x40 top byte, while the 16-bit copy drops the alpha at
// bits 16 to 23 and leaves 0x5678.
TEST_F(KernelTest, AlphaSourceWithoutTransIsCopiedWithItsAlphaIgnored) {
    MEMIMG &target32 = Make(true, 1, 1), &source32 = Make(true, 1, 1, kAlpha);
    Write(source32, 0, 0, 0x40123456);
    PutMemImg(Settings(0, 0), &target32, &source32, 0, 0, 0, nullptr);
    EXPECT_EQ(0x40123456u, Read(target32, 0, 0));
    MEMIMG &target16 = Make(false, 1, 1), &source16 = Make(false, 1, 1, kAlpha);
    Write(source16, 0, 0, 0x00405678);
    PutMemImg(Settings(0, 0), &target16, &source16, 0, 0, 0, nullptr);
    EXPECT_EQ(0x5678u, Read(target16, 0, 0));
}

// White times black colour gives black, and the target's top byte 0xFF stays. Alpha-0 pixels must
// therefore be drawn in mode 4 even on the span path.
TEST_F(KernelTest, MultiplyWithZeroAlphaTurnsTheTargetBlackEvenThroughTheSkipTable) {
    MEMIMG &target = Make(true, 4, 1), &source = Make(true, 4, 1, kAlpha, 0, true);
    for (int x = 0; x < 4; ++x) {
        Write(target, x, 0, 0xFFFFFFFF);
        Write(source, x, 0, 0x00FFFFFF);
    }
    BuildSkipTable(source.base);
    source.base->skipValid = 1;
    PutMemImg(Settings(4, 0), &target, &source, 0, 0, 1, nullptr);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(0xFF000000u, Read(target, x, 0)) << x;
}

// A skip table built while every pixel was the key, then left stale, shows which path a draw took.
TEST_F(KernelTest, ClippedPutDrawsTheInsideOnlyAndNeverUsesTheSkipTable) {
    for (bool is32 : {false, true}) {
        MEMIMG &target = Make(is32, 8, 8), &source = Make(is32, 4, 4, kDirect, 0, true);
        // The source is still all 0, which is its key, so the table marks every pixel transparent.
        // Filling with 0x21 afterwards leaves the table stale.
        BuildSkipTable(source.base);
        source.base->skipValid = 1;
        FillMemImg(&source, nullptr, 0x21);
        SoftDrawSettings s = Settings(0, 0);
        s.drawArea = {0, 0, 6, 6};
        // At (0, 0) the 4×4 source lies inside the 6×6 area, so it is drawn by the stale table and
        // nothing appears.
        PutMemImg(s, &target, &source, 0, 0, 1, nullptr);
        EXPECT_EQ(0u, Read(target, 0, 0)) << "unclipped draws walk the skip table";
        // At (4, 3) the source reaches (8, 7), past the area's edge, so it is clipped and drawn
        // pixel by pixel. 0x21 lands only at x 4 to 5 and y 3 to 5.
        PutMemImg(s, &target, &source, 4, 3, 1, nullptr);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                bool inside = x >= 4 && x < 6 && y >= 3 && y < 6;
                EXPECT_EQ(inside ? 0x21u : 0u, Read(target, x, y)) << x << "," << y;
            }
        }
    }
}

// A keyed sprite through its skip table, at every edge of the target and of draw areas inside and
// beyond it, against the same draw by the per-pixel path: a draw reaching one pixel past an edge
// must be clipped, never copied whole.
TEST_F(KernelTest, KeyedSpritesAtEveryEdgeMatchThePerPixelPath) {
    const int tw = 12, th = 9, w = 5, h = 4;
    // The areas are the whole target, an inset area, and an area larger than the target that must
    // itself be clipped to the target.
    const MemImgRect areas[] = {{0, 0, tw, th}, {1, 2, tw - 1, th - 2}, {-3, -3, tw + 3, th + 3}};
    // The positions are the extremes, where x + w does not fit in an int, plus positions just
    // inside, touching and one past each edge.
    const int xs[] = {INT_MIN, -1, 0, 1, tw - w - 1, tw - w, tw - w + 1, INT_MAX - 2};
    const int ys[] = {INT_MIN, -1, 0, 2, th - h - 2, th - h, th - h + 1, INT_MAX - 2};
    for (bool is32 : {false, true}) {
        uint32_t key = is32 ? 0xFF00FF00u : 0x07E0;
        MEMIMG &source = Make(is32, w, h, kDirect, key, true);
        Randomize(source, kDirect, is32, key);
        BuildSkipTable(source.base);
        MEMIMG &bySpans = Make(is32, tw, th), &byPixels = Make(is32, tw, th);
        for (const MemImgRect &area : areas) {
            for (int x : xs) {
                for (int y : ys) {
                    SCOPED_TRACE(std::string(is32 ? "32" : "16") + " at " + std::to_string(x) + "," +
                                 std::to_string(y) + " area " + std::to_string(area.left) + "," +
                                 std::to_string(area.top));
                    SoftDrawSettings s = Settings(0, 0);
                    s.drawArea = area;
                    // Both targets are refilled for every position, so earlier draws cannot mask a
                    // difference.
                    FillMemImg(&bySpans, nullptr, 0x1234);
                    FillMemImg(&byPixels, nullptr, 0x1234);
                    // The same source and table are drawn once by spans and once pixel by pixel,
                    // chosen only by skipValid.
                    source.base->skipValid = 1;
                    PutMemImg(s, &bySpans, &source, x, y, 1, nullptr);
                    source.base->skipValid = 0;
                    PutMemImg(s, &byPixels, &source, x, y, 1, nullptr);
                    for (int ty = 0; ty < th; ++ty) {
                        for (int tx = 0; tx < tw; ++tx) {
                            ASSERT_EQ(Read(byPixels, tx, ty), Read(bySpans, tx, ty)) << tx << "," << ty;
                        }
                    }
                }
            }
        }
    }
}

// Line y of a keyed source holds one opaque run of y + 1 pixels, so the skip table's copies meet
// every run length from 1 to 70 pixels (2 to 280 bytes); the per-pixel path (the skip table
// disowned) must give the same target.
void KernelTest::CheckSkipTableCopies() {
    for (bool is32 : {false, true}) {
        SCOPED_TRACE(is32 ? "32" : "16");
        const int w = 80, h = 70;
        uint32_t key = is32 ? 0xFF00FF00u : 0x07E0;
        MEMIMG &source = Make(is32, w, h, kDirect, key, true);
        MEMIMG &bySpans = Make(is32, w + 6, h), &byPixels = Make(is32, w + 6, h);
        Randomize(source, kDirect, is32, key);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Line y's run starts at y % 7 and is y + 1 pixels long. The last line covers x 6
                // to 75, inside the 80-pixel width, and the varying start shifts the copies'
                // alignment.
                bool opaque = x >= y % 7 && x < y % 7 + y + 1;
                uint32_t v = Read(source, x, y);
                Write(source, x, y, opaque ? (v == key ? v ^ 1 : v) : key);
            }
        }
        Randomize(bySpans, kDirect, is32, 0);
        // Both targets start from the same random pixels, copied as pitch times height bytes.
        std::memcpy(byPixels.pixels, bySpans.pixels, size_t(bySpans.base->pitch) * h);
        BuildSkipTable(source.base);
        source.base->skipValid = 1;
        // Drawing at x = 3 moves every run off the source's alignment in the target.
        PutMemImg(Settings(0, 0), &bySpans, &source, 3, 0, 1, nullptr);
        source.base->skipValid = 0;
        PutMemImg(Settings(0, 0), &byPixels, &source, 3, 0, 1, nullptr);
        for (int y = 0; y < h; ++y) {
            // Whole rows are compared, including the three columns on each side of the source.
            ASSERT_EQ(0, std::memcmp(bySpans.pixels + y * bySpans.base->pitch,
                                     byPixels.pixels + y * byPixels.base->pitch, size_t(w + 6) * (is32 ? 4 : 2)))
                << "line " << y;
        }
    }
}

TEST_F(KernelTest, SkipTableCopiesRunsOfEveryLength) { CheckSkipTableCopies(); }

// Pixels that end where a page without access begins: a read past the last byte faults.
class GuardedPixels {
public:
    explicit GuardedPixels(size_t size) : page_(size_t(sysconf(_SC_PAGESIZE))) {
        // The size is rounded up to whole pages, and one more page is mapped as the guard. For a
        // 96-byte store with 4096-byte pages, 8192 bytes are mapped and the pixels start 4000
        // bytes in.
        size_t span = (size + page_ - 1) / page_ * page_;
        map_ = static_cast<uint8_t *>(mmap(nullptr, span + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // On failure pixels_ stays null and mapSize_ stays 0, so nothing is unmapped. The test
        // checks for null.
        if (map_ == MAP_FAILED) return;
        mapSize_ = span + page_;
        mprotect(map_ + span, page_, PROT_NONE);
        // The store is placed so its last byte is the last byte before the guard page.
        pixels_ = map_ + span - size;
    }
    ~GuardedPixels() {
        if (mapSize_) munmap(map_, mapSize_);
    }
    uint8_t *pixels() const { return pixels_; }

private:
    size_t page_, mapSize_ = 0;
    uint8_t *map_ = nullptr, *pixels_ = nullptr;
};

// Keyed sprites with lines of at most 128 bytes carry opaque masks, which the AVX-512 copy draws
// by; every width around one and two 64-byte moves a line, drawn at an odd place, must give the
// per-pixel path's target with the masked copy and with the span copy. Line 0 is all key, line 1
// all opaque. The store ends at a page without access, so a move that read past the last opaque
// pixel of the last line would fault.
TEST_F(KernelTest, NarrowKeyedSpritesMatchThePerPixelPathByMasksAndBySpans) {
    const int h = 6, tw = 80, th = h + 3;
    for (bool is32 : {false, true}) {
        const int bytes = is32 ? 4 : 2;
        const uint32_t key = is32 ? 0xFF00FF00u : 0x07E0;
        for (int w : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
            SCOPED_TRACE(std::string(is32 ? "32" : "16") + "-bit, width " + std::to_string(w));
            // Rows are rounded up to 16 bytes. A 17-pixel 16-bit row takes 48 bytes. Widths whose
            // rows fill whole 16-byte steps end exactly at the guard.
            const int pitch = (w * bytes + 15) & ~15;
            GuardedPixels store(size_t(pitch) * h);
            ASSERT_NE(nullptr, store.pixels());
            MEMIMG source{};
            ASSERT_EQ(0, CreateMemImg(&source, w, h, -1, key, is32 ? MEMIMG_RGB32 : MEMIMG_RGB16, 0, 0, 1,
                                      store.pixels()));
            Randomize(source, kDirect, is32, key);
            for (int x = 0; x < w; ++x) {
                Write(source, x, 0, key);
                if (Read(source, x, 1) == key) Write(source, x, 1, key ^ 1);
            }
            // The last pixel of the last line is forced opaque, so a correct copy touches the
            // store's final bytes.
            if (Read(source, w - 1, h - 1) == key) Write(source, w - 1, h - 1, key ^ 1);
            BuildSkipTable(source.base);
            // Masks are built only when a line fits in kOpaqueMaskLineBytes.
            EXPECT_EQ(w * bytes <= kOpaqueMaskLineBytes, source.base->opaqueMaskAt != 0);
            MEMIMG &byPixels = Make(is32, tw, th), &bySkipTable = Make(is32, tw, th);
            Randomize(byPixels, kDirect, is32, 0);
            const size_t targetSize = size_t(byPixels.base->pitch) * th;
            const std::vector<uint8_t> background(byPixels.pixels, byPixels.pixels + targetSize);
            // The per-pixel draw ignores the table and gives the expected target.
            source.base->skipValid = 0;
            PutMemImg(Settings(0, 0), &byPixels, &source, 3, 1, 1, nullptr);
            source.base->skipValid = 1;
            for (bool masks : {true, false}) {
                SCOPED_TRACE(masks ? "masked copy where the processor has it" : "span copy");
                // Each pass starts from the same background, so the masked and span draws are
                // compared on equal terms.
                std::memcpy(bySkipTable.pixels, background.data(), targetSize);
                // false forces the span copy. true uses masks only where the processor has
                // AVX-512. The AVX-512 loops are selected again right after the draw.
                kernel::UseAvx512Kernels(masks);
                PutMemImg(Settings(0, 0), &bySkipTable, &source, 3, 1, 1, nullptr);
                kernel::UseAvx512Kernels(true);
                for (int y = 0; y < th; ++y) {
                    for (int x = 0; x < tw; ++x) ASSERT_EQ(Read(byPixels, x, y), Read(bySkipTable, x, y)) << x << "," << y;
                }
            }
            ReleaseMemImg(&source);
        }
    }
}

TEST_F(KernelTest, FallbackSkipTableCopiesRunsOfEveryLength) {
    SseLoopsOnly sse;
    CheckSkipTableCopies();
}

// Source, target and blend image whose rows follow each other without a gap are drawn as one long
// span; the result is still the reference rule's, pixel by pixel.
TEST_F(KernelTest, GaplessRowsFollowTheReferenceRule) {
    // is32, source kind, mode, parameter, trans, brightness (unused), blend image
    const Combination cases[] = {
        {false, kDirect, 0, 0, false, false, false}, {true, kDirect, 0, 0, false, false, false},
        {false, kDirect, 1, 77, false, false, false}, {true, kDirect, 2, 130, true, false, false},
        {true, kAlpha, 0, 0, true, false, false},     {false, kDirect, 1, 77, false, false, true},
        {false, kAlpha, 1, 200, true, false, false},  {true, kIndexed, 3, 255, true, false, false},
    };
    BuildBlendImageRamp(90, 70);
    const uint8_t *ramp = BlendImageRamp();
    // Target, source and blend share one size, and the draw starts at (0, 0), so every row is
    // covered end to end.
    const int w = 32, h = 5;
    for (const Combination &k : cases) {
        SCOPED_TRACE(k.Name());
        uint32_t key = k.kind == kIndexed ? 7 : (k.is32 ? 0xFF00FF00u : 0x07E0);
        MEMIMG &target = Make(k.is32, w, h), &source = Make(k.is32, w, h, k.kind, key);
        MEMIMG &blend = MakeGray(w, h);
        Randomize(target, kDirect, k.is32, 0);
        Randomize(source, k.kind, k.is32, key);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Write(blend, x, y, rng_() & 0xFF);
        std::vector<uint32_t> before;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) before.push_back(Read(target, x, y));
        SoftDrawSettings s = Settings(k.mode, k.param);
        PutMemImg(s, &target, &source, 0, 0, k.trans, k.blend ? &blend : nullptr);
        // The brightness is 255 per channel, matching the Settings default these draws use.
        reference::PixelCase pc{k.is32, k.mode, k.param, {255, 255, 255}, k.trans, k.blend, 0, key};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t raw = Read(source, x, y);
                pc.weight = ramp[Read(blend, x, y)];
                uint32_t expected = reference::Pixel(pc, before[y * w + x], raw, Color(source, k.kind, k.is32, raw),
                                                     AlphaOf(k.kind, k.is32, raw));
                if (!k.is32) expected &= 0xFFFF;
                ASSERT_EQ(expected, Read(target, x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(KernelTest, DrawAreaBeyondTheTargetIsClippedToTheTarget) {
    MEMIMG &target = Make(true, 4, 4), &source = Make(true, 4, 4);
    FillMemImg(&source, nullptr, 0x55);
    // The 4×4 source at (2, 2) would cover x and y 2 to 5. Only 2 to 3 lies in the target, so (3,
    // 3) gets 0x55 and (1, 1) stays 0.
    PutMemImg(Settings(0, 0), &target, &source, 2, 2, 0, nullptr);
    EXPECT_EQ(0x55u, Read(target, 3, 3));
    EXPECT_EQ(0u, Read(target, 1, 1));
}

TEST_F(KernelTest, NothingIsDrawnOnMismatchedOrUnsuitableImages) {
    MEMIMG &t16 = Make(false, 2, 2), &s32 = Make(true, 2, 2), &alphaTarget = Make(true, 2, 2, kAlpha);
    MEMIMG &s32b = Make(true, 2, 2), &smallBlend = MakeGray(1, 1);
    FillMemImg(&s32, nullptr, 0x77);
    FillMemImg(&s32b, nullptr, 0x77);
    // These draws pair a 32-bit source with a 16-bit target, and draw onto an alpha target. Each
    // must leave its target unchanged.
    PutMemImg(Settings(0, 0), &t16, &s32, 0, 0, 0, nullptr);
    PutMemImg(Settings(0, 0), &alphaTarget, &s32, 0, 0, 0, nullptr);
    // These draws use a 1×1 blend image under a 2×2 source, and draw a 16-bit source onto a 32-bit
    // target in mode 6. s32b must keep its fill of 0x77.
    PutMemImg(Settings(0, 0), &s32b, &s32, 0, 0, 0, &smallBlend);
    PutMemImg(Settings(6, 255), &s32b, &t16, 0, 0, 0, nullptr);
    EXPECT_EQ(0u, Read(t16, 0, 0));
    EXPECT_EQ(0u, Read(alphaTarget, 0, 0));
    EXPECT_EQ(0x77u, Read(s32b, 1, 1));
}

TEST_F(KernelTest, ScaledPutOfTheSourceSizeEqualsPutMemImg) {
    for (int mode : {0, 1, 2}) {
        // Reseeding gives every mode the same images. The rect (3, 2)-(8, 6) is 5×4, exactly the
        // source's size.
        rng_.seed(3);
        MEMIMG &a = Make(false, 12, 9), &b = Make(false, 12, 9), &source = Make(false, 5, 4, kDirect, 0x07E0);
        Randomize(a, kDirect, false, 0);
        // b starts as a byte-for-byte copy of a, so any difference comes from the two draws.
        std::memcpy(b.base->pixelBuffer, a.base->pixelBuffer, size_t(a.base->pitch) * 9);
        Randomize(source, kDirect, false, 0x07E0);
        const int rect[4] = {3, 2, 8, 6};
        PutMemImgScaled(Settings(mode, 100), &a, &source, rect, 1, nullptr);
        PutMemImg(Settings(mode, 100), &b, &source, 3, 2, 1, nullptr);
        EXPECT_EQ(0, std::memcmp(a.base->pixelBuffer, b.base->pixelBuffer, size_t(a.base->pitch) * 9)) << mode;
    }
}

// Doubling with each mirroring: target pixel (x, y) shows source (x / 2, y / 2), walked from the
// far end on a mirrored axis; the draw area cuts the first column and row.
TEST_F(KernelTest, ScaledPutDoublesAndMirrors) {
    for (bool mirrorX : {false, true}) {
        for (bool mirrorY : {false, true}) {
            MEMIMG &target = Make(true, 10, 8), &source = Make(true, 4, 3);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) Write(source, x, y, uint32_t(0x100 * y + x + 1));
            // The 8×6 rect doubles the 4×3 source. Swapping its corners mirrors that axis. Target
            // (4, 5) shows source (1, 2), 0x202. With the x axis mirrored it shows (2, 2), 0x203.
            int rect[4] = {1, 1, 9, 7};
            if (mirrorX) std::swap(rect[0], rect[2]);
            if (mirrorY) std::swap(rect[1], rect[3]);
            SoftDrawSettings s = Settings(0, 0);
            // The area starts at 2, cutting the rect's first column and row. The rect's own right
            // and bottom edges, 9 and 7, bound the rest.
            s.drawArea = {2, 2, 10, 8};
            PutMemImgScaled(s, &target, &source, rect, 0, nullptr);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 10; ++x) {
                    uint32_t expected = 0;
                    if (x >= 2 && x < 9 && y >= 2 && y < 7) {
                        int sx = (x - 1) / 2, sy = (y - 1) / 2;
                        if (mirrorX) sx = 3 - sx;
                        if (mirrorY) sy = 2 - sy;
                        expected = uint32_t(0x100 * sy + sx + 1);
                    }
                    EXPECT_EQ(expected, Read(target, x, y)) << x << "," << y << " mirror " << mirrorX << mirrorY;
                }
            }
        }
    }
}

TEST_F(KernelTest, ScaledPutShrinksByDroppingColumns) {
    MEMIMG &target = Make(true, 2, 1), &source = Make(true, 4, 1);
    for (int x = 0; x < 4; ++x) Write(source, x, 0, uint32_t(x + 1));
    // Two target columns from four source columns take source columns 0 and 2, holding values 1
    // and 3.
    const int rect[4] = {0, 0, 2, 1};
    PutMemImgScaled(Settings(0, 0), &target, &source, rect, 0, nullptr);
    EXPECT_EQ(1u, Read(target, 0, 0));
    EXPECT_EQ(3u, Read(target, 1, 0));
}

TEST_F(KernelTest, TwoTrianglesMapARectangleOneToOne) {
    MEMIMG &a = Make(true, 12, 10), &b = Make(true, 12, 10), &source = Make(true, 6, 5);
    Randomize(source, kDirect, true, 1);
    // Each vertex gives a target position and then a source position. The two triangles share a
    // diagonal and together map source (0, 0)-(6, 5) onto target (2, 3)-(8, 8) one to one, so the
    // result must equal PutMemImg at (2, 3).
    const TriangleVertex t1[3] = {{2, 3, 0, 0}, {8, 3, 6, 0}, {8, 8, 6, 5}};
    const TriangleVertex t2[3] = {{2, 3, 0, 0}, {8, 8, 6, 5}, {2, 8, 0, 5}};
    PutMemImgTriangle(Settings(0, 0), &a, &source, t1, 0, nullptr);
    PutMemImgTriangle(Settings(0, 0), &a, &source, t2, 0, nullptr);
    PutMemImg(Settings(0, 0), &b, &source, 2, 3, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(a.base->pixelBuffer, b.base->pixelBuffer, size_t(a.base->pitch) * 10));
}

TEST_F(KernelTest, TriangleLeavesPixelsOutsideTheSourceAndCollinearVerticesAlone) {
    MEMIMG &target = Make(true, 8, 8), &source = Make(true, 2, 2);
    FillMemImg(&source, nullptr, 0x99);
    // Collinear vertices enclose no area, so nothing may be drawn.
    const TriangleVertex line[3] = {{0, 0, 0, 0}, {3, 3, 1, 1}, {6, 6, 2, 2}};
    PutMemImgTriangle(Settings(0, 0), &target, &source, line, 0, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(0u, Read(target, x, y));
    // The source spans u 0..7 over 8 pixels but has 2 columns: only the first two are drawn.
    const TriangleVertex wide[3] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    PutMemImgTriangle(Settings(0, 0), &target, &source, wide, 0, nullptr);
    EXPECT_EQ(0x99u, Read(target, 1, 1));
    EXPECT_EQ(0u, Read(target, 2, 0));
    EXPECT_EQ(0u, Read(target, 0, 2));
}

TEST_F(KernelTest, FillFollowsTheModeRulesWithTheColorAsSource) {
    const int modes[] = {0, 1, 2, 3, 4, 6, 10, 11};
    for (bool is32 : {false, true}) {
        for (int mode : modes) {
            for (int param : {0, 77, 128, 255}) {
                for (bool bright : {false, true}) {
                    SCOPED_TRACE(std::to_string(is32) + " mode " + std::to_string(mode) + " p " + std::to_string(param) +
                                 (bright ? " bright" : ""));
                    MEMIMG &target = Make(is32, 9, 5);
                    Randomize(target, kDirect, is32, 0);
                    std::vector<uint32_t> before;
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < 9; ++x) before.push_back(Read(target, x, y));
                    uint32_t color = is32 ? 0x80C0407F : 0xA5F3;
                    SoftDrawSettings s = bright ? Settings(mode, param, 200, 90, 31) : Settings(mode, param);
                    s.drawArea = {1, 1, 9, 5};
                    // The corners are ordered to span x 0 to 7 and y 0 to 4. The draw area
                    // starting at 1 cuts this to x 1 to 6 and y 1 to 3, the range checked below.
                    const MemImgRect rect = {7, 4, 0, 0};  // reversed corners
                    FillMemImgRect(s, &target, &rect, color);
                    uint32_t c = color;
                    const int b[3] = {s.brightBlue, s.brightGreen, s.brightRed};
                    // Brightness scales each channel of the colour before the rule. A channel of
                    // 127 with brightness 31 becomes 127 * 31 >> 8 = 15.
                    for (int ch = 0; ch < 3 && bright; ++ch)
                        c = reference::Set(c, is32, ch, (reference::Get(c, is32, ch) * b[ch]) >> 8);
                    // trans is on, there is no blend image, and the key is 0. The brightness is
                    // already in c, so the rule gets 255 per channel.
                    reference::PixelCase pc{is32, mode, param, {255, 255, 255}, true, false, 0, 0};
                    for (int y = 0; y < 5; ++y) {
                        for (int x = 0; x < 9; ++x) {
                            uint32_t d = before[y * 9 + x], expected = d;
                            if (x >= 1 && x < 7 && y >= 1 && y < 4) {
                                // The fill's alpha rule is the signed-product one, as for an opaque pixel
                                // of an alpha source.
                                expected = reference::Pixel(pc, d, c, c, 255);
                                if (!is32) expected &= 0xFFFF;
                            }
                            ASSERT_EQ(expected, Read(target, x, y)) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(KernelTest, FillDrawsNothingOnAlphaOrIndexedTargets) {
    MEMIMG &alpha = Make(true, 2, 2, kAlpha), &indexed = Make(true, 2, 2, kIndexed);
    // Both fills are refused, so pixels keep Make's fill of 0.
    FillMemImgRect(Settings(0, 0), &alpha, nullptr, 0x12345678);
    FillMemImgRect(Settings(0, 0), &indexed, nullptr, 0x12);
    EXPECT_EQ(0u, Read(alpha, 1, 1));
    EXPECT_EQ(0u, Read(indexed, 1, 1));
}

TEST(BlendTables, TablesTruncateTowardZero) {
    BuildBlendTables();
    // Entries are the index times the row over 255, truncated toward zero. -1 * 128 / 255 gives 0.
    // -254 * 128 / 255 = -127.5 gives -127 where flooring would give -128.
    EXPECT_EQ(0, SignedMulTableRow(128)[-1]);
    EXPECT_EQ(-127, SignedMulTableRow(128)[-254]);
    EXPECT_EQ(127, SignedMulTableRow(128)[254]);
    // 200 * 255 / 255 is exactly 200. A divide by 256 would give 199.
    EXPECT_EQ(200, MulTableRow(255)[200]);
    EXPECT_EQ(99, MulTableRow(128)[199]);
    EXPECT_EQ(31, Lerp6Plane(63)[31 * 64 + 0]);
    EXPECT_EQ(15, Lerp6Plane(32)[31 * 64 + 0]);  // 31 * 32 / 63 = 15.7
}

TEST(BlendTables, BlendImageRampBand) {
    // With these arguments every entry is 255.
    BuildBlendImageRamp(0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(255, BlendImageRamp()[i]);
    BuildBlendImageRamp(255, 0);  // a band one value wide at the top
    EXPECT_EQ(1, BlendImageRamp()[255]);
    EXPECT_EQ(0, BlendImageRamp()[254]);
    BuildBlendImageRamp(128, 63);  // r1 = 64, q = 1280, off = 640: 4 i - 384
    // The ramp follows 4 i - 384 and is clamped to 0 through 255. Entries up to 96 are 0, 97 is 4,
    // 159 is 252, and 160 would be 256, so it is clamped to 255.
    EXPECT_EQ(0, BlendImageRamp()[96]);
    EXPECT_EQ(4, BlendImageRamp()[97]);
    EXPECT_EQ(252, BlendImageRamp()[159]);
    EXPECT_EQ(255, BlendImageRamp()[160]);
}

}  // namespace
}  // namespace zq
