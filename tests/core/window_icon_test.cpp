// The window's icon: a picture file named before or after the window opens, its alpha kept; a file
// that cannot be read leaves the window as it was, with a log line, and never stops start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/log_file_fixture.h"

namespace {

class WindowIconTest : public LogFileTest {
protected:
    void TearDown() override {
        SetWindowIconFile("");
        LogFileTest::TearDown();
    }
    static std::string GameIcon() {
        const char *source = std::getenv("ZQ_SOURCE_DIR");
        return std::string(source ? source : ".") + "/assets/GAZUMO/icon.png";
    }
    uint32_t IconPixel(int x, int y) const { return host.icon[static_cast<size_t>(y) * host.iconWidth + x]; }
};

TEST_F(WindowIconTest, NamedBeforeStartUpTheWindowOpensWithIt) {
    ASSERT_EQ(SetWindowIconFile(GameIcon().c_str()), 0);
    Start();
    ASSERT_EQ(host.iconWidth, 64);
    ASSERT_EQ(host.iconHeight, 64);
    EXPECT_EQ(IconPixel(0, 0) >> 24, 0u);        // transparent ground
    EXPECT_EQ(IconPixel(32, 40) >> 24, 255u);    // the creature
}

TEST_F(WindowIconTest, AnUnreadableFileKeepsTheIconAndIsLogged) {
    ASSERT_EQ(SetWindowIconFile("missing.png"), 0);  // read only when the window opens
    Start();                                         // which it does, without an icon
    EXPECT_EQ(host.iconWidth, 0);
    EXPECT_NE(ReadLog().find(InShiftJis("ウインドウのアイコンの読み込みに失敗しました")), std::string::npos);

    EXPECT_EQ(SetWindowIconFile(GameIcon().c_str()), 0);  // an open window takes it at once
    EXPECT_EQ(host.iconWidth, 64);
    EXPECT_EQ(SetWindowIconFile("missing.png"), -1);
    EXPECT_EQ(host.iconWidth, 64);
    EXPECT_EQ(SetWindowIconFile(std::string(300, 'a').c_str()), -1);
    EXPECT_EQ(SetWindowIconFile(nullptr), -1);
}

}  // namespace
