// The game with a joypad plugged in, for the end-to-end tests: an SDL virtual joystick is attached
// before the game's own driver runs on the real SDL host, and its buttons are pressed and released
// as lines on standard input ask ("press 3", "release 3"; buttons count from 1).
//
// A probe rather than a switch inside the game or the library: the shipped program keeps no test
// hook, and the pad reaches the game through exactly the path a real pad takes (SDL's joystick
// service, the host, the library's pads), only plugged in by this process instead of the kernel.
#include <SDL.h>

#include <cstdio>
#include <thread>

#include "game.h"

int main() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "game_with_pad: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Joystick *pad = SDL_JoystickOpen(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 24, 1));
    if (pad == nullptr) {
        std::fprintf(stderr, "game_with_pad: %s\n", SDL_GetError());
        return 1;
    }
    // SDL guards its joysticks, so the buttons may be set from this thread while the game reads.
    std::thread player([pad] {
        char line[64];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            int button = 0;
            if (std::sscanf(line, "press %d", &button) == 1) {
                SDL_JoystickSetVirtualButton(pad, button - 1, SDL_PRESSED);
            } else if (std::sscanf(line, "release %d", &button) == 1) {
                SDL_JoystickSetVirtualButton(pad, button - 1, SDL_RELEASED);
            }
        }
    });
    const int result = gazumo::RunGame();
    player.join();  // the test closes standard input before it ends the game
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return result;
}
