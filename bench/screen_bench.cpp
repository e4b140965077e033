// The screen: a frame's clear and presentation (ClearDrawTarget + FlipScreen) through the real
// host on SDL's offscreen video driver, without the vertical-blank wait, for both depths; and, for
// comparison in the same run, the same clear with the screen image presented through an SDL
// software renderer and a streaming texture into a second window (a copy into the texture, then
// one into the window). The flip into a window of scale 2 and 3 (the enlarged copy) is measured
// beside the flip at scale 1, with a plain copy of the enlarged window's bytes as the cost of one
// extra pass.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/memimg.h"
#include "graphics/screen.h"
#include "offscreen_library.h"

static void BM_ClearAndFlipOffscreen(benchmark::State &state) {
    if (!StartOffscreenLibrary(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) return;
    for (auto _ : state) {
        ClearDrawTarget();
        FlipScreen();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
    SetVSyncWait(1);
    EndLibrary();
    SetWindowScale(1);
}
// Depth, window scale.
BENCHMARK(BM_ClearAndFlipOffscreen)->ArgsProduct({{16, 32}, {1, 2, 3}})->Unit(benchmark::kMicrosecond)->UseRealTime();

// One pass over a window of 640 x 480 pixels times the scale squared, 32 bits each.
static void BM_CopyScaledWindowBytes(benchmark::State &state) {
    const int scale = static_cast<int>(state.range(0));
    const size_t bytes = size_t(640 * scale) * size_t(480 * scale) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetLabel("one pass, reference");
}
BENCHMARK(BM_CopyScaledWindowBytes)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_ClearAndPresentThroughSdlRenderer(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    if (!StartOffscreenLibrary(state, bits)) return;
    const zq::MEMIMG &screen = *zq::ScreenImage();
    SDL_Window *window = SDL_CreateWindow("reference", 0, 0, screen.width, screen.height, 0);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture *texture =
        renderer ? SDL_CreateTexture(renderer, bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STREAMING, screen.width, screen.height)
                 : nullptr;
    if (texture == nullptr) {
        state.SkipWithError(SDL_GetError());
    } else {
        for (auto _ : state) {
            ClearDrawTarget();
            SDL_UpdateTexture(texture, nullptr, screen.pixels, screen.base->pitch);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
        }
        state.SetItemsProcessed(state.iterations());
        state.SetLabel("frames, reference");
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SetVSyncWait(1);
    EndLibrary();
}
BENCHMARK(BM_ClearAndPresentThroughSdlRenderer)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond)->UseRealTime();
