// The virtual host: every answer comes from state the test scripted.
#include "platform/host_virtual.h"

#include <cstdio>
#include <cstring>

namespace zq {

// Every field starts zeroed, so an event made here has no wheel movement and no fields other than
// those passed.
HostEvent MakeHostEvent(HostEventType type, int button, int x, int y) {
    HostEvent event = {};
    event.type = type;
    event.button = button;
    event.x = x;
    event.y = y;
    event.wheel = 0;
    return event;
}

// The reason is copied, truncated to error_'s size, as the last error; from here on ReadDesktop,
// OpenWindow and DisplayModeAt fail, and nothing in this host clears the flag again.
void VirtualHost::SetNoDisplay(const char *reason) {
    noDisplay_ = true;
    std::snprintf(error_, sizeof error_, "%s", reason);
}

void VirtualHost::SetDesktop(const DesktopInfo &desktop) { desktop_ = desktop; }
void VirtualHost::SetClockStep(uint32_t millisecondsPerReading) { clockStep_ = millisecondsPerReading; }
void VirtualHost::AdvanceClock(uint32_t milliseconds) { now_ += milliseconds; }

// Insertion sort from the tail, and an event offered to a full queue is dropped without notice.
// Times are compared by their signed difference, so the order holds across the 32-bit clock's
// wrap: with 0xFFFFFFF0 queued, a new 0x10 gives 0xFFFFFFF0 - 0x10 = 0xFFFFFFE0, which is -32 as
// int32, not above 0, so the new event goes after it.
void VirtualHost::ScheduleEvent(uint32_t atMillisecond, const HostEvent &event) {
    if (queued_ == kQueueSize) return;
    // Keep the queue ordered by time; equal times keep their order.
    int i = queued_;
    while (i > 0 && static_cast<int32_t>(queue_[i - 1].at - atMillisecond) > 0) {
        queue_[i] = queue_[i - 1];
        --i;
    }
    queue_[i] = {atMillisecond, event};
    ++queued_;
}

// Stamped with the current time, so the next poll delivers it, behind any event already due at
// that time.
void VirtualHost::PushEvent(const HostEvent &event) { ScheduleEvent(now_, event); }

void VirtualHost::SetKey(int keyCode, bool down) {
    // A down key reads as 0x80 and an up key as 0; codes outside the table are ignored.
    if (keyCode >= 0 && keyCode < kKeyCodeCount) keys_[keyCode] = down ? 0x80 : 0;
}

void VirtualHost::ScheduleKey(uint32_t atMillisecond, int keyCode, bool down) {
    // Changes beyond kKeyChangeLimit are dropped; the list is not sorted, and ApplyDueKeyChanges
    // picks out the due ones.
    if (keyChangeCount_ < kKeyChangeLimit) keyChanges_[keyChangeCount_++] = {atMillisecond, keyCode, down};
}

// Compacts the list in place: due changes are applied in the order they were scheduled, so of two
// changes due together for one key the later wins, and the rest keep their order.
void VirtualHost::ApplyDueKeyChanges() {
    int kept = 0;
    for (int i = 0; i < keyChangeCount_; ++i) {
        if (static_cast<int32_t>(keyChanges_[i].at - now_) <= 0) SetKey(keyChanges_[i].keyCode, keyChanges_[i].down);
        else keyChanges_[kept++] = keyChanges_[i];
    }
    keyChangeCount_ = kept;
}

void VirtualHost::SetMouse(int desktopX, int desktopY, int buttons) {
    mouseX_ = desktopX;
    mouseY_ = desktopY;
    buttons_ = buttons;
}

void VirtualHost::SetWindowOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
}

void VirtualHost::SetForeignInstanceLock(const char *name) {
    std::snprintf(foreignLock_, sizeof foreignLock_, "%s", name);
}

const char *VirtualHost::LastError() { return error_; }

