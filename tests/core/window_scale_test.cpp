// The window scale (the choice for the desktop, the client size, mouse positions back in screen
// coordinates) and full screen at the desktop's resolution by Alt+Enter (the picture's place,
// mouse positions, the way back to the window).
#include <gtest/gtest.h>

#include "core/window.h"
#include "virtual_library.h"

namespace {

using zq::HostEventType;
using zq::MakeHostEvent;
using WindowScaleTest = VirtualLibraryTest;

TEST(WindowScaleChoice, LargestWholeScaleWithinEightyFivePercentOfTheUsableDesktop) {
    struct Case {
        int requested, width, height, usableWidth, usableHeight, screenWidth, screenHeight, scale;
    } cases[] = {
        {0, 2560, 1440, 2560, 1440, 640, 480, 2},  // 1224 rows fit 2.55 screens
        {0, 1920, 1080, 1920, 1080, 640, 480, 1},  // 918 rows: 1.91
        {0, 3840, 2160, 3840, 2160, 640, 480, 3},  // 1836 rows: 3.8, 3264 columns: 5.1
        {0, 3840, 2160, 3840, 2100, 640, 480, 3},  // 85 % of 2100 rows: 1785, 3.7
        {0, 2560, 1600, 2560, 1600, 640, 480, 2},  // columns decide: 2176 / 640 = 3.4, rows 2.8
        {0, 5120, 1440, 5120, 1440, 640, 480, 2},  // a wide desktop: the rows decide
        {0, 2560, 1440, 2560, 1300, 640, 480, 2},  // a panel takes rows: 1105 / 480 = 2.3
        {0, 2560, 1440, 2560, 1100, 640, 480, 1},  // a big panel: 935 / 480 = 1.9
        {0, 2560, 1440, 0, 0, 640, 480, 2},        // usable area unknown: the whole desktop
        {0, 1920, 1080, 1920, 1080, 320, 240, 3},  // a smaller screen: 918 / 240 = 3.8, 1632 / 320 = 5.1
        {0, 800, 600, 800, 600, 640, 480, 1},      // smaller than the screen: never below 1
        {0, 30000, 30000, 30000, 30000, 640, 480, zq::kMaxWindowScale},
        {3, 1920, 1080, 1920, 1080, 640, 480, 3},  // asked for: kept even when it does not fit
        {1, 2560, 1440, 2560, 1440, 640, 480, 1},
    };
    for (const Case &c : cases) {
        const zq::DesktopInfo desktop = {c.width, c.height, 32, 60, c.usableWidth, c.usableHeight};
        EXPECT_EQ(zq::ChooseWindowScale(c.requested, desktop, c.screenWidth, c.screenHeight), c.scale)
            << c.requested << " " << c.usableWidth << "x" << c.usableHeight << " for " << c.screenWidth;
    }
}

TEST_F(WindowScaleTest, ScaleOutOfRangeIsRefused) {
    EXPECT_EQ(SetWindowScale(-1), -1);
    EXPECT_EQ(SetWindowScale(zq::kMaxWindowScale + 1), -1);
    EXPECT_EQ(SetWindowScale(zq::kMaxWindowScale), 0);
}

// Mouse positions at the given client positions come back in screen coordinates.
void ExpectMouseMapping(zq::VirtualHost &host, int clientX, int clientY, int x, int y) {
    int left, top;
    host.ClientOrigin(&left, &top);
    host.SetMouse(left + clientX, top + clientY, 0);
    int readX, readY;
    GetMousePosition(&readX, &readY);
    EXPECT_EQ(readX, x) << "client " << clientX << "," << clientY;
    EXPECT_EQ(readY, y) << "client " << clientX << "," << clientY;
}

TEST_F(WindowScaleTest, WindowOfTheChosenScaleWithMousePositionsInScreenCoordinates) {
    host.SetDesktop({2560, 1440, 32, 60, 2560, 1400});
    SetWindowScale(0);
    Start();
    EXPECT_EQ(host.clientWidth, 1280);
    EXPECT_EQ(host.clientHeight, 960);
    struct Case {
        int clientX, clientY, x, y;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 1, 1}, {640, 480, 320, 240}, {1279, 959, 639, 479}};
    for (const Case &c : cases) ExpectMouseMapping(host, c.clientX, c.clientY, c.x, c.y);
    // The size is the program's: a size change it did not ask for is undone to the scaled size.
    host.SetClientSize(640, 480);
    host.PushEvent(MakeHostEvent(HostEventType::Resized, 0, 640, 480));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(host.clientWidth, 1280);
    EXPECT_EQ(host.clientHeight, 960);
    // A new scale takes effect at once.
    EXPECT_EQ(SetWindowScale(3), 0);
    EXPECT_EQ(host.clientWidth, 1920);
    EXPECT_EQ(host.clientHeight, 1440);
    ExpectMouseMapping(host, 1919, 1439, 639, 479);
}

