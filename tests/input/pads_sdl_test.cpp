// Joypads through the SDL host with SDL's virtual joysticks, the library started on SDL's
// offscreen video driver: axes at the dead zone's edge and beyond, the hat, buttons 1..24, a 17th
// pad, pads plugged in and out while running, a pad SDL's controller database knows, rumble, and
// WaitForKey passed by a pad's button.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"
#include "zqlib.h"

namespace {

constexpr int kDeadline = 20000;  // milliseconds: generous, a slow machine must not fail

struct RumbleLog {
    std::vector<std::pair<int, int>> calls;
};

int RecordRumble(void *userdata, Uint16 low, Uint16 high) {
    static_cast<RumbleLog *>(userdata)->calls.emplace_back(low, high);
    return 0;
}

class SdlPadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    void SetUp() override {
        scratch_.Enter();
        // The test's own hold on the joystick service lets it attach pads before the library starts.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ChangeWindowMode(1);
        SetLogOutputEnabled(0);
        // Test programs run side by side: each needs a window class of its own.
        SetWindowTitle(("pads " + std::to_string(getpid())).c_str());
    }

    void TearDown() override {
        EndLibrary();
        for (SDL_Joystick *joystick : joysticks_) SDL_JoystickClose(joystick);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        scratch_.Leave();
    }

    void Start() { ASSERT_EQ(InitLibrary(), 0) << GetStartupError(); }

    // Plugs in a plain virtual joystick (or one described in full) and returns its handle.
    SDL_Joystick *Attach(int axes = 6, int buttons = 24, int hats = 1) {
        return Opened(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats));
    }
    SDL_Joystick *AttachDescribed(const SDL_VirtualJoystickDesc &desc) {
        return Opened(SDL_JoystickAttachVirtualEx(&desc));
    }
    SDL_Joystick *Opened(int deviceIndex) {
        EXPECT_GE(deviceIndex, 0) << SDL_GetError();
        SDL_Joystick *joystick = SDL_JoystickOpen(deviceIndex);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        joysticks_.push_back(joystick);
        return joystick;
    }
    void Detach(SDL_Joystick *joystick) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            if (SDL_JoystickGetDeviceInstanceID(index) == id) SDL_JoystickDetachVirtual(index);
    }

    // Reads the pad's bits after the millisecond has moved on, as a frame later would.
    static int Read(int inputType) {
        SDL_Delay(2);
        return ReadPadBits(inputType);
    }
    // Runs frames (message processing) until the condition holds or the deadline passes.
    static bool FramesUntil(const std::function<bool()> &condition) {
        for (int waited = 0; waited < kDeadline; waited += 5) {
            if (ProcessMessages() != 0) return false;
            if (condition()) return true;
            SDL_Delay(5);
        }
        return false;
    }

    std::vector<SDL_Joystick *> joysticks_;
    ScratchDirectory scratch_;
};

TEST_F(SdlPadTest, AxesCountOnlyBeyondTheDeadZone) {
    SDL_Joystick *pad = Attach();
    Start();
    struct Case {
        int axis, raw, bits;
    };
    const Case cases[] = {
        {0, 0, 0},          {0, 8192, 0},           {0, -8192, 0},        {0, 8193, PAD_RIGHT},
        {0, -8193, PAD_LEFT}, {0, 32767, PAD_RIGHT}, {0, -32768, PAD_LEFT}, {1, 8192, 0},
        {1, -8192, 0},      {1, 8193, PAD_DOWN},    {1, -8193, PAD_UP},   {1, 32767, PAD_DOWN},
        {1, -32768, PAD_UP}, {2, 32767, 0},         {5, -32768, 0},  // other axes have no direction
    };
    for (const Case &c : cases) {
        SDL_JoystickSetVirtualAxis(pad, c.axis, c.raw);
        EXPECT_EQ(Read(1), c.bits) << "axis " << c.axis << " at " << c.raw;
        SDL_JoystickSetVirtualAxis(pad, c.axis, 0);
    }
}

TEST_F(SdlPadTest, HatGivesTheFourDirectionsAndButtonsTheirBits) {
    SDL_Joystick *pad = Attach();
    Start();
    struct Case {
        Uint8 hat;
        int bits;
    };
    const Case cases[] = {
        {SDL_HAT_CENTERED, 0},        {SDL_HAT_UP, PAD_UP},     {SDL_HAT_RIGHT, PAD_RIGHT},
        {SDL_HAT_DOWN, PAD_DOWN},     {SDL_HAT_LEFT, PAD_LEFT}, {SDL_HAT_RIGHTUP, PAD_RIGHT | PAD_UP},
        {SDL_HAT_LEFTDOWN, PAD_LEFT | PAD_DOWN},
    };
    for (const Case &c : cases) {
        SDL_JoystickSetVirtualHat(pad, 0, c.hat);
        EXPECT_EQ(Read(1), c.bits) << int(c.hat);
    }
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_CENTERED);
    Read(1);
    for (int button = 1; button <= 24; ++button) {
        SDL_JoystickSetVirtualButton(pad, button - 1, SDL_PRESSED);
        EXPECT_EQ(Read(1), PAD_BUTTON(button)) << button;
        SDL_JoystickSetVirtualButton(pad, button - 1, SDL_RELEASED);
        EXPECT_EQ(Read(1), 0) << button;
    }
}

