// The main window: creation with the double-start refusal, the handling of each host event (the
// window's messages), ProcessMessages with its five-message limit and its loop while the window is
// inactive, the wait while inactive, and closing at shutdown. Everything runs on the thread that
// created the window; message processing from another thread makes one pass and does not read the
// window's events, which belong to the main thread.
#include "core/window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/api_lock.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/system_info.h"
#include "core/timing.h"
#include "graphics/hw_renderer.h"
#include "graphics/screen.h"
#include "input/keyboard_mouse.h"
#include "input/pads.h"
#include "platform/host.h"
#include "platform/sjis.h"
#include "platform/termination_signals.h"
#include "sound/sound.h"
#include "zqlib.h"

namespace zq {
namespace {

constexpr const char *kDefaultClassName = "D123987X";
constexpr const char *kDefaultTitle = "ZqLib";
constexpr int kMessagesPerCall = 5;
// After creation, messages are processed until the window has settled on the desktop (mapped,
// exposed, focused): at most this long, and no longer than it takes the messages to stop coming.
constexpr int kSettleMilliseconds = 200;
constexpr int kSettleQuietMilliseconds = 20;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Size changes undone in a row before the library accepts the size a window manager insists on
// (a tiling one, say); the picture is then stretched over it and mouse positions follow.
constexpr int kRefitAttempts = 3;
// Share of the desktop's usable area that a window scale of 0 fills at most, in percent.
constexpr int kFittingPercent = 85;

// The window settings, kept across the window's making and closing.
struct WindowSettings {
    int scale = 1;          // 1, 2, 3 ..., or 0 for the largest that fits the desktop
    int fullScreenKey = 0;  // Alt+Enter switches between the window and full screen
};

WindowSettings &Settings() {
    static WindowSettings settings;
    return settings;
}

struct WindowState {
    bool hasWindow = false;
    std::thread::id mainThread;
    int active = 0;
    int quit = 0;
    int destroyed = 0;
    int closeRequested = 0;
    int closePosted = 0;  // the library's own close message waits to be handled
    int creating = 0;
    int inPaint = 0;
    double windowScale = 1.0;
    int clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
    ClickRecord clickLog[kClickLogSize] = {};
    int clickCount = 0;
    int wheelCount = 0;
    char *droppedFiles[kDroppedFileLimit] = {};
    int droppedCount = 0;
    int charSet = 1;
    int inactiveSince = 0;
    int reentry = 0;
    int instanceLocked = 0;
    int terminationHandled = 0;  // a termination signal has been turned into a close
    int refitsInARow = 0;
    int desktopFullScreen = 0;  // full screen at the desktop's resolution, switched to by Alt+Enter
    unsigned messagesHandled = 0;  // counts every message dispatched, to see when they stop
};

WindowState &State() {
    static WindowState state;
    return state;
}

// The thread that made the window, while there is one; other threads read it, so it is atomic.
std::atomic<std::thread::id> windowThread{std::thread::id()};


void ScreenModeSize(int *width, int *height) {
    const ScreenModeSetting mode = RequestedScreenMode();
    *width = mode.width > 0 ? mode.width : kDefaultWidth;
    *height = mode.height > 0 ? mode.height : kDefaultHeight;
}

void WantedClientSize(int *width, int *height) {
    const double scale = State().windowScale;
    ScreenModeSize(width, height);
    *width = static_cast<int>(*width * scale);
    *height = static_cast<int>(*height * scale);
}

// The window scale for the desktop in use; full screen keeps 1.
void ChooseScaleForDesktop(const DesktopInfo &desktop) {
    WindowState &w = State();
    int width, height;
    ScreenModeSize(&width, &height);
    w.windowScale = WindowModeSetting() == 0 ? 1.0 : ChooseWindowScale(Settings().scale, desktop, width, height);
}

void UpdateClientOrigin() {
    WindowState &w = State();
    ActiveHost().ClientOrigin(&w.clientX, &w.clientY);
}

// Keeps the client area at the screen size times the scale; the user cannot resize the window.
// Full screen at the desktop's resolution keeps the desktop's size.
void FitWindow() {
    WindowState &w = State();
    if (w.desktopFullScreen) {
        UpdateClientOrigin();
        return;
    }
    WantedClientSize(&w.clientWidth, &w.clientHeight);
    ActiveHost().SetClientSize(w.clientWidth, w.clientHeight);
    UpdateClientOrigin();
}

// A size the program did not ask for (a window manager, a resize by the user) is undone.
void HandleResize(const HostEvent &event) {
    WindowState &w = State();
    int width, height;
    WantedClientSize(&width, &height);
    w.clientWidth = event.x;
    w.clientHeight = event.y;
    UpdateClientOrigin();
    if (w.desktopFullScreen || (event.x == width && event.y == height)) {
        w.refitsInARow = 0;
        return;
    }
    if (w.creating || w.refitsInARow >= kRefitAttempts) return;
    ++w.refitsInARow;
    FitWindow();
}

void ReleaseInstanceLock() {
    WindowState &w = State();
    if (w.instanceLocked) ActiveHost().ReleaseInstanceLock();
    w.instanceLocked = 0;
}

// The window is destroyed: the program is to end.
void HandleDestroy() {
    WindowState &w = State();
    LogText("ウインドウが破棄されようとしています\n");
    // The OpenGL device lives on the window: it goes first, keeping the picture drawn with it.
    ReleaseRenderDevice();
    ActiveHost().CloseWindow();
    ReleaseInstanceLock();
    w.destroyed = 1;
    w.quit = 1;
    LogText("ソフトを終了する準備が整いました\n");
}

void HandleClose() {
    LogText("ウインドウを閉じようとしています\n");
    HandleDestroy();
    if (CloseState() == 0) SetCloseState(4);
}

void HandleActivation(bool active) {
    WindowState &w = State();
    w.active = active ? 1 : 0;
    if (w.creating) return;
    if (active) {
        if (PresentOnActivation() != 0) RestoreGraphicsDevice();
        ReacquireInputDevices();
    }
    StepPadEffects();
}

// Alt+Enter: between the window and full screen at the desktop's resolution, when the program
// turned the key on and runs in a window. Nothing is made again: the picture is placed anew in
// the bigger or smaller client area at the next presentation.
void HandleFullScreenKey() {
    WindowState &w = State();
    if (!Settings().fullScreenKey || WindowModeSetting() == 0 || w.creating) return;
    w.desktopFullScreen = !w.desktopFullScreen;
    w.refitsInARow = 0;
    ActiveHost().SetDesktopFullScreen(w.desktopFullScreen != 0);
    if (!w.desktopFullScreen) FitWindow();
    UpdateClientOrigin();
}

void HandlePaint() {
    WindowState &w = State();
    if (WindowModeSetting() != 0) w.inPaint = 1;
    PaintWindow();
    w.inPaint = 0;
}

void HandleButtonDown(const HostEvent &event) {
    WindowState &w = State();
    if (w.clickCount < kClickLogSize) w.clickLog[w.clickCount++] = {event.button, event.x, event.y};
}

void HandleDropFile(const HostEvent &event) {
    WindowState &w = State();
    if (w.droppedCount >= kDroppedFileLimit) return;
    // Dropped names arrive in UTF-8; the program reads Shift-JIS.
    char sjis[kHostPathSize];
    Utf8ToSjis(event.path, sjis, sizeof sjis);
    const int size = static_cast<int>(std::strlen(sjis)) + 1;
    char *copy = static_cast<char *>(TrackedAlloc(size, "", 0));
    if (copy == nullptr) return;
    std::memcpy(copy, sjis, static_cast<size_t>(size));
    w.droppedFiles[w.droppedCount++] = copy;
}

void ReleaseDroppedFiles() {
    WindowState &w = State();
    for (int i = 0; i < w.droppedCount; ++i) TrackedFree(w.droppedFiles[i]);
    w.droppedCount = 0;
}

void Dispatch(const HostEvent &event) {
    WindowState &w = State();
    ++w.messagesHandled;
    switch (event.type) {
    case HostEventType::Close: HandleClose(); break;
    case HostEventType::Quit: w.quit = 1; break;
    case HostEventType::FocusGained: HandleActivation(true); break;
    case HostEventType::FocusLost: HandleActivation(false); break;
    case HostEventType::Exposed: HandlePaint(); break;
    case HostEventType::Moved: UpdateClientOrigin(); break;
    case HostEventType::Resized: HandleResize(event); break;
    case HostEventType::ButtonDown: HandleButtonDown(event); break;
    case HostEventType::Wheel: w.wheelCount += event.wheel > 0 ? 1 : -1; break;
    case HostEventType::DropFile: HandleDropFile(event); break;
    case HostEventType::FullScreenKey: HandleFullScreenKey(); break;
    case HostEventType::PadAdded: JoinAttachedPads(); break;
    case HostEventType::PadRemoved: RemovePad(event.x); break;
    }
}

// The next message: the library's own close request first, then a termination signal turned into
// a close (once the window has settled, so that start-up itself does not fail over it), then the
// host's events.
bool NextMessage(HostEvent *event) {
    WindowState &w = State();
    if (w.closePosted) {
        w.closePosted = 0;
        event->type = HostEventType::Close;
        return true;
    }
    if (!w.creating && !w.terminationHandled && TerminationRequested()) {
        w.terminationHandled = 1;
        event->type = HostEventType::Close;
        return true;
    }
    return ActiveHost().PollEvent(event);
}

// Processes messages while the new window appears. The host has shown the window before it
// returns from opening it; what follows (exposure, focus) arrives within milliseconds, so a pause
// with no message ends the wait well before its limit.
void SettleNewWindow() {
    WindowState &w = State();
    const int start = GetMillisecondCount();
    int lastMessage = start;
    unsigned seen = w.messagesHandled;
    for (;;) {
        if (ProcessMessagesBody() != 0) return;
        const int now = GetMillisecondCount();
        if (w.messagesHandled != seen) {
            seen = w.messagesHandled;
            lastMessage = now;
        }
        if (now - start >= kSettleMilliseconds || now - lastMessage >= kSettleQuietMilliseconds) return;
        ActiveHost().Sleep(1);
    }
}

void PostClose() {
    WindowState &w = State();
    if (w.closeRequested) return;
    w.closeRequested = 1;
    w.closePosted = 1;
}

}  // namespace

int CreateMainWindow() {
    Host &host = ActiveHost();
    WindowState &w = State();
    ReleaseDroppedFiles();
    w = WindowState{};

    if (ClassNameSetting()[0] == '\0') {
        SetClassNameSetting(TitleSetting()[0] != '\0' ? TitleSetting() : kDefaultClassName);
    }
    w.mainThread = std::this_thread::get_id();
    const MemoryStatus memory = ReadMemoryStatus();
    LogLine("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", memory.totalBytes / 1048576.0, memory.availableBytes / 1048576.0);

    DesktopInfo desktop;
    if (!host.ReadDesktop(&desktop)) {
        LogText("ウインドウの作成に失敗しました\n");
        SetStartupError("cannot open a window: %s", host.LastError());
        w.quit = 1;
        return -1;
    }

    SelectTimer();
    host.SetScreenSaver(false);

    LogText("ソフトの二重起動検査... ");
    char className[512];
    SjisToUtf8(ClassNameSetting(), className, sizeof className);
    const InstanceLock lock = host.AcquireInstanceLock(className);
    if (lock != InstanceLock::Acquired) {
        if (lock == InstanceLock::HeldElsewhere) {
            LogText("二重起動されています、ソフトを終了します\n");
            SetStartupError("another copy of this program is already running");
        } else {
            LogText("二重起動の検査ができませんでした\n");
            SetStartupError("cannot check for another running copy: %s", host.LastError());
        }
        host.SetScreenSaver(true);
        w.quit = 1;
        return -1;
    }
    w.instanceLocked = 1;
    LogText("二重起動はされていませんでした\n");

    w.creating = 1;
    if (TitleSetting()[0] == '\0') SetTitleSetting(kDefaultTitle);
    char caption[1024];
    SjisToUtf8(TitleSetting(), caption, sizeof caption);

    const bool fullScreen = WindowModeSetting() == 0;
    ChooseScaleForDesktop(desktop);
    WindowRequest request = {caption, 0, 0, fullScreen, MainWindowNeedsOpenGl()};
    WantedClientSize(&request.clientWidth, &request.clientHeight);
    LogText(fullScreen ? "フルスクリーンモード用のウインドウを作成します\n" : "ウインドウモード起動用のウインドウを作成します\n");
    if (!host.OpenWindow(request)) {
        LogText("ウインドウの作成に失敗しました\n");
        SetStartupError("cannot open a window: %s", host.LastError());
        ReleaseInstanceLock();
        host.SetScreenSaver(true);
        w.quit = 1;
        w.creating = 0;
        return -1;
    }
    LogText("ウインドウの作成に成功しました\n");
    w.hasWindow = true;
    windowThread.store(w.mainThread);
    w.closeRequested = 0;
    w.destroyed = 0;
    w.active = 1;

    if (fullScreen) LogText("カーソルを不可視にしました\n");
    UpdateClientOrigin();
    w.clientWidth = request.clientWidth;
    w.clientHeight = request.clientHeight;
    w.charSet = 1;
    ApplyCursorForNewWindow(fullScreen);

    ApplyWindowIcon();
    host.RaiseWindow();
    SettleNewWindow();
    FitWindow();
    w.creating = 0;
    return 0;
}

void RestyleMainWindow() {
    WindowState &w = State();
    if (!w.hasWindow) return;
    const bool fullScreen = WindowModeSetting() == 0;
    // The program's own full screen replaces the player's.
    if (fullScreen && w.desktopFullScreen) {
        w.desktopFullScreen = 0;
        ActiveHost().SetDesktopFullScreen(false);
    }
    DesktopInfo desktop = {};
    ActiveHost().ReadDesktop(&desktop);
    ChooseScaleForDesktop(desktop);
    ActiveHost().SetFullScreen(fullScreen);
    FitWindow();
}

int ChooseWindowScale(int requested, const DesktopInfo &desktop, int screenWidth, int screenHeight) {
    if (requested > 0) return requested;
    const int usableWidth = desktop.usableWidth > 0 ? desktop.usableWidth : desktop.width;
    const int usableHeight = desktop.usableHeight > 0 ? desktop.usableHeight : desktop.height;
    if (screenWidth <= 0 || screenHeight <= 0 || usableWidth <= 0 || usableHeight <= 0) return 1;
    const long across = static_cast<long>(usableWidth) * kFittingPercent / (100L * screenWidth);
    const long down = static_cast<long>(usableHeight) * kFittingPercent / (100L * screenHeight);
    return static_cast<int>(std::max(1L, std::min({across, down, static_cast<long>(kMaxWindowScale)})));
}

void CloseMainWindow() {
    WindowState &w = State();
    if (!w.hasWindow) return;
    Host &host = ActiveHost();
    host.SetScreenSaver(true);
    RestoreCursorForClosing();
    PostClose();
    // Only the main thread reads the window's messages; from another thread the window is
    // destroyed directly instead of waiting for a close that would never be handled.
    if (OnMainWindowThread()) {
        while (ProcessMessagesBody() == 0 && !w.destroyed) host.Sleep(1);
    }
    if (!w.destroyed) HandleDestroy();
    ReleaseDroppedFiles();
    w.hasWindow = false;
    windowThread.store(std::thread::id());
}

int ProcessMessagesBody() {
    WindowState &w = State();
    if (w.reentry) return 0;
    if (!w.hasWindow) return w.quit || TerminationRequested() ? -1 : 0;

    Host &host = ActiveHost();
    const bool mainThread = OnMainWindowThread();
    int handled = 0;
    bool emptyPass = false;
    bool inactiveRecorded = false;
    for (;;) {
        if ((w.closeRequested || w.active) && (emptyPass || w.quit)) break;
        if (!w.active) {
            if (!inactiveRecorded) w.inactiveSince = GetMillisecondCount();
            inactiveRecorded = true;
            host.Sleep(1);
        }
        emptyPass = true;
        if (mainThread) StepPresentationTimer();
        HostEvent event;
        bool leave = false;
        while (mainThread && NextMessage(&event)) {
            if (w.quit) {
                leave = true;
                break;
            }
            Dispatch(event);
            emptyPass = false;
            if (++handled == kMessagesPerCall) {
                handled = 0;
                emptyPass = true;
                break;
            }
        }
        if (leave) break;
        if (!w.active) {
            StepSoundStreams();
            host.Sleep(1);
        }
        // An inactive window keeps the main thread here; a shutdown asked for by another thread
        // must reach it all the same.
        if (w.quit || !mainThread || ShutdownRequestPending()) break;
    }

    StepSoundStreams();
    StepPadEffects();
    return w.quit ? -1 : 0;
}

bool WaitWhileInactive() {
    WindowState &w = State();
    if (w.inPaint || w.active || !w.hasWindow) return false;
    w.inactiveSince = GetMillisecondCount();
    // A pending shutdown ends the wait: the operation finishes and the program's next
    // ProcessMessages runs the shutdown.
    while (!ShutdownRequestPending() && ProcessMessages() == 0 && !w.active) ActiveHost().Sleep(1);
    return true;
}

bool OnMainWindowThread() {
    const std::thread::id owner = windowThread.load();
    return owner != std::thread::id() && owner == std::this_thread::get_id();
}

bool OnOtherThreadThanWindows() {
    const std::thread::id owner = windowThread.load();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

bool MainWindowExists() { return State().hasWindow; }
bool IsWindowActive() { return State().active != 0; }
bool IsWindowCloseRequested() { return State().closeRequested != 0; }
bool IsQuitRequested() { return State().quit != 0; }

void ClientArea(int *x, int *y, int *width, int *height) {
    const WindowState &w = State();
    *x = w.clientX;
    *y = w.clientY;
    *width = w.clientWidth;
    *height = w.clientHeight;
}

double WindowScale() { return State().windowScale; }

void PicturePlacement(int *x, int *y, int *width, int *height) {
    const WindowState &w = State();
    *x = *y = 0;
    *width = w.clientWidth;
    *height = w.clientHeight;
    int screenWidth, screenHeight;
    ScreenModeSize(&screenWidth, &screenHeight);
    if (!w.desktopFullScreen || w.clientWidth <= 0 || w.clientHeight <= 0) {
        if (*width <= 0 || *height <= 0) WantedClientSize(width, height);
        return;
    }
    const int scale = std::min(w.clientWidth / screenWidth, w.clientHeight / screenHeight);
    if (scale >= 1) {
        *width = screenWidth * scale;
        *height = screenHeight * scale;
    } else if (static_cast<long>(w.clientWidth) * screenHeight <= static_cast<long>(w.clientHeight) * screenWidth) {
        // A desktop smaller than the screen: the whole picture, shrunk to its width or its height.
        *height = static_cast<int>(static_cast<long>(w.clientWidth) * screenHeight / screenWidth);
    } else {
        *width = static_cast<int>(static_cast<long>(w.clientHeight) * screenWidth / screenHeight);
    }
    *x = (w.clientWidth - *width) / 2;
    *y = (w.clientHeight - *height) / 2;
}

bool InDesktopFullScreen() { return State().desktopFullScreen != 0; }
int ClickLogCount() { return State().clickCount; }
ClickRecord ClickLogEntry(int index) { return index >= 0 && index < State().clickCount ? State().clickLog[index] : ClickRecord{}; }
int WheelCount() { return State().wheelCount; }
int DroppedFileCount() { return State().droppedCount; }
const char *DroppedFile(int index) { return index >= 0 && index < State().droppedCount ? State().droppedFiles[index] : ""; }

}  // namespace zq

extern "C" int ProcessMessages(void) {
    zq::ApiLockScope lock;
    if (zq::RunRequestedShutdown()) return -1;
    const int result = zq::ProcessMessagesBody();
    return zq::RunRequestedShutdown() ? -1 : result;
}

extern "C" int SetWindowScale(int scale) {
    if (scale < 0 || scale > zq::kMaxWindowScale) return -1;
    zq::Settings().scale = scale;
    // A window open already takes the new size at once.
    if (zq::MainWindowExists() && zq::WindowModeSetting() != 0) zq::RestyleMainWindow();
    return 0;
}

extern "C" int SetFullScreenKey(int flag) {
    zq::Settings().fullScreenKey = flag != 0;
    return 0;
}
