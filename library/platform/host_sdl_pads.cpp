// The SDL host's joypads: SDL's game-controller interface for pads its controller database knows
// (buttons in the database's order), its joystick interface for the others, hot-plugs as window
// events, and rumble.
//
// Pads are read in the background, as the window's other input is: the library itself waits while
// its window is inactive. SDL reports joystick events from whichever thread updates the joysticks
// (a virtual pad attached by another thread, say), so what the event watch latches is guarded.
#include "platform/host_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace zq {

namespace {

void CopyName(char *out, const char *name) {
    std::snprintf(out, kPadNameSize, "%s", name ? name : "");
}

// The controller's axes in the order of a pad's reading: left stick X and Y, left trigger, right
// stick X and Y, right trigger (the order the Linux input layer gives such pads).
constexpr SDL_GameControllerAxis kControllerAxes[kPadAxisCount] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

// Hat bits of SDL's hat value, or of a controller's directional button.
int HatBits(Uint8 sdlHat) {
    return (sdlHat & SDL_HAT_UP ? kHatUp : 0) | (sdlHat & SDL_HAT_RIGHT ? kHatRight : 0) |
           (sdlHat & SDL_HAT_DOWN ? kHatDown : 0) | (sdlHat & SDL_HAT_LEFT ? kHatLeft : 0);
}

int HatBitOfButton(int controllerButton) {
    switch (controllerButton) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kHatUp;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kHatRight;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kHatDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kHatLeft;
    default: return 0;
    }
}

}  // namespace

bool HostSdl::StartPads() {
    if (padsStarted_) return true;
    // Pads read in the background, like the library's other input; without this SDL drops their
    // events whenever no window of the program has the keyboard focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        Fail("cannot start the joypads", true);
        return false;
    }
    padsStarted_ = true;
    SDL_AddEventWatch(&HostSdl::WatchPads, this);
    return true;
}

void HostSdl::StopPads() {
    if (!padsStarted_) return;
    for (OpenSdlPad &pad : pads_)
        if (pad.id >= 0) ClosePad(pad.id);
    SDL_DelEventWatch(&HostSdl::WatchPads, this);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    padsStarted_ = false;
}

int HostSdl::ListPads(int *ids, int capacity) {
    if (!padsStarted_) return 0;
    const int attached = SDL_NumJoysticks();
    int count = 0;
    for (int index = 0; index < attached && count < capacity; ++index) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id >= 0) ids[count++] = id;
    }
    return count;
}

