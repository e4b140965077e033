// OpenGL on the SDL host: the driver probe on a hidden window of its own, and the device on the
// main window, which is made again with OpenGL when it was made without.
#include <SDL.h>
#include <dlfcn.h>
#include <glob.h>
#include <link.h>

#include <cstring>

#include "platform/gl_device_sdl.h"
#include "platform/host_sdl.h"

namespace zq {
namespace {

// Keeps the GL driver modules (Mesa's *_dri.so) loaded for the rest of the process once a context
// has loaded them. Otherwise closing the display unloads them, and the next graphics start loads
// them again; their process-lifetime allocations would also lose the module names that a leak
// checker's suppressions go by.
void PinLoadedGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Whether the machine has a graphics processor a GL driver could draw with: a DRM device node, or
// the proprietary driver's. Without one every context would be a software rasteriser, and making
// one to find that out loads a compiler-backed driver of tens of megabytes for nothing.
bool HasGraphicsProcessorDevice() {
    for (const char *pattern : {"/dev/dri/renderD*", "/dev/dri/card*", "/dev/nvidia[0-9]*"}) {
        glob_t found = {};
        const bool any = glob(pattern, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
        globfree(&found);
        if (any) return true;
    }
    return false;
}

}  // namespace

bool HostSdl::ProbeGlDriver(GlDriverInfo *out) {
    // The driver does not change while the program runs: one probe serves every graphics start.
    static bool probed = false, available = false;
    static GlDriverInfo known = {};
    static std::string reason;
    if (!probed && !HasGraphicsProcessorDevice()) {
        probed = true;
        reason = "no graphics processor device (/dev/dri, /dev/nvidia*): a context would be drawn in software";
    }
    if (!probed) {
        if (!StartVideo()) return false;
        probed = true;
        // The GL library stays loaded for the rest of the process: loading and unloading the
        // driver at every window would cost each start-up again.
        SDL_GL_LoadLibrary(nullptr);
        for (bool embedded : {false, true}) {
            SetGlContextAttributes(embedded);
            SDL_Window *window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
            if (context) {
                PinLoadedGlDrivers();
                ReadGlDriverInfo(embedded, &known);
                available = true;
                SDL_GL_DeleteContext(context);
            } else {
                reason = std::string("cannot make an OpenGL context: ") + SDL_GetError();
            }
            if (window) SDL_DestroyWindow(window);
            if (available) break;
        }
    }
    if (!available) {
        lastError_ = reason;
        return false;
    }
    *out = known;
    return true;
}

GlDevice *HostSdl::OpenGlDevice() {
    if (glDevice_) return glDevice_;
    if (!window_) {
        lastError_ = "no window to draw in";
        return nullptr;
    }
    if (!MakeWindowOpenGl()) return nullptr;
    glDevice_ = CreateSdlGlDevice(window_, &lastError_);
    // Also after a failure past the context (a shader that did not build): the driver was loaded.
    PinLoadedGlDrivers();
    return glDevice_;
}

void HostSdl::CloseGlDevice() {
    delete glDevice_;
    glDevice_ = nullptr;
}

// A context needs a window made for OpenGL (its visual is chosen when it is made): a window made
// without is replaced by one of the same caption, place, size and state.
bool HostSdl::MakeWindowOpenGl() {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    if (flags & SDL_WINDOW_OPENGL) return true;
    std::string caption = SDL_GetWindowTitle(window_);
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    const Uint32 keep = flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN | SDL_WINDOW_SHOWN);
    ReleasePresentation();
    SetGlContextAttributes(false);
    SDL_Window *replacement = SDL_CreateWindow(caption.c_str(), x, y, width, height, keep | SDL_WINDOW_OPENGL);
    if (!replacement) {
        Fail("cannot make the window again for OpenGL", true);
        return false;
    }
    SDL_DestroyWindow(window_);
    window_ = replacement;
    return true;
}

}  // namespace zq
