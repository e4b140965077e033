// The software drawing kernels beside SDL2's blitters doing the same work on the same pixels:
// keyed sprites, opaque full-screen copies, fills, constant alpha, additive blending, per-pixel
// alpha and the skip-table path against SDL's run-length colour key. Rates in million pixels/s.
// The rows ending in Sse2 run the fallback loops of a processor without AVX2; the row ending in
// Spans copies a keyed sprite through its span lists where the processor has AVX-512BW.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "graphics/blend_tables.h"
#include "graphics/kernels.h"
#include "graphics/kernels_dispatch.h"
#include "graphics/memimg.h"
#include "paired.h"

namespace {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;
// The key colour of 16-bit sprites; PaintSprite keeps any random pixel inside the ellipse from
// matching it.
constexpr uint32_t kKey16 = 0xF81F;
constexpr uint32_t kKey32 = 0xFFFF00FF;

void Rate(benchmark::State &state, int64_t pixels) {
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A sprite: an ellipse of random opaque pixels (alpha sprites: a soft edge) inside the key color.
void PaintSprite(uint8_t *pixels, int pitch, int w, int h, int bytes, bool alpha) {
    // The fixed seed gives our sprite and SDL's sprite of the same size and format the same pixels
    // on every run, so both sides draw identical work.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // dx and dy are the pixel centre's offset from the sprite's centre as fractions of its
            // size. r reaches 1 on the ellipse touching the four edges. In a 100 x 133 sprite the
            // corner pixel gives r ≈ 1.97 and becomes key, while the centre gives r ≈ 0.
            double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5, r = 4 * (dx * dx + dy * dy);
            uint32_t v = rng();
            if (bytes == 2) {
                v &= 0xFFFF;
                // A random value equal to the key would turn transparent inside the ellipse;
                // flipping bit 0 moves it to a neighbouring colour.
                if (v == kKey16) v ^= 1;
                if (r > 1) v = kKey16;
            } else if (alpha) {
                // Transparent outside, opaque inside r ≤ 0.7, and ramping down across the ring.
                // For example, r = 0.85 gives 0.15 / 0.3 × 255 = 127.5, truncated to 127.
                uint32_t a = r > 1 ? 0 : (r > 0.7 ? uint32_t((1 - r) / 0.3 * 255) : 255);
                v = (v & 0xFFFFFF) | a << 24;
            } else {
                // Opaque sprites get a full alpha byte first, so the key test afterwards compares
                // the final value.
                v |= 0xFF000000;
                if (v == kKey32) v ^= 1;
                if (r > 1) v = kKey32;
            }
            std::memcpy(pixels + y * pitch + x * bytes, &v, bytes);
        }
    }
}

void FillRandom(uint8_t *bytes, size_t size) {
    // A fixed seed makes each fill repeat byte for byte across runs and across the two libraries'
    // scenes.
    std::mt19937 rng(42);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(rng());
}

// ---- Ours ----------------------------------------------------------------------------------------

// The screen's pixels start on a 64-byte boundary, as those of SDL's surfaces do: a sprite line
// then meets the same cache-line boundaries on both sides.
struct OurScene {
    zq::MEMIMG screen{}, sprite{};
    // Owned by the scene and handed to the screen image; freed only after that image is released.
    uint8_t *screenPixels;
    OurScene(bool is32, int w, int h, bool key, bool alpha = false, bool aux = false, bool opaque = false) {
        // The tables are built before any image is created or drawn in the scene.
        zq::BuildBlendTables();
        int type = is32 ? zq::MEMIMG_RGB32 : zq::MEMIMG_RGB16;
        // aligned_alloc needs a size that is a multiple of 64. Both 640 × 480 × 2 = 614400 and 640
        // × 480 × 4 are.
        screenPixels = static_cast<uint8_t *>(std::aligned_alloc(64, size_t(kScreenW) * kScreenH * (is32 ? 4 : 2)));
        zq::CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, type, 0, 0, 0, screenPixels);
        // The buffer holds exactly kScreenW pixels per row, so this fill needs the screen image's
        // pitch to equal that row width.
        FillRandom(screen.pixels, size_t(screen.base->pitch) * kScreenH);
        // The sprite's pixels come from CreateMemImg itself. The key, the alpha flag and the aux
        // flag are set here.
        zq::CreateMemImg(&sprite, w, h, -1, is32 ? kKey32 : kKey16, type, 0, alpha, aux, nullptr);
        // The opaque case is the full-screen copy. It is chosen from OursPut when w == kScreenW
        // and has no keyed ellipse.
        if (opaque) {
            FillRandom(sprite.pixels, size_t(sprite.base->pitch) * h);
        } else {
            PaintSprite(sprite.pixels, sprite.base->pitch, w, h, zq::MemImgBytesPerPixel(*sprite.base), alpha);
        }
        // The skip table is built only after the pixels are painted, so it describes the final
        // sprite. It is then marked valid.
        if (aux) {
            zq::BuildSkipTable(sprite.base);
            sprite.base->skipValid = 1;
        }
        (void)key;
    }
    // Both images are released before the screen's external buffer is freed.
    ~OurScene() {
        zq::ReleaseMemImg(&sprite);
        zq::ReleaseMemImg(&screen);
        std::free(screenPixels);
    }
};

