// The pointer query on X11 through XQueryPointer on the window SDL made. Kept apart from the SDL
// host because the X11 headers define names (None, Bool, Status) that clash with other code.
#include "platform/pointer_query.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "zqlib.h"

namespace zq {

bool QueryPointer(SDL_Window *window, int *x, int *y, int *buttons) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root, child;
    int rootX, rootY, windowX, windowY;
    unsigned int mask;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &windowX,
                       &windowY, &mask)) {
        return false;  // the pointer is on another screen
    }
    *x = windowX;
    *y = windowY;
    *buttons = ((mask & Button1Mask) ? MOUSE_LEFT : 0) | ((mask & Button3Mask) ? MOUSE_RIGHT : 0) |
               ((mask & Button2Mask) ? MOUSE_MIDDLE : 0);
    return true;
#else
    (void)window, (void)x, (void)y, (void)buttons;
    return false;
#endif
}

}  // namespace zq