TEST_F(SdlPadTest, SeventeenthPadIsNotAdded) {
    std::vector<SDL_Joystick *> pads;
    for (int i = 0; i <= PAD_LIMIT; ++i) pads.push_back(Attach(2, 24, 0));
    Start();
    EXPECT_EQ(GetPadCount(), PAD_LIMIT);
    for (int i = 0; i <= PAD_LIMIT; ++i) SDL_JoystickSetVirtualButton(pads[i], i % 24, SDL_PRESSED);
    for (int type = 1; type <= PAD_LIMIT; ++type) EXPECT_EQ(Read(type), PAD_BUTTON(type)) << type;
    EXPECT_EQ(Read(PAD_LIMIT + 1), 0);
}

TEST_F(SdlPadTest, PadsPluggedInAndOutWhileRunningJoinAndLeave) {
    SDL_Joystick *first = Attach();
    Start();
    ASSERT_EQ(GetPadCount(), 1);
    SDL_Joystick *second = Attach();
    ASSERT_TRUE(FramesUntil([] { return GetPadCount() == 2; }));
    SDL_JoystickSetVirtualButton(second, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(first, 0, SDL_PRESSED);
    EXPECT_EQ(Read(2), PAD_BUTTON(3));
    EXPECT_EQ(Read(1), PAD_BUTTON(1));

    Detach(first);
    ASSERT_TRUE(FramesUntil([] { return Read(1) == 0; }));
    EXPECT_EQ(GetPadCount(), 2);  // the second pad keeps its number
    EXPECT_EQ(Read(2), PAD_BUTTON(3));
    Detach(second);
    ASSERT_TRUE(FramesUntil([] { return GetPadCount() == 0; }));
    EXPECT_EQ(Read(2), 0);
}

TEST_F(SdlPadTest, KnownPadReportsButtonsInTheDatabaseOrderAndRumbles) {
    RumbleLog rumble;
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 5;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Mapped Pad";
    desc.userdata = &rumble;
    desc.Rumble = RecordRumble;
    SDL_Joystick *pad = AttachDescribed(desc);
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad), guid, sizeof guid);
    ASSERT_GE(SDL_GameControllerAddMapping((std::string(guid) + ",Mapped Pad,a:b2,b:b0,x:b1,y:b4,dpup:b3,leftx:a0,lefty:a1,").c_str()), 0)
        << SDL_GetError();
    Start();
    struct Case {
        int rawButton, bits;
    };
    // The database's order: a, b, x, y first; the directional buttons are also the hat.
    const Case cases[] = {{2, PAD_BUTTON(1)}, {0, PAD_BUTTON(2)}, {1, PAD_BUTTON(3)}, {4, PAD_BUTTON(4)},
                          {3, PAD_UP | PAD_BUTTON(12)}};
    for (const Case &c : cases) {
        SDL_JoystickSetVirtualButton(pad, c.rawButton, SDL_PRESSED);
        EXPECT_EQ(Read(1), c.bits) << c.rawButton;
        SDL_JoystickSetVirtualButton(pad, c.rawButton, SDL_RELEASED);
        EXPECT_EQ(Read(1), 0) << c.rawButton;
    }

    ASSERT_EQ(StartPadVibration(1, PAD_FULL_POWER, -1), 0);
    ASSERT_FALSE(rumble.calls.empty());
    EXPECT_EQ(rumble.calls.back(), std::make_pair(0xFFFF, 0xFFFF));
    ASSERT_EQ(HaltPadVibration(1), 0);
    EXPECT_EQ(rumble.calls.back(), std::make_pair(0, 0));
}

TEST_F(SdlPadTest, WaitForKeyIsPassedByAPadButtonPressedAfterTheWaitBegan) {
    SDL_Joystick *pad = Attach();
    Start();
    SDL_JoystickSetVirtualButton(pad, 5, SDL_PRESSED);  // held when the wait begins: must be released first
    std::thread player([pad] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SDL_JoystickSetVirtualButton(pad, 5, SDL_RELEASED);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SDL_JoystickSetVirtualButton(pad, 7, SDL_PRESSED);
    });
    const auto began = std::chrono::steady_clock::now();
    const int result = WaitForKey();
    player.join();
    EXPECT_EQ(result, -1);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(350));
}

}  // namespace