// The clip rectangle covers the whole screen, so no sprite in this file is clipped.
zq::SoftDrawSettings Settings(int mode, int param) {
    return zq::SoftDrawSettings{mode, param, 255, 255, 255, {0, 0, kScreenW, kScreenH}};
}

// The sprite is centred on the screen. A 100 x 133 sprite lands at x = 270, y = 173, the same spot
// SdlScene::Run uses.
void OursPut(benchmark::State &state, bool is32, int w, int h, int mode, int param, bool trans, bool alpha = false,
             bool skipTable = false) {
    // OurScene ignores its key argument; transparency reaches the draw through the trans flag
    // passed to PutMemImg.
    OurScene scene(is32, w, h, trans, alpha, skipTable, w == kScreenW);
    zq::SoftDrawSettings s = Settings(mode, param);
    int x = (kScreenW - w) / 2, y = (kScreenH - h) / 2;
    for (auto _ : state) {
        zq::PutMemImg(s, &scene.screen, &scene.sprite, x, y, trans, nullptr);
        // ClobberMemory keeps the compiler from dropping or merging the stores of repeated draws.
        benchmark::ClobberMemory();
    }
    Rate(state, int64_t{w} * h);
}

// Each row fixes depth, size, mode, parameter and flags so that it matches the SDL row of the same
// name below.
void BM_Kernels_Ours_Keyed100x133_16(benchmark::State &s) { OursPut(s, false, 100, 133, 0, 0, true); }
void BM_Kernels_Ours_Keyed32x41_16(benchmark::State &s) { OursPut(s, false, 32, 41, 0, 0, true); }
void BM_Kernels_Ours_Opaque640x480_16(benchmark::State &s) { OursPut(s, false, kScreenW, kScreenH, 0, 0, false); }
void BM_Kernels_Ours_Alpha128_16(benchmark::State &s) { OursPut(s, false, 100, 133, 1, 128, false); }
void BM_Kernels_Ours_Alpha128_32(benchmark::State &s) { OursPut(s, true, 100, 133, 1, 128, false); }
void BM_Kernels_Ours_Alpha77_16(benchmark::State &s) { OursPut(s, false, 100, 133, 1, 77, false); }
void BM_Kernels_Ours_Alpha77_32(benchmark::State &s) { OursPut(s, true, 100, 133, 1, 77, false); }
void BM_Kernels_Ours_Add255_16(benchmark::State &s) { OursPut(s, false, 100, 133, 2, 255, false); }
void BM_Kernels_Ours_PixelAlpha_32(benchmark::State &s) { OursPut(s, true, 100, 133, 0, 0, true, true); }
void BM_Kernels_Ours_SkipTable64x64_16(benchmark::State &s) { OursPut(s, false, 64, 64, 0, 0, true, false, true); }
void BM_Kernels_Ours_SkipTable100x133_16(benchmark::State &s) { OursPut(s, false, 100, 133, 0, 0, true, false, true); }
void BM_Kernels_Ours_SkipTablePixelAlpha_32(benchmark::State &s) { OursPut(s, true, 100, 133, 0, 0, true, true, true); }

