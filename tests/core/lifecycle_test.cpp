// Start-up, shutdown, the settings made before start-up and the fatal exit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/lifecycle.h"
#include "core/window.h"
#include "virtual_library.h"

namespace {

using LifecycleTest = VirtualLibraryTest;

// With the fixture's settings, a start opens a window with the caption "テスト" and a 640x480 client
// area in windowed mode, turns the screen saver off and holds the instance lock; an empty start-up
// error means nothing failed.
TEST_F(LifecycleTest, StartOpensCentredWindowWithCaptionAndScreenSize) {
    Start();
    EXPECT_TRUE(host.windowOpen);
    EXPECT_STREQ(host.caption, "テスト");
    EXPECT_EQ(host.clientWidth, 640);
    EXPECT_EQ(host.clientHeight, 480);
    EXPECT_FALSE(host.fullScreen);
    EXPECT_FALSE(host.screenSaverEnabled);
    EXPECT_TRUE(host.instanceLockHeld);
    EXPECT_STREQ(GetStartupError(), "");
}

// A second InitLibrary while running returns 0 without opening another window (openCount stays 1),
// and shutdown gives back the window, the lock and the screen saver.
TEST_F(LifecycleTest, StartAndEndAreIdempotent) {
    EXPECT_EQ(EndLibrary(), 0);  // not started: nothing to do
    Start();
    EXPECT_EQ(InitLibrary(), 0);
    EXPECT_EQ(host.openCount, 1);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_FALSE(host.instanceLockHeld);
    EXPECT_TRUE(host.screenSaverEnabled);
    EXPECT_EQ(EndLibrary(), 0);
    Start();  // a stopped library starts again
    EXPECT_EQ(host.openCount, 2);
}

// An empty title and an empty class name fall back to fixed defaults, which the stored class name
// and the host's caption must show after the start.
TEST_F(LifecycleTest, EmptyTitleGivesDefaultClassNameAndCaption) {
    SetWindowTitle("");
    zq::SetClassNameSetting("");
    Start();
    EXPECT_STREQ(zq::ClassNameSetting(), "D123987X");
    EXPECT_STREQ(host.caption, "ZqLib");
}

// The title is passed in Shift-JIS, as the library takes it, while the host's caption is compared
// in UTF-8, so the conversion on the way to the host is checked too.
TEST_F(LifecycleTest, TitleSetAfterStartChangesTheCaption) {
    Start();
    char title[64];
    Utf8ToShiftJis("ガズモ", title, sizeof title);
    SetWindowTitle(title);
    EXPECT_STREQ(host.caption, "ガズモ");
}

// A lock already held elsewhere under "テスト" makes InitLibrary return -1 before any window opens,
// and the screen saver is left enabled.
TEST_F(LifecycleTest, SecondCopyIsRefused) {
    zq::SetClassNameSetting("");
    host.SetForeignInstanceLock("テスト");
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_NE(std::strstr(GetStartupError(), "already running"), nullptr);
    EXPECT_TRUE(host.screenSaverEnabled);
}

// A lock that cannot be checked needs its own message; the last expectation makes sure it is not
// worded as a second copy.
TEST_F(LifecycleTest, UnusableInstanceLockIsReportedAsSuchNotAsASecondCopy) {
    host.SetInstanceLockBroken(true);
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_NE(std::strstr(GetStartupError(), "cannot check for another running copy"), nullptr) << GetStartupError();
    EXPECT_EQ(std::strstr(GetStartupError(), "already running"), nullptr);
}

// The host's reason text goes into the start-up error, and both flags read false afterwards, so
// the failed start leaves the library neither started nor still starting.
TEST_F(LifecycleTest, NoDisplayFailsWithTheHostsReason) {
    host.SetNoDisplay("no display to open a window on (DISPLAY=:9)");
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_NE(std::strstr(GetStartupError(), "DISPLAY=:9"), nullptr);
    EXPECT_FALSE(zq::IsLibraryInitialised());
    EXPECT_FALSE(zq::IsLibraryInitialising());
}

// After the refusal the initialising flag must be false again, as after any failed start.
TEST_F(LifecycleTest, TwentyFourBitDesktopIsRefused) {
    host.SetDesktop({1920, 1080, 24, 60, 1920, 1080});
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_FALSE(zq::IsLibraryInitialising());
}

// Each row holds width, height, bits, refresh and the expected result: 24 or 15 bits or a zero
// width or height give -1, while 8 bits and a refresh of 0 are accepted.
TEST_F(LifecycleTest, ScreenModeRejectsBadRequestsAndKeepsTheStoredMode) {
    struct Case {
        int width, height, bits, refresh, result;
    };
    const Case cases[] = {
        {640, 480, 24, 60, -1}, {0, 480, 16, 60, -1}, {640, 0, 16, 60, -1}, {640, 480, 15, 60, -1},
        {800, 600, 32, 0, 0},   {640, 480, 8, 60, 0}, {640, 480, 16, 60, 0},
    };
    for (const Case &c : cases) {
        // The stored mode is read before each call, since an accepted row changes it for the rows
        // after it.
        const zq::ScreenModeSetting before = zq::RequestedScreenMode();
        EXPECT_EQ(SetScreenMode(c.width, c.height, c.bits, c.refresh), c.result) << c.width << "x" << c.height << "x" << c.bits;
        const zq::ScreenModeSetting after = zq::RequestedScreenMode();
        if (c.result == 0) {
            EXPECT_EQ(after.width, c.width);
            EXPECT_EQ(after.bits, c.bits);
        } else {
            EXPECT_EQ(after.width, before.width);
            EXPECT_EQ(after.bits, before.bits);
        }
    }
}

TEST_F(LifecycleTest, ScreenModeSizesTheWindow) {
    SetScreenMode(320, 240, 32, 0);
    Start();
    EXPECT_EQ(host.clientWidth, 320);
    EXPECT_EQ(host.clientHeight, 240);
}

// Before start the call only stores the setting, 1 windowed and 0 full screen, and returns 0 even
// when the mode is unchanged.
TEST_F(LifecycleTest, ChangeWindowModeToTheCurrentModeChangesNothing) {
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(zq::WindowModeSetting(), 1);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(zq::WindowModeSetting(), 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
}

TEST_F(LifecycleTest, WindowModeChangeAfterStartRestylesTheWindow) {
    Start();
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(host.fullScreen);
    // Going back to a window after full screen must give back the 640x480 client area.
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_FALSE(host.fullScreen);
    EXPECT_EQ(host.clientWidth, 640);
    EXPECT_EQ(host.clientHeight, 480);
}

// No display mode of the host is 640x480, so the start falls back to a window and the stored mode
// is rewritten to 1.
TEST_F(LifecycleTest, FullScreenFallsBackToWindowWithoutADisplayModeOfTheScreenSize) {
    ChangeWindowMode(0);
    host.displayModes = {{800, 600, 32, 60}, {1024, 768, 32, 60}};
    Start();
    EXPECT_EQ(zq::WindowModeSetting(), 1);
    EXPECT_FALSE(host.fullScreen);
}

TEST_F(LifecycleTest, FullScreenHidesTheCursor) {
    ChangeWindowMode(0);
    Start();
    EXPECT_TRUE(host.fullScreen);
    EXPECT_FALSE(host.cursorVisible);
    EndLibrary();
    EXPECT_TRUE(host.cursorVisible);  // given back at shutdown
}

TEST_F(LifecycleTest, StartupLogsTheSystemAndTheDump) {
    Start();
    EndLibrary();
    FILE *file = std::fopen("Log.txt", "rb");
    ASSERT_NE(file, nullptr);
    char text[65536];
    // One byte is kept for the terminator so strstr stops inside the buffer; the log is read up to
    // 64 KiB.
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    char expected[256];
    // Expected texts are converted to Shift-JIS, the encoding the log is written in.
    Utf8ToShiftJis("ＺＱライブラリ Ver3.01", expected, sizeof expected);
    EXPECT_NE(std::strstr(text, expected), nullptr);
    Utf8ToShiftJis("二重起動はされていませんでした", expected, sizeof expected);
    EXPECT_NE(std::strstr(text, expected), nullptr);
    EXPECT_NE(std::strstr(text, "Alloc memory dump\r\n"), nullptr);
}

// A working directory far longer than the old 260-byte limit: the log is written there and the
// end of the library goes back to it.
TEST_F(LifecycleTest, DeepWorkingDirectoryKeepsTheLogAndIsRestored) {
    std::filesystem::path deep = std::filesystem::current_path();
    while (deep.string().size() < 1000) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    Start();
    // Leaving the deep directory before EndLibrary shows that the end of the library goes back to
    // the directory that was current at start.
    std::filesystem::current_path(scratch_);
    EndLibrary();
    EXPECT_EQ(std::filesystem::current_path(), deep);
    EXPECT_GT(std::filesystem::file_size(deep / "Log.txt"), 0u);
}

TEST_F(LifecycleTest, ErrorExitShutsDownAndExitsWithMinusOne) {
    // The threadsafe style reruns the test in a fresh process; the exit code 255 is ErrorExit's -1
    // seen as an 8-bit status.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    EXPECT_EXIT(ErrorExit("limit reached"), ::testing::ExitedWithCode(255), "fatal: limit reached");
}

// One frame of a program: drawing, presenting, messages.
int RunFrame() {
    // ProcessMessages returns 0 while the library runs and -1 once it has ended, and RunFrame
    // passes that on.
    ClearDrawTarget();
    DrawStringAt(10, 10, "frame", MakeColor(255, 0, 0), 0);
    FlipScreen();
    return ProcessMessages();
}

// EndLibrary on another thread while the window's thread runs frames: the window's thread shuts
// down at its next ProcessMessages, which returns -1, and both go on without hanging.
TEST_F(LifecycleTest, EndLibraryOnAnotherThreadEndsItWhileFramesRun) {
    Start();
    std::atomic<int> result{1};
    std::thread ender([&] { result = EndLibrary(); });
    int frames = 0;
    while (RunFrame() == 0 && frames < 1000000) ++frames;
    ender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_EQ(RunFrame(), -1);  // drawing after the end does nothing and does not crash
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(InitLibrary(), 0);  // and the library starts again
}

// When the window's thread does not come to ProcessMessages (it waits for the other thread),
// the other thread shuts down itself after a short grace.
TEST_F(LifecycleTest, EndLibraryOnAnotherThreadEndsItWhileTheWindowsThreadWaits) {
    Start();
    std::atomic<int> result{1};
    std::thread ender([&] { result = EndLibrary(); });
    // The main thread blocks in join and never reaches ProcessMessages, so EndLibrary must finish
    // the shutdown on its own thread.
    ender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(host.windowOpen);
    EXPECT_EQ(ProcessMessages(), -1);
}

TEST_F(LifecycleTest, ErrorExitOnAnotherThreadEndsTheProcessWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    // The detached thread calls ErrorExit while the main thread keeps drawing frames; the process
    // must still end with 255 and the fatal message.
    EXPECT_EXIT(
        {
            std::thread([] { ErrorExit("from a thread"); }).detach();
            for (;;) RunFrame();
        },
        ::testing::ExitedWithCode(255), "fatal: from a thread");
}

}  // namespace