// Returns the time and then steps it, so with the default step of 1 a loop that waits on this
// clock sees it move each turn.
uint32_t VirtualHost::Milliseconds() {
    const uint32_t reading = now_;
    now_ += clockStep_;
    return reading;
}

int64_t VirtualHost::Nanoseconds() {
    // Finer than the millisecond clock: every reading moves on by a microsecond.
    nanosExtra_ += 1000;
    return static_cast<int64_t>(now_) * 1000000 + static_cast<int64_t>(nanosExtra_ % 1000000);
}

// Every call is counted, even one of zero; a negative time moves the clock by nothing but is still
// passed on to the audio.
void VirtualHost::Sleep(int milliseconds) {
    ++sleepCount;
    now_ += static_cast<uint32_t>(milliseconds > 0 ? milliseconds : 0);
    PlaySleptAudio(milliseconds);
}

bool VirtualHost::ReadDesktop(DesktopInfo *out) {
    if (noDisplay_) return false;
    *out = desktop_;
    return true;
}

// A broken lock is checked first, then a lock this host already holds or one named as foreign; a
// failure leaves instanceLockHeld as it was.
InstanceLock VirtualHost::AcquireInstanceLock(const char *name) {
    if (instanceLockBroken_) {
        std::snprintf(error_, sizeof error_, "cannot open the lock file for \"%s\"", name);
        return InstanceLock::Failed;
    }
    if (instanceLockHeld || std::strcmp(name, foreignLock_) == 0) {
        std::snprintf(error_, sizeof error_, "the instance lock \"%s\" is held", name);
        return InstanceLock::HeldElsewhere;
    }
    instanceLockHeld = true;
    return InstanceLock::Acquired;
}

void VirtualHost::ReleaseInstanceLock() { instanceLockHeld = false; }

// A second open without a close counts again and overwrites the recorded caption, size and
// full-screen flag.
bool VirtualHost::OpenWindow(const WindowRequest &request) {
    if (noDisplay_) return false;
    windowOpen = true;
    ++openCount;
    std::snprintf(caption, sizeof caption, "%s", request.caption);
    clientWidth = request.clientWidth;
    clientHeight = request.clientHeight;
    fullScreen = request.fullScreen;
    return true;
}

void VirtualHost::CloseWindow() { windowOpen = false; }
void VirtualHost::SetCaption(const char *text) { std::snprintf(caption, sizeof caption, "%s", text); }

// Ignored while no window is open; width * height pixels are copied.
void VirtualHost::SetIcon(const uint32_t *argb, int width, int height) {
    if (!windowOpen) return;
    icon.assign(argb, argb + static_cast<size_t>(width) * height);
    iconWidth = width;
    iconHeight = height;
}

void VirtualHost::SetClientSize(int width, int height) {
    ++resizeCount;
    clientWidth = width;
    clientHeight = height;
}

void VirtualHost::SetFullScreen(bool enable) { fullScreen = enable; }

// As a window system does: the window covers the desktop at its origin, or gets its old size back;
// either way the new size is announced.
void VirtualHost::SetDesktopFullScreen(bool enable) {
    // Returning here keeps a repeated call from overwriting the saved windowed size or announcing
    // a size that did not change.
    if (enable == desktopFullScreen) return;
    desktopFullScreen = enable;
    if (enable) {
        windowedWidth_ = clientWidth;
        windowedHeight_ = clientHeight;
    }
    // For example, an 800x600 window on a 1920x1080 desktop becomes 1920x1080 and gets 800x600
    // back on leaving.
    clientWidth = enable ? desktop_.width : windowedWidth_;
    clientHeight = enable ? desktop_.height : windowedHeight_;
    PushEvent(MakeHostEvent(HostEventType::Resized, 0, clientWidth, clientHeight));
}

void VirtualHost::RaiseWindow() {}

void VirtualHost::ClientOrigin(int *x, int *y) {
    *x = desktopFullScreen ? 0 : originX_;
    *y = desktopFullScreen ? 0 : originY_;
}