// The same draw with the SSE2 loops in place of the AVX2 ones.
template <class Draw>
void WithSse2Loops(benchmark::State &s, Draw draw) {
    // AVX2 is switched off for the whole call, scene setup included. Afterwards it is set back on
    // unconditionally rather than restored to its previous state.
    zq::kernel::UseAvx2Kernels(false);
    draw(s);
    zq::kernel::UseAvx2Kernels(true);
}
// The keyed copy through the span lists, where the processor would copy through opaque masks.
void BM_Kernels_Ours_SkipTable64x64_16_Spans(benchmark::State &s) {
    // AVX-512 is switched off so the 64 x 64 skip-table draw takes its span-list path, then
    // switched on again.
    zq::kernel::UseAvx512Kernels(false);
    BM_Kernels_Ours_SkipTable64x64_16(s);
    zq::kernel::UseAvx512Kernels(true);
}
void BM_Kernels_Ours_Alpha77_16_Sse2(benchmark::State &s) { WithSse2Loops(s, BM_Kernels_Ours_Alpha77_16); }
void BM_Kernels_Ours_SkipTable64x64_16_Sse2(benchmark::State &s) { WithSse2Loops(s, BM_Kernels_Ours_SkipTable64x64_16); }
void BM_Kernels_Ours_SkipTable100x133_16_Sse2(benchmark::State &s) {
    WithSse2Loops(s, BM_Kernels_Ours_SkipTable100x133_16);
}

void BM_Kernels_Ours_Fill640x480_16(benchmark::State &state) {
    // A 1 x 1 sprite scene is used only for its random-filled screen.
    OurScene scene(false, 1, 1, false);
    zq::SoftDrawSettings s = Settings(0, 0);
    for (auto _ : state) {
        zq::FillMemImgRect(s, &scene.screen, nullptr, 0x1234);
        benchmark::ClobberMemory();
    }
    // Counted as the whole screen, like SDL_FillRect with a null rectangle, which fills the entire
    // surface.
    Rate(state, int64_t{kScreenW} * kScreenH);
}

