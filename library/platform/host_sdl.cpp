// The SDL host: window, events (joypad hot-plugs among them), keyboard and mouse through SDL2;
// clocks from CLOCK_MONOTONIC; the single-instance lock as an exclusive flock on a file in the
// runtime (else temp) directory. The joypads themselves are in host_sdl_pads.cpp.
//
// SDL's video subsystem is started on first need (ReadDesktop, OpenWindow) and stopped by
// CloseWindow, so a later OpenWindow starts afresh and nothing waits when there is no display.
// SDL's environment variables are honoured (SDL_VIDEODRIVER=offscreen runs headless). A picture is
// presented by one SDL blit from its own memory into the window's pixel buffer.
#include "platform/host_sdl.h"

#include "zqlib.h"
#include "platform/gl_device_sdl.h"
#include "platform/keymap_sdl.h"
#include "platform/pointer_query.h"
#include "platform/present_expand.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq {

namespace {

// Events handled per PollEvent call before it gives up, so a flood of motion or key events cannot
// stall a frame; the rest wait for the next call.
constexpr int kMaxEventsPerPoll = 64;
// Longest instance name kept in a lock file name (file names hold at most 255 bytes).
constexpr size_t kMaxLockNameBytes = 200;

// Base name of the running executable, or empty when it cannot be read.
std::string ExecutableBaseName() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return program_invocation_short_name ? program_invocation_short_name : "";
    path[length] = '\0';
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Hints set once, before the first video start.
void SetVideoHints() {
    // X11 window managers match windows by WM_CLASS; name it after the program, as SDL does by
    // default, but explicitly, so that a different SDL default cannot change it.
    if (!std::getenv("SDL_VIDEO_X11_WMCLASS")) {
        std::string name = ExecutableBaseName();
        if (!name.empty()) setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 0);
    }
    // A window on the desktop must not switch the compositor off, and the screen saver is the
    // library's to switch (SetScreenSaver), not SDL's at start-up.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The picture is drawn in software: the window's own pixel buffer (shared memory under X11)
    // takes it directly. Left to itself SDL would back that buffer with a 3D renderer, loading a
    // software 3D driver with its threads (tens of megabytes) only to copy one picture per frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM belong to the library (they close the window as the user would); SDL's
    // own handlers would come and go with its subsystems.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// SDL's video drivers that show nothing.
bool IsHeadlessDriver(const char *driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// True when SDL_VIDEODRIVER (environment or hint) names this driver.
bool RequestedDriver(const char *driver) {
    const char *requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested && std::strstr(requested, driver) != nullptr;
}

void CopyText(char *out, size_t size, const char *text) {
    size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

int DesktopBitsPerPixel(int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2: return 16;
    case 3: return 24;
    case 4: return 32;
    default: return bytesPerPixel * 8;
    }
}

int MouseBitForSdlButton(int sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return MOUSE_LEFT;
    case SDL_BUTTON_RIGHT: return MOUSE_RIGHT;
    case SDL_BUTTON_MIDDLE: return MOUSE_MIDDLE;
    case SDL_BUTTON_X1: return 8;
    case SDL_BUTTON_X2: return 16;
    default: return 0;
    }
}

int MouseBitsForSdlMask(uint32_t mask) {
    int bits = 0;
    for (int button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button)
        if (mask & SDL_BUTTON(button)) bits |= MouseBitForSdlButton(button);
    return bits;
}

std::string InstanceLockPath(const char *name, unsigned uid, const char *runtimeDir, const char *tempDir) {
    std::string dir = runtimeDir && *runtimeDir ? runtimeDir : tempDir && *tempDir ? tempDir : "/tmp";
    std::string key = name ? name : "";
    if (key.size() > kMaxLockNameBytes) {
        size_t cut = kMaxLockNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
        key.resize(cut);
    }
    std::replace(key.begin(), key.end(), '/', '_');
    if (dir.back() != '/') dir += '/';
    return dir + "zqlib-" + std::to_string(uid) + "-" + key + ".lock";
}

HostSdl::HostSdl() = default;

HostSdl::~HostSdl() {
    StopPads();
    CloseAudioDevice();
    CloseWindow();
    StopVideo();
    ReleaseInstanceLock();
}

const char *HostSdl::LastError() { return lastError_.c_str(); }

uint32_t HostSdl::Milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

int64_t HostSdl::Nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void HostSdl::Sleep(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    else std::this_thread::yield();
}

bool HostSdl::ReadDesktop(DesktopInfo *out) {
    if (!StartVideo()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        Fail("cannot read the desktop display mode", true);
        return false;
    }
    out->width = mode.w;
    out->height = mode.h;
    out->bitsPerPixel = DesktopBitsPerPixel(SDL_BYTESPERPIXEL(mode.format));
    out->refreshRate = mode.refresh_rate;
    SDL_Rect usable;
    const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    out->usableWidth = known ? usable.w : 0;
    out->usableHeight = known ? usable.h : 0;
    return true;
}

InstanceLock HostSdl::AcquireInstanceLock(const char *name) {
    ReleaseInstanceLock();
    // An unusable runtime directory falls back to the temp directory rather than refusing to start.
    const unsigned uid = geteuid();
    const char *runtimeDirs[] = {std::getenv("XDG_RUNTIME_DIR"), nullptr};
    for (const char *runtimeDir : runtimeDirs) {
        std::string path = InstanceLockPath(name, uid, runtimeDir, std::getenv("TMPDIR"));
        // Never follow a link, and use only a file of this user's: in a shared temp directory
        // another user could have put either there.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            lastError_ = "cannot open the lock file " + path + ": " + std::strerror(errno);
            continue;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || info.st_uid != uid || !S_ISREG(info.st_mode)) {
            close(fd);
            lastError_ = "the lock file " + path + " is not a file of this user's";
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) {
                lastError_ = "another copy of the program holds " + path;
                return InstanceLock::HeldElsewhere;
            }
            lastError_ = "cannot lock " + path + ": " + std::strerror(error);
            continue;
        }
        lockFd_ = fd;
        return InstanceLock::Acquired;
    }
    return InstanceLock::Failed;
}

