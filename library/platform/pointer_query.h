// A fresh question to the window system: where the pointer is relative to a window, and which
// buttons are held. SDL's own global query answers from a cache that only raw input events
// refresh, which synthetic pointer motion (XTEST, VNC, remote desktops) never produces.
#pragma once

struct SDL_Window;

namespace zq {

// The pointer relative to the window's client area (may be negative or beyond it) and its
// MOUSE_* bits; false when the window system cannot be asked directly (not X11).
bool QueryPointer(SDL_Window *window, int *x, int *y, int *buttons);

}  // namespace zq