// A whole-screen indexed picture put on the 16-bit screen, as the game draws its backgrounds.
void BM_Kernels_Ours_Indexed640x480_16(benchmark::State &state) {
    OurScene scene(false, 1, 1, false);
    zq::MEMIMG picture{};
    zq::CreateMemImg(&picture, kScreenW, kScreenH, -1, 0, zq::MEMIMG_RGB16, 1, 0, 0, nullptr);
    FillRandom(picture.pixels, size_t(picture.base->pitch) * kScreenH);
    // The palette is filled as 256 entries of 2 bytes each.
    FillRandom(picture.base->palette, 256 * 2);
    zq::SoftDrawSettings s = Settings(0, 0);
    for (auto _ : state) {
        zq::PutMemImg(s, &scene.screen, &picture, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // The picture is released here, before the scene's destructor frees the screen.
    zq::ReleaseMemImg(&picture);
    Rate(state, int64_t{kScreenW} * kScreenH);
}
void BM_Kernels_Ours_Indexed640x480_16_Sse2(benchmark::State &s) { WithSse2Loops(s, BM_Kernels_Ours_Indexed640x480_16); }

// A plain copy of the screen's bytes is the floor for the opaque full-screen rows. The sprite is
// full-screen and random-filled, with the same format and size as the screen.
void BM_Kernels_Memcpy640x480_16(benchmark::State &state) {
    OurScene a(false, kScreenW, kScreenH, false, false, false, true);
    size_t size = size_t(a.screen.base->pitch) * kScreenH;
    for (auto _ : state) {
        std::memcpy(a.screen.pixels, a.sprite.pixels, size);
        benchmark::ClobberMemory();
    }
    Rate(state, int64_t{kScreenW} * kScreenH);
}

// ---- SDL2 ----------------------------------------------------------------------------------------

struct SdlScene {
    SDL_Surface *screen, *sprite;
    SdlScene(uint32_t screenFormat, uint32_t spriteFormat, int w, int h, bool alpha, bool opaque = false) {
        // SDL allocates both surfaces. A depth of 0 lets the format argument decide it.
        screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 0, screenFormat);
        sprite = SDL_CreateRGBSurfaceWithFormat(0, w, h, 0, spriteFormat);
        FillRandom(static_cast<uint8_t *>(screen->pixels), size_t(screen->pitch) * kScreenH);
        int bytes = sprite->format->BytesPerPixel;
        // The same painting as OurScene, so sprites of equal size and format match pixel for
        // pixel.
        if (opaque) FillRandom(static_cast<uint8_t *>(sprite->pixels), size_t(sprite->pitch) * h);
        else PaintSprite(static_cast<uint8_t *>(sprite->pixels), sprite->pitch, w, h, bytes, alpha);
    }
    ~SdlScene() {
        SDL_FreeSurface(sprite);
        SDL_FreeSurface(screen);
    }
    void Run(benchmark::State &state) {
        SDL_Rect dest{(kScreenW - sprite->w) / 2, (kScreenH - sprite->h) / 2, 0, 0};
        for (auto _ : state) {
            // A fresh copy is taken each call because SDL_BlitSurface writes the clipped rectangle
            // back into its destination argument.
            SDL_Rect d = dest;
            SDL_BlitSurface(sprite, nullptr, screen, &d);
            benchmark::ClobberMemory();
        }
        Rate(state, int64_t{sprite->w} * sprite->h);
    }
};

void SdlKeyed(benchmark::State &state, int w, int h, bool rle) {
    SdlScene scene(SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB565, w, h, false);
    SDL_SetColorKey(scene.sprite, SDL_TRUE, kKey16);
    SDL_SetSurfaceRLE(scene.sprite, rle ? 1 : 0);
    scene.Run(state);
}

// Ours and SDL's run-length blit of the same keyed sprite, taking turns (the reference is SDL).
void PairedKeyed(benchmark::State &state, int w, int h) {
    // The aux flag gives our sprite a skip table; SDL's copy of the same pixels gets RLE.
    OurScene ours(false, w, h, true, false, true);
    SdlScene sdl(SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB565, w, h, false);
    SDL_SetColorKey(sdl.sprite, SDL_TRUE, kKey16);
    SDL_SetSurfaceRLE(sdl.sprite, 1);
    zq::SoftDrawSettings s = Settings(0, 0);
    const int x = (kScreenW - w) / 2, y = (kScreenH - h) / 2;
    // Each iteration runs 64 calls of ours and then 64 of SDL's. Pixels per call is the sprite
    // area, 4096 for 64 x 64.
    RunPaired(
        state, 64, double(w) * h, "Mpixel/s", [&] { zq::PutMemImg(s, &ours.screen, &ours.sprite, x, y, 1, nullptr); },
        [&] {
            SDL_Rect d{x, y, 0, 0};
            SDL_BlitSurface(sdl.sprite, nullptr, sdl.screen, &d);
        });
}

void BM_Kernels_Paired_KeyedSkipTableVsSdlRle64x64_16(benchmark::State &s) { PairedKeyed(s, 64, 64); }
void BM_Kernels_Paired_KeyedSkipTableVsSdlRle100x133_16(benchmark::State &s) { PairedKeyed(s, 100, 133); }

void SdlBlend(benchmark::State &state, uint32_t format, int alphaMod, SDL_BlendMode mode) {
    // The sprite is random-filled with no keyed ellipse, so every pixel is blended by the constant
    // alpha.
    SdlScene scene(format, format, 100, 133, false, true);
    SDL_SetSurfaceBlendMode(scene.sprite, mode);
    SDL_SetSurfaceAlphaMod(scene.sprite, uint8_t(alphaMod));
    scene.Run(state);
}

void BM_Kernels_Sdl_Keyed100x133_16(benchmark::State &s) { SdlKeyed(s, 100, 133, false); }
void BM_Kernels_Sdl_Keyed32x41_16(benchmark::State &s) { SdlKeyed(s, 32, 41, false); }
void BM_Kernels_Sdl_KeyedRle64x64_16(benchmark::State &s) { SdlKeyed(s, 64, 64, true); }
void BM_Kernels_Sdl_KeyedRle100x133_16(benchmark::State &s) { SdlKeyed(s, 100, 133, true); }
void BM_Kernels_Sdl_Opaque640x480_16(benchmark::State &state) {
    SdlScene scene(SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB565, kScreenW, kScreenH, false, true);
    // The copy is made without blending, which matches our opaque copy.
    SDL_SetSurfaceBlendMode(scene.sprite, SDL_BLENDMODE_NONE);
    scene.Run(state);
}
void BM_Kernels_Sdl_Indexed640x480_16(benchmark::State &state) {
    // The index-8 sprite is converted through its palette to RGB565 on every blit.
    SdlScene scene(SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_INDEX8, kScreenW, kScreenH, false, true);
    SDL_Color colors[256];
    // SDL_Color has four bytes per entry, so the alpha bytes of the palette are random too.
    FillRandom(reinterpret_cast<uint8_t *>(colors), sizeof colors);
    SDL_SetPaletteColors(scene.sprite->format->palette, colors, 0, 256);
    SDL_SetSurfaceBlendMode(scene.sprite, SDL_BLENDMODE_NONE);
    scene.Run(state);
}
void BM_Kernels_Sdl_Alpha128_16(benchmark::State &s) { SdlBlend(s, SDL_PIXELFORMAT_RGB565, 128, SDL_BLENDMODE_BLEND); }
void BM_Kernels_Sdl_Alpha128_32(benchmark::State &s) { SdlBlend(s, SDL_PIXELFORMAT_XRGB8888, 128, SDL_BLENDMODE_BLEND); }
void BM_Kernels_Sdl_Alpha77_16(benchmark::State &s) { SdlBlend(s, SDL_PIXELFORMAT_RGB565, 77, SDL_BLENDMODE_BLEND); }
void BM_Kernels_Sdl_Alpha77_32(benchmark::State &s) { SdlBlend(s, SDL_PIXELFORMAT_XRGB8888, 77, SDL_BLENDMODE_BLEND); }
void BM_Kernels_Sdl_Add255_16(benchmark::State &s) { SdlBlend(s, SDL_PIXELFORMAT_RGB565, 255, SDL_BLENDMODE_ADD); }
void BM_Kernels_Sdl_PixelAlpha_32(benchmark::State &state) {
    // An ARGB sprite carries PaintSprite's soft-edged alpha ellipse; the screen has no alpha.
    SdlScene scene(SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888, 100, 133, true);
    SDL_SetSurfaceBlendMode(scene.sprite, SDL_BLENDMODE_BLEND);
    scene.Run(state);
}
void BM_Kernels_Sdl_Fill640x480_16(benchmark::State &state) {
    // The screen is left unfilled because SDL_FillRect only writes it.
    SDL_Surface *screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 0, SDL_PIXELFORMAT_RGB565);
    for (auto _ : state) {
        SDL_FillRect(screen, nullptr, 0x1234);
        benchmark::ClobberMemory();
    }
    Rate(state, int64_t{kScreenW} * kScreenH);
    SDL_FreeSurface(screen);
}

}  // namespace