void HostSdl::ReleaseInstanceLock() {
    // The file stays: removing it would let a third process lock a new file while a second one
    // still waits on the old one.
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
}

bool HostSdl::OpenWindow(const WindowRequest &request) {
    bool startedHere = !videoStarted_;
    if (!StartVideo()) return false;
    if (window_) {
        CloseGlDevice();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    Uint32 flags = SDL_WINDOW_SHOWN | (request.fullScreen ? SDL_WINDOW_FULLSCREEN : 0);
    if (request.openGl) {
        SetGlContextAttributes(false);
        flags |= SDL_WINDOW_OPENGL;
    }
    window_ = SDL_CreateWindow(request.caption ? request.caption : "", SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, request.clientWidth, request.clientHeight, flags);
    if (!window_) {
        Fail("cannot create the window", true);
        if (startedHere) StopVideo();
        return false;
    }
    DetectLayout();
    SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    verticalBlank_.SetRefreshRate(SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 ? mode.refresh_rate : 0);
    return true;
}

void HostSdl::CloseWindow() {
    CloseGlDevice();
    ReleasePresentation();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    StopVideo();
}

void HostSdl::SetCaption(const char *caption) {
    if (window_) SDL_SetWindowTitle(window_, caption ? caption : "");
}

void HostSdl::SetIcon(const uint32_t *argb, int width, int height) {
    if (window_ == nullptr || argb == nullptr || width <= 0 || height <= 0) return;
    // SDL copies the pixels; the surface only lends them for the call.
    SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t *>(argb), width, height, 32, width * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void HostSdl::SetClientSize(int width, int height) {
    if (window_) SDL_SetWindowSize(window_, width, height);
}

void HostSdl::SetFullScreen(bool fullScreen) {
    if (window_) SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN : 0);
}

void HostSdl::SetDesktopFullScreen(bool fullScreen) {
    if (window_) SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void HostSdl::RaiseWindow() {
    if (window_) SDL_RaiseWindow(window_);
}

void HostSdl::ClientOrigin(int *x, int *y) {
    int left = 0, top = 0;
    if (window_) SDL_GetWindowPosition(window_, &left, &top);
    if (x) *x = left;
    if (y) *y = top;
}

bool HostSdl::PollEvent(HostEvent *out) {
    if (!videoStarted_) return false;
    SDL_Event event;
    for (int i = 0; i < kMaxEventsPerPoll; ++i) {
        if (!SDL_PollEvent(&event)) return false;
        if (TranslateEvent(event, out)) return true;
    }
    return false;
}

void HostSdl::ReadKeyboard(uint8_t state[kKeyCodeCount]) {
    std::memset(state, 0, kKeyCodeCount);
    if (!window_) {
        std::memset(pressedSinceRead_, 0, sizeof pressedSinceRead_);
        return;
    }
    SDL_PumpEvents();
    int count = 0;
    const Uint8 *held = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode) {
        if (!held[scancode]) continue;
        uint8_t code = KeyCodeForScancode(scancode, japaneseLayout_);
        if (code) state[code] = 0x80;
    }
    for (int code = 0; code < kKeyCodeCount; ++code) state[code] |= pressedSinceRead_[code];
    std::memset(pressedSinceRead_, 0, sizeof pressedSinceRead_);
}

int HostSdl::MouseButtons() {
    if (!videoStarted_) return 0;
    int x, y, held;
    PointerInClient(&x, &y, &held);
    const int buttons = held | buttonsPressedSinceRead_;
    buttonsPressedSinceRead_ = 0;
    return buttons;
}

void HostSdl::GlobalMousePosition(int *x, int *y) {
    int px = 0, py = 0, buttons;
    if (videoStarted_ && PointerInClient(&px, &py, &buttons)) {
        int left, top;
        ClientOrigin(&left, &top);
        px += left;
        py += top;
    } else if (videoStarted_) {
        SDL_GetGlobalMouseState(&px, &py);
    }
    if (x) *x = px;
    if (y) *y = py;
}

void HostSdl::ShowCursor(bool visible) {
    cursorVisible_ = visible;
    if (videoStarted_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void HostSdl::SetScreenSaver(bool enabled) {
    screenSaverEnabled_ = enabled;
    if (!videoStarted_) return;
    if (enabled) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
}

bool HostSdl::Present(const PresentRequest &request) {
    if (!window_) {
        lastError_ = "no window to present in";
        return false;
    }
    // SDL makes the window's buffer on first use and anew after a size change.
    SDL_Surface *target = SDL_GetWindowSurface(window_);
    SDL_Surface *picture = target ? WrapPicture(request) : nullptr;
    if (!picture) {
        Fail("cannot present the picture", true);
        return false;
    }
    const SDL_Rect from = {request.srcX, request.srcY, request.srcWidth, request.srcHeight};
    SDL_Rect to = {0, 0, target->w, target->h};
    if (request.dstWidth > 0) to = {request.dstX, request.dstY, request.dstWidth, request.dstHeight};
    int result = request.dstWidth > 0 ? FillAround(target, to) : 0;
    if (result != 0 || ExpandIntoWindow(picture, from, target, to)) {
        // Failed, or done by the library's own pass.
    } else if (from.w == to.w && from.h == to.h) {
        // A plain copy, or SDL's conversion when the window's layout differs from the picture's.
        result = SDL_BlitSurface(picture, &from, target, &to);
    } else if (picture->format->format == target->format->format) {
        result = SDL_BlitScaled(picture, &from, target, &to);
    } else {
        SDL_Surface *source = StretchSource(picture, from, target);
        result = source ? SDL_BlitScaled(source, nullptr, target, &to) : -1;
    }
    if (result != 0 || SDL_UpdateWindowSurface(window_) != 0) {
        Fail("cannot present the picture", true);
        return false;
    }
    return true;
}

bool HostSdl::DisplayModeAt(int index, DisplayModeInfo *out) {
    if (!StartVideo()) return false;
    SDL_DisplayMode mode;
    if (index < 0 || SDL_GetDisplayMode(0, index, &mode) != 0) return false;
    *out = {mode.w, mode.h, DesktopBitsPerPixel(SDL_BYTESPERPIXEL(mode.format)), mode.refresh_rate};
    return true;
}

bool HostSdl::InVerticalBlank() { return verticalBlank_.InBlank(Nanoseconds()); }

void HostSdl::WaitVerticalBlank() {
    // Sleep most of the way, then yield until the period begins, so the wait is exact without
    // holding a core for a whole period.
    const int64_t deadline = Nanoseconds() + verticalBlank_.UntilNextBlank(Nanoseconds());
    const int64_t sleepNs = deadline - Nanoseconds() - 1500000;
    if (sleepNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(sleepNs));
    while (Nanoseconds() < deadline) std::this_thread::yield();
}

// The picture into a 32-bit window by the library's own pass, at 1:1 or enlarged by an integer
// scale: a 16-bit picture widened as SDL's blitter does, several times faster, or a 32-bit one
// enlarged (a 32-bit picture at 1:1 is left to SDL's plain copy). False (nothing done) for any other
// pair of layouts, a scale that is not a whole number, or a rectangle that leaves the picture or the
// window.
bool HostSdl::ExpandIntoWindow(SDL_Surface *picture, const SDL_Rect &from, SDL_Surface *target, const SDL_Rect &to) {
    const Uint32 layout = target->format->format;
    const Uint32 pictureLayout = picture->format->format;
    if (layout != SDL_PIXELFORMAT_RGB888 && layout != SDL_PIXELFORMAT_ARGB8888) return false;
    if (from.w <= 0 || from.h <= 0 || to.w % from.w != 0 || to.h * from.w != to.w * from.h) return false;
    const int scale = to.w / from.w;
    const bool wide = pictureLayout == SDL_PIXELFORMAT_RGB888;
    if (pictureLayout != SDL_PIXELFORMAT_RGB565 && !(wide && scale > 1)) return false;
    if (from.x < 0 || from.y < 0 || from.x + from.w > picture->w || from.y + from.h > picture->h || to.x < 0 ||
        to.y < 0 || to.x + to.w > target->w || to.y + to.h > target->h) {
        return false;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    const int bytes = wide ? 4 : 2;
    const auto *source = static_cast<const uint8_t *>(picture->pixels) + from.y * picture->pitch + from.x * bytes;
    uint8_t *destination = static_cast<uint8_t *>(target->pixels) + to.y * target->pitch + to.x * 4;
    if (wide) EnlargeXrgb8888(source, picture->pitch, destination, target->pitch, from.w, from.h, scale);
    else ExpandRgb565ToXrgb8888Scaled(source, picture->pitch, destination, target->pitch, from.w, from.h, scale);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    return true;
}

// Black over the window outside the picture's rectangle.
int HostSdl::FillAround(SDL_Surface *target, const SDL_Rect &picture) {
    const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
    const SDL_Rect bands[4] = {
        {0, 0, target->w, picture.y},
        {0, picture.y + picture.h, target->w, target->h - picture.y - picture.h},
        {0, picture.y, picture.x, picture.h},
        {picture.x + picture.w, picture.y, target->w - picture.x - picture.w, picture.h},
    };
    for (const SDL_Rect &band : bands) {
        if (band.w > 0 && band.h > 0 && SDL_FillRect(target, &band, black) != 0) return -1;
    }
    return 0;
}

// The caller's pixels as a surface of their own layout, made again only when the block moves or
// its layout changes.
SDL_Surface *HostSdl::WrapPicture(const PresentRequest &request) {
    const Uint32 format = request.bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    if (picture_ && picture_->pixels == request.pixels && picture_->w == request.width &&
        picture_->h == request.height && picture_->pitch == request.pitch && picture_->format->format == format) {
        return picture_;
    }
    if (picture_) SDL_FreeSurface(picture_);
    picture_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void *>(request.pixels), request.width, request.height,
                                                  request.bitsPerPixel, request.pitch, format);
    return picture_;
}

// The source rectangle converted to the window's layout, ready for a stretch within one layout.
SDL_Surface *HostSdl::StretchSource(SDL_Surface *picture, const SDL_Rect &from, const SDL_Surface *target) {
    if (!stretchSource_ || stretchSource_->w != from.w || stretchSource_->h != from.h ||
        stretchSource_->format->format != target->format->format) {
        if (stretchSource_) SDL_FreeSurface(stretchSource_);
        stretchSource_ = SDL_CreateRGBSurfaceWithFormat(0, from.w, from.h, target->format->BitsPerPixel,
                                                        target->format->format);
        if (!stretchSource_) return nullptr;
    }
    return SDL_BlitSurface(picture, &from, stretchSource_, nullptr) == 0 ? stretchSource_ : nullptr;
}

void HostSdl::ReleasePresentation() {
    if (picture_) SDL_FreeSurface(picture_);
    if (stretchSource_) SDL_FreeSurface(stretchSource_);
    picture_ = nullptr;
    stretchSource_ = nullptr;
}

std::string HostSdl::WindowCaption() const { return window_ ? SDL_GetWindowTitle(window_) : ""; }

bool HostSdl::WindowClientSize(int *width, int *height) const {
    if (!window_) return false;
    SDL_GetWindowSize(window_, width, height);
    return true;
}

int64_t HostSdl::WindowPixel(int x, int y) const {
    SDL_Surface *surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return -1;
    const int bytes = surface->format->BytesPerPixel;
    const uint8_t *p = static_cast<const uint8_t *>(surface->pixels) + y * surface->pitch + x * bytes;
    Uint32 value = 0;
    std::memcpy(&value, p, static_cast<size_t>(std::min(bytes, 4)));
    Uint8 red, green, blue;
    SDL_GetRGB(value, surface->format, &red, &green, &blue);
    return red << 16 | green << 8 | blue;
}

// Starts SDL's video (and with it the event) subsystem once; false with the reason when there is
// no display to use.
bool HostSdl::StartVideo() {
    if (videoStarted_) return true;
    SetVideoHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Fail("cannot start the display", true);
        return false;
    }
    // SDL falls back to its window-less drivers when no display answers; they are for headless
    // runs that ask for them by name, never a silent substitute for a missing display.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && IsHeadlessDriver(driver) && !RequestedDriver(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        const char *display = std::getenv("DISPLAY");
        lastError_ = std::string("no display to open a window on (DISPLAY=") + (display ? display : "") + ")";
        return false;
    }
    videoStarted_ = true;
    videoThread_ = std::this_thread::get_id();
    std::memset(pressedSinceRead_, 0, sizeof pressedSinceRead_);
    buttonsPressedSinceRead_ = 0;
    SDL_AddEventWatch(&HostSdl::WatchInput, this);
    // Motion events are not queued: SDL still keeps the pointer's position from them, and a moving
    // mouse would otherwise fill the queue ahead of the events the library handles.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    if (!screenSaverEnabled_) SDL_DisableScreenSaver();
    return true;
}

void HostSdl::StopVideo() {
    if (!videoStarted_) return;
    SDL_DelEventWatch(&HostSdl::WatchInput, this);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

// Records a one-line reason, followed by SDL's own when asked.
void HostSdl::Fail(const char *what, bool withSdlError) {
    lastError_ = what;
    if (withSdlError) {
        std::string reason = SDL_GetError();
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        if (!reason.empty()) lastError_ += ": " + reason;
    }
}

// The four keys whose Japanese legend has its own key code read that code when the keyboard
// layout puts ':' where a US keyboard has the apostrophe.
void HostSdl::DetectLayout() {
    japaneseLayout_ = SDL_GetKeyFromScancode(SDL_SCANCODE_APOSTROPHE) == SDLK_COLON;
}

// Fills out for the events the library reacts to; false for events that stay inside the host.
bool HostSdl::TranslateEvent(const SDL_Event &event, HostEvent *out) {
    switch (event.type) {
    case SDL_QUIT:
        out->type = HostEventType::Quit;
        return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out->type = HostEventType::Close; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out->type = HostEventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out->type = HostEventType::FocusLost; return true;
        case SDL_WINDOWEVENT_EXPOSED: out->type = HostEventType::Exposed; return true;
        case SDL_WINDOWEVENT_MOVED:
            out->type = HostEventType::Moved;
            out->x = event.window.data1;
            out->y = event.window.data2;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->type = HostEventType::Resized;
            out->x = event.window.data1;
            out->y = event.window.data2;
            return true;
        default: return false;
        }
    case SDL_MOUSEBUTTONDOWN: {
        int bit = MouseBitForSdlButton(event.button.button);
        if (bit != MOUSE_LEFT && bit != MOUSE_RIGHT && bit != MOUSE_MIDDLE) return false;
        out->type = HostEventType::ButtonDown;
        out->button = bit;
        out->x = event.button.x;
        out->y = event.button.y;
        return true;
    }
    case SDL_MOUSEWHEEL: {
        int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches == 0) return false;
        out->type = HostEventType::Wheel;
        out->wheel = notches > 0 ? 1 : -1;
        return true;
    }
    case SDL_DROPFILE: {
        bool named = event.drop.file != nullptr;
        if (named) {
            out->type = HostEventType::DropFile;
            CopyText(out->path, sizeof out->path, event.drop.file);
        }
        SDL_free(event.drop.file);
        return named;
    }
    case SDL_DROPTEXT:
        SDL_free(event.drop.file);
        return false;
    case SDL_JOYDEVICEADDED: {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(event.jdevice.which);
        if (id < 0) return false;
        out->type = HostEventType::PadAdded;
        out->x = id;
        return true;
    }
    case SDL_JOYDEVICEREMOVED:
        out->type = HostEventType::PadRemoved;
        out->x = event.jdevice.which;
        return true;
    case SDL_KEYDOWN:
        // Alt+Enter alone, not a key held down repeating.
        if (event.key.repeat || (event.key.keysym.sym != SDLK_RETURN && event.key.keysym.sym != SDLK_KP_ENTER) ||
            !(event.key.keysym.mod & KMOD_ALT) || (event.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI))) {
            return false;
        }
        out->type = HostEventType::FullScreenKey;
        return true;
    case SDL_KEYMAPCHANGED:
        DetectLayout();
        return false;
    default:
        return false;
    }
}

