// The main window inside the library: creation and closing for the life cycle, the message
// processing body, the wait while the window is inactive, and the window facts other subsystems
// read (client area, activity, scale).
#pragma once

namespace zq {

struct DesktopInfo;

int CreateMainWindow();        // 0, or -1 with the reason logged and recorded
void CloseMainWindow();        // shutdown: asks the window to close and processes until it is gone
void RestyleMainWindow();      // after a window-mode change: full screen or window, resized

// The body of ProcessMessages without the lock: 0 to go on, -1 when the program must end.
int ProcessMessagesBody();
// Drawing and input operations call this first: while the window is inactive it processes
// messages until the window is active again or the program must end. true when it waited (and
// messages ran).
bool WaitWhileInactive();

bool MainWindowExists();
// Gives the open main window the icon the program named (SetWindowIconFile); false, with a log
// line, when the file cannot be read.
bool ApplyWindowIcon();
bool OnMainWindowThread();       // the caller is the thread that made the window (false without one)
bool OnOtherThreadThanWindows(); // a window exists and the caller is not its thread
bool IsWindowActive();
bool IsWindowCloseRequested();   // the library itself asked the window to close
bool IsQuitRequested();          // the window was destroyed or the program asked to end
void ClientArea(int *x, int *y, int *width, int *height);  // in desktop coordinates
double WindowScale();
// Where the picture shows in the client area (client coordinates): the whole client area in a
// window (stretched when a window manager insists on another size than the one asked), and in full
// screen at the desktop's resolution the screen enlarged by the largest whole number that fits,
// centred, black around it.
void PicturePlacement(int *x, int *y, int *width, int *height);
bool InDesktopFullScreen();

// Window scales SetWindowScale accepts at most.
constexpr int kMaxWindowScale = 16;
// The window scale for a requested one (0: the largest whole number whose client area fits in 85 %
// of the desktop's usable area in both directions, at least 1).
int ChooseWindowScale(int requested, const DesktopInfo &desktop, int screenWidth, int screenHeight);

struct ClickRecord {
    int button, x, y;
};
constexpr int kClickLogSize = 32;
constexpr int kDroppedFileLimit = 1000;
int ClickLogCount();
ClickRecord ClickLogEntry(int index);
int WheelCount();
int DroppedFileCount();
const char *DroppedFile(int index);

}  // namespace zq