TEST_F(WindowScaleTest, ScaleComposesWithThe320x240Emulation) {
    SetWindowScale(2);
    SetEmulate320x240(1);
    Start();
    SetDrawTarget(SCREEN_BACK);
    EXPECT_EQ(host.clientWidth, 1280);
    EXPECT_EQ(host.clientHeight, 960);
    ASSERT_EQ(FlipScreen(), 0);
    // The quarter of the screen is what is shown; the client area stays at the scaled size.
    EXPECT_EQ(host.lastPresent.srcWidth, 320);
    EXPECT_EQ(host.lastPresent.srcHeight, 240);
    EXPECT_EQ(host.lastPresent.dstWidth, 0);
    ExpectMouseMapping(host, 1279, 959, 639, 479);
    SetEmulate320x240(0);
}

TEST_F(WindowScaleTest, ProgramFullScreenIgnoresTheScale) {
    ChangeWindowMode(0);
    SetWindowScale(2);
    Start();
    EXPECT_EQ(host.clientWidth, 640);
    EXPECT_EQ(host.clientHeight, 480);
}

TEST_F(WindowScaleTest, AltEnterIsLeftAloneUnlessTheProgramTurnsItOn) {
    Start();
    host.PushEvent(MakeHostEvent(HostEventType::FullScreenKey));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_FALSE(host.desktopFullScreen);
    EXPECT_EQ(host.clientWidth, 640);
}

TEST_F(WindowScaleTest, AltEnterSwitchesToDesktopFullScreenAndBack) {
    host.SetDesktop({1920, 1080, 32, 60, 1920, 1040});
    SetWindowScale(0);
    SetFullScreenKey(1);
    Start();
    SetDrawTarget(SCREEN_BACK);
    ASSERT_EQ(host.clientWidth, 640);
    const int opened = host.openCount;

    host.PushEvent(MakeHostEvent(HostEventType::FullScreenKey));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(ProcessMessages(), 0);  // the new size arrives as its own message
    EXPECT_TRUE(host.desktopFullScreen);
    EXPECT_EQ(host.clientWidth, 1920);  // kept, not undone
    EXPECT_EQ(host.clientHeight, 1080);
    EXPECT_EQ(host.openCount, opened);  // the same window: nothing made again
    ASSERT_EQ(FlipScreen(), 0);
    // 1080 rows hold the 480 twice: 1280 x 960 in the middle, black around it.
    EXPECT_EQ(host.lastPresent.dstX, 320);
    EXPECT_EQ(host.lastPresent.dstY, 60);
    EXPECT_EQ(host.lastPresent.dstWidth, 1280);
    EXPECT_EQ(host.lastPresent.dstHeight, 960);
    struct Case {
        int clientX, clientY, x, y;
    } cases[] = {{320, 60, 0, 0}, {960, 540, 320, 240}, {1599, 1019, 639, 479}, {316, 56, -2, -2}, {1919, 1079, 799, 509}};
    for (const Case &c : cases) ExpectMouseMapping(host, c.clientX, c.clientY, c.x, c.y);

    host.PushEvent(MakeHostEvent(HostEventType::FullScreenKey));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_FALSE(host.desktopFullScreen);
    EXPECT_EQ(host.clientWidth, 640);
    EXPECT_EQ(host.clientHeight, 480);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(host.lastPresent.dstWidth, 0);
    ExpectMouseMapping(host, 10, 20, 10, 20);
}

TEST_F(WindowScaleTest, DesktopSmallerThanTheScreenShowsTheWholePictureShrunk) {
    host.SetDesktop({800, 450, 32, 60, 800, 450});
    SetFullScreenKey(1);
    Start();
    SetDrawTarget(SCREEN_BACK);
    host.PushEvent(MakeHostEvent(HostEventType::FullScreenKey));
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(ProcessMessages(), 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(host.lastPresent.dstX, 100);
    EXPECT_EQ(host.lastPresent.dstY, 0);
    EXPECT_EQ(host.lastPresent.dstWidth, 600);
    EXPECT_EQ(host.lastPresent.dstHeight, 450);
}

}  // namespace
