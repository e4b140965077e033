// Joypads: ReadPadBits over 16 pads (SDL virtual joysticks, the library on SDL's offscreen video
// driver), each call one pad in turn; beside it, as a reference, one pad's full state read
// straight through SDL (joystick update, 6 axes, 24 buttons, the hat), what a read that is not
// spared by the once-a-millisecond rule costs at least.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <vector>

#include "offscreen_library.h"

namespace {

constexpr int kPads = 16;

// Sixteen virtual pads with a button of each held, attached for the benchmark's lifetime.
struct VirtualPads {
    VirtualPads() {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        for (int i = 0; i < kPads; ++i) {
            SDL_Joystick *pad = SDL_JoystickOpen(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 24, 1));
            if (pad) SDL_JoystickSetVirtualButton(pad, i, SDL_PRESSED);
            pads.push_back(pad);
        }
    }
    ~VirtualPads() {
        for (SDL_Joystick *pad : pads)
            if (pad) SDL_JoystickClose(pad);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    std::vector<SDL_Joystick *> pads;
};

void BM_ReadPadBits16Pads(benchmark::State &state) {
    VirtualPads pads;
    if (!StartOffscreenLibrary(state, 16)) return;
    if (GetPadCount() != kPads) {
        EndLibrary();
        state.SkipWithError("the 16 pads were not found");
        return;
    }
    for (int number = 1; number <= kPads; ++number) {
        if (ReadPadBits(number) != PAD_BUTTON(number)) {
            EndLibrary();
            state.SkipWithError("a pad's button was not read");
            return;
        }
    }
    int pad = 0, bits = 0;
    for (auto _ : state) {
        bits |= ReadPadBits(pad + 1);
        pad = (pad + 1) % kPads;
        benchmark::DoNotOptimize(bits);
    }
    EndLibrary();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPadBits16Pads);

void BM_SdlJoystickFullRead(benchmark::State &state) {
    VirtualPads pads;
    SDL_Joystick *pad = pads.pads[0];
    int sum = 0;
    for (auto _ : state) {
        SDL_JoystickUpdate();
        for (int axis = 0; axis < 6; ++axis) sum += SDL_JoystickGetAxis(pad, axis);
        for (int button = 0; button < 24; ++button) sum += SDL_JoystickGetButton(pad, button);
        sum += SDL_JoystickGetHat(pad, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlJoystickFullRead);

}  // namespace