// Each call counts, also one that finds nothing; only the head needs checking because the queue is
// kept in time order.
bool VirtualHost::PollEvent(HostEvent *out) {
    ++pollCount;
    if (queued_ == 0 || static_cast<int32_t>(queue_[0].at - now_) > 0) return false;
    *out = queue_[0].event;
    --queued_;
    // The remaining events move down one place so the earliest stays at index 0.
    std::memmove(queue_, queue_ + 1, sizeof queue_[0] * static_cast<size_t>(queued_));
    return true;
}

// Scheduled key changes take effect only here, at a read, not when the clock passes them.
void VirtualHost::ReadKeyboard(uint8_t state[kKeyCodeCount]) {
    ApplyDueKeyChanges();
    std::memcpy(state, keys_, sizeof keys_);
}
int VirtualHost::MouseButtons() { return buttons_; }

void VirtualHost::GlobalMousePosition(int *x, int *y) {
    *x = mouseX_;
    *y = mouseY_;
}

void VirtualHost::ShowCursor(bool visible) { cursorVisible = visible; }
void VirtualHost::SetScreenSaver(bool enabled) { screenSaverEnabled = enabled; }

bool VirtualHost::Present(const PresentRequest &request) {
    if (failPresent || !windowOpen) {
        std::snprintf(error_, sizeof error_, "presentation refused");
        return false;
    }
    ++presentCount;
    lastPresent = request;
    // Rows are copied packed: with srcWidth 4 at 32 bits a row is 16 bytes, and srcX 2 starts 8
    // bytes into each source row, whose stride is pitch.
    const int bytes = request.bitsPerPixel / 8;
    const size_t rowBytes = static_cast<size_t>(request.srcWidth) * bytes;
    presented.resize(rowBytes * static_cast<size_t>(request.srcHeight));
    for (int y = 0; y < request.srcHeight; ++y) {
        const uint8_t *row = static_cast<const uint8_t *>(request.pixels) + static_cast<size_t>(request.srcY + y) * request.pitch +
                             static_cast<size_t>(request.srcX) * bytes;
        std::memcpy(presented.data() + rowBytes * y, row, rowBytes);
    }
    lastPresent.pixels = nullptr;  // the caller's pixels may go away
    return true;
}

// Coordinates are relative to the presented source rectangle; with fewer than four bytes per pixel
// only the first bytes of value are filled and the rest stay zero.
uint32_t VirtualHost::PresentedPixel(int x, int y) const {
    const int bytes = lastPresent.bitsPerPixel / 8;
    const uint8_t *p = presented.data() + (static_cast<size_t>(y) * lastPresent.srcWidth + x) * bytes;
    uint32_t value = 0;
    std::memcpy(&value, p, static_cast<size_t>(bytes));
    return value;
}

bool VirtualHost::DisplayModeAt(int index, DisplayModeInfo *out) {
    if (noDisplay_ || index < 0 || index >= static_cast<int>(displayModes.size())) return false;
    *out = displayModes[static_cast<size_t>(index)];
    return true;
}

// The millisecond clock is turned into nanoseconds for the blank clock.
bool VirtualHost::InVerticalBlank() { return verticalBlank_.InBlank(static_cast<int64_t>(now_) * 1000000); }

void VirtualHost::WaitVerticalBlank() {
    const int64_t until = verticalBlank_.UntilNextBlank(static_cast<int64_t>(now_) * 1000000);
    // Rounds up to whole milliseconds, 1.5 ms becoming 2, and goes through Sleep so the wait is
    // counted and its audio played.
    Sleep(static_cast<int>((until + 999999) / 1000000));
}

bool VirtualHost::ProbeGlDriver(GlDriverInfo *) {
    std::snprintf(error_, sizeof error_, "the virtual host has no OpenGL");
    return false;
}

GlDevice *VirtualHost::OpenGlDevice() {
    std::snprintf(error_, sizeof error_, "the virtual host has no OpenGL");
    return nullptr;
}

}  // namespace zq