// Ours and SDL's rows are registered in pairs so each comparison prints side by side.
BENCHMARK(BM_Kernels_Ours_Keyed100x133_16);
BENCHMARK(BM_Kernels_Sdl_Keyed100x133_16);
BENCHMARK(BM_Kernels_Ours_Keyed32x41_16);
BENCHMARK(BM_Kernels_Sdl_Keyed32x41_16);
BENCHMARK(BM_Kernels_Ours_Opaque640x480_16);
BENCHMARK(BM_Kernels_Sdl_Opaque640x480_16);
BENCHMARK(BM_Kernels_Memcpy640x480_16);
BENCHMARK(BM_Kernels_Ours_Indexed640x480_16);
BENCHMARK(BM_Kernels_Ours_Indexed640x480_16_Sse2);
BENCHMARK(BM_Kernels_Sdl_Indexed640x480_16);
BENCHMARK(BM_Kernels_Ours_Fill640x480_16);
BENCHMARK(BM_Kernels_Sdl_Fill640x480_16);
BENCHMARK(BM_Kernels_Ours_Alpha128_16);
BENCHMARK(BM_Kernels_Sdl_Alpha128_16);
BENCHMARK(BM_Kernels_Ours_Alpha128_32);
BENCHMARK(BM_Kernels_Sdl_Alpha128_32);
BENCHMARK(BM_Kernels_Ours_Alpha77_16);
BENCHMARK(BM_Kernels_Ours_Alpha77_16_Sse2);
BENCHMARK(BM_Kernels_Sdl_Alpha77_16);
BENCHMARK(BM_Kernels_Ours_Alpha77_32);
BENCHMARK(BM_Kernels_Sdl_Alpha77_32);
BENCHMARK(BM_Kernels_Ours_Add255_16);
BENCHMARK(BM_Kernels_Sdl_Add255_16);
BENCHMARK(BM_Kernels_Ours_PixelAlpha_32);
BENCHMARK(BM_Kernels_Sdl_PixelAlpha_32);
BENCHMARK(BM_Kernels_Ours_SkipTablePixelAlpha_32);
// The keyed sprite rows and their SDL references move with whatever else the machine runs, by
// more than the gap between them: each is run in several short repetitions and read by its median.
BENCHMARK(BM_Kernels_Ours_SkipTable64x64_16)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Ours_SkipTable64x64_16_Spans)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Ours_SkipTable64x64_16_Sse2)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Sdl_KeyedRle64x64_16)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Ours_SkipTable100x133_16)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Ours_SkipTable100x133_16_Sse2)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(BM_Kernels_Sdl_KeyedRle100x133_16)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
// Each iteration is 128 calls, so a one-second minimum still gives many blocks for the median
// ratio.
BENCHMARK(BM_Kernels_Paired_KeyedSkipTableVsSdlRle64x64_16)->MinTime(1.0);
BENCHMARK(BM_Kernels_Paired_KeyedSkipTableVsSdlRle100x133_16)->MinTime(1.0);