bool HostSdl::OpenPad(int id, PadInfo *out) {
    if (!padsStarted_ || id < 0 || FindPad(id)) return false;
    OpenSdlPad *slot = FindPad(-1);
    int index = -1;
    for (int i = 0, attached = SDL_NumJoysticks(); i < attached; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
    if (!slot || index < 0) {
        lastError_ = slot ? "the pad is not attached" : "too many pads open";
        return false;
    }
    SDL_GameController *controller = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick *joystick = controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(index);
    if (!joystick) {
        Fail("cannot open the pad", true);
        return false;
    }
    CopyName(out->name, SDL_JoystickName(joystick));
    CopyName(out->product, controller ? SDL_GameControllerName(controller) : SDL_JoystickName(joystick));
    out->hasRumble = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
    std::lock_guard<std::mutex> lock(padLatchLock_);
    *slot = OpenSdlPad{};
    slot->id = id;
    slot->joystick = joystick;
    slot->controller = controller;
    return true;
}

void HostSdl::ClosePad(int id) {
    OpenSdlPad *pad = id >= 0 ? FindPad(id) : nullptr;
    if (!pad) return;
    if (pad->controller) SDL_GameControllerClose(pad->controller);
    else SDL_JoystickClose(pad->joystick);
    std::lock_guard<std::mutex> lock(padLatchLock_);
    *pad = OpenSdlPad{};
}

bool HostSdl::PadChanged(int id) {
    std::lock_guard<std::mutex> lock(padLatchLock_);
    OpenSdlPad *pad = id >= 0 ? FindPad(id) : nullptr;
    return pad && pad->changed;
}

bool HostSdl::ReadPad(int id, PadReading *out) {
    OpenSdlPad *pad = id >= 0 ? FindPad(id) : nullptr;
    if (!pad) return false;
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(pad->joystick)) return false;
    PadReading reading = {};
    if (pad->controller) {
        for (int axis = 0; axis < kPadAxisCount; ++axis)
            reading.axes[axis] = SDL_GameControllerGetAxis(pad->controller, kControllerAxes[axis]);
        for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
            if (!SDL_GameControllerGetButton(pad->controller, static_cast<SDL_GameControllerButton>(button))) continue;
            reading.buttons |= 1u << button;
            reading.hat |= HatBitOfButton(button);
        }
    } else {
        const int axes = std::min(SDL_JoystickNumAxes(pad->joystick), kPadAxisCount);
        for (int axis = 0; axis < axes; ++axis) reading.axes[axis] = SDL_JoystickGetAxis(pad->joystick, axis);
        const int buttons = std::min(SDL_JoystickNumButtons(pad->joystick), kPadButtonLimit);
        for (int button = 0; button < buttons; ++button)
            if (SDL_JoystickGetButton(pad->joystick, button)) reading.buttons |= 1u << button;
        if (SDL_JoystickNumHats(pad->joystick) > 0) reading.hat = HatBits(SDL_JoystickGetHat(pad->joystick, 0));
    }
    std::lock_guard<std::mutex> lock(padLatchLock_);
    reading.buttons |= pad->pressedButtons;
    reading.hat |= pad->pressedHat;
    pad->pressedButtons = 0;
    pad->pressedHat = 0;
    pad->changed = false;
    *out = reading;
    return true;
}

bool HostSdl::RumblePad(int id, int lowFrequency, int highFrequency) {
    OpenSdlPad *pad = id >= 0 ? FindPad(id) : nullptr;
    if (!pad) return false;
    const Uint16 low = static_cast<Uint16>(std::clamp(lowFrequency, 0, 0xFFFF));
    const Uint16 high = static_cast<Uint16>(std::clamp(highFrequency, 0, 0xFFFF));
    return SDL_JoystickRumble(pad->joystick, low, high, kRumbleHoldMilliseconds) == 0;
}

// The open pad of this id (-1: a free slot), or null.
HostSdl::OpenSdlPad *HostSdl::FindPad(int id) {
    for (OpenSdlPad &pad : pads_)
        if (pad.id == id) return &pad;
    return nullptr;
}

int HostSdl::WatchPads(void *self, SDL_Event *event) {
    static_cast<HostSdl *>(self)->LatchPadEvent(*event);
    return 1;
}

// Notes a change of an open pad, and the buttons and hat directions pressed, so that a press
// released before the next read is still read once.
void HostSdl::LatchPadEvent(const SDL_Event &event) {
    SDL_JoystickID which;
    switch (event.type) {
    case SDL_JOYAXISMOTION: which = event.jaxis.which; break;
    case SDL_JOYHATMOTION: which = event.jhat.which; break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: which = event.jbutton.which; break;
    case SDL_CONTROLLERBUTTONDOWN: which = event.cbutton.which; break;
    default: return;
    }
    std::lock_guard<std::mutex> lock(padLatchLock_);
    OpenSdlPad *pad = FindPad(which);
    if (!pad) return;
    pad->changed = true;
    if (pad->controller) {
        // The controller's own events carry the database's button numbers.
        if (event.type == SDL_CONTROLLERBUTTONDOWN && event.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) {
            pad->pressedButtons |= 1u << event.cbutton.button;
            pad->pressedHat |= HatBitOfButton(event.cbutton.button);
        }
    } else if (event.type == SDL_JOYBUTTONDOWN && event.jbutton.button < kPadButtonLimit) {
        pad->pressedButtons |= 1u << event.jbutton.button;
    } else if (event.type == SDL_JOYHATMOTION && event.jhat.hat == 0) {
        pad->pressedHat |= HatBits(event.jhat.value);
    }
}

}  // namespace zq