// Where the pointer is relative to the client area and which buttons are held. While the pointer
// is inside the client area, SDL's window state, kept from the events the window receives, says
// both. SDL clamps that state to the window's edges, so on an edge or outside the window the
// window system is asked afresh. False when the pointer is not over the window and no fresh
// answer can be had.
bool HostSdl::PointerInClient(int *x, int *y, int *buttons) {
    *x = *y = *buttons = 0;
    if (!window_) return false;
    // Only the thread that runs the window may pump its events or talk to the window system;
    // another thread reads what SDL knows already.
    const bool windowThread = std::this_thread::get_id() == videoThread_;
    if (windowThread) SDL_PumpEvents();
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (SDL_GetMouseFocus() == window_) {
        const Uint32 mask = SDL_GetMouseState(x, y);
        if (*x > 0 && *y > 0 && *x < width - 1 && *y < height - 1) {
            *buttons = MouseBitsForSdlMask(mask);
            return true;
        }
    }
    if (windowThread && QueryPointer(window_, x, y, buttons)) return true;
    *buttons = MouseBitsForSdlMask(SDL_GetGlobalMouseState(nullptr, nullptr));
    return false;
}

// Latches key and button presses as SDL queues them, so a press released between two reads is seen.
int HostSdl::WatchInput(void *self, SDL_Event *event) {
    auto *host = static_cast<HostSdl *>(self);
    if (event->type == SDL_KEYDOWN) {
        uint8_t code = KeyCodeForScancode(event->key.keysym.scancode, host->japaneseLayout_);
        if (code) host->pressedSinceRead_[code] = 0x80;
    } else if (event->type == SDL_MOUSEBUTTONDOWN) {
        host->buttonsPressedSinceRead_ |= MouseBitForSdlButton(event->button.button);
    }
    return 1;
}

}  // namespace zq
