// Joypads on the virtual host: the keys assigned to pad 1, invalid pad numbers, a pad that cannot
// be read or leaves, numbers kept while pads come and go, 0 and 16 pads, the axis rule, the log,
// and vibration with its play length and the inactive window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "input/pads.h"
#include "virtual_library.h"

namespace {

class PadTest : public VirtualLibraryTest {
protected:
    // Lets the millisecond clock move on so that the next read reads afresh.
    void Next() { host.AdvanceClock(1); }
    // Handles waiting events (hot-plugs) as a frame would.
    void Frame() {
        host.AdvanceClock(1);
        ASSERT_EQ(ProcessMessages(), 0);
    }
    static std::string Sjis(const char *utf8) {
        char out[512];
        Utf8ToShiftJis(utf8, out, sizeof out);
        return out;
    }
};

// With no pad attached only the keys count, and only when INPUT_KEYBOARD is or'ed in. Type 1 alone
// reads 0 even for an assigned key, INPUT_KEYBOARD alone reads as pad 1's keys, and pad 2 has no
// keys assigned, so it stays 0.
TEST_F(PadTest, WithoutPadsThePadReadsNothingAndTheKeysReadAsPadOne) {
    Start();
    struct Case {
        int key, bit;
    };
    const Case cases[] = {
        {KEY_DOWN, PAD_DOWN},       {KEY_NUMPAD2, PAD_DOWN},    {KEY_LEFT, PAD_LEFT},       {KEY_NUMPAD4, PAD_LEFT},
        {KEY_RIGHT, PAD_RIGHT},     {KEY_NUMPAD6, PAD_RIGHT},   {KEY_UP, PAD_UP},           {KEY_NUMPAD8, PAD_UP},
        {KEY_Z, PAD_BUTTON(1)},     {KEY_X, PAD_BUTTON(2)},     {KEY_C, PAD_BUTTON(3)},     {KEY_A, PAD_BUTTON(4)},
        {KEY_S, PAD_BUTTON(5)},     {KEY_D, PAD_BUTTON(6)},     {KEY_Q, PAD_BUTTON(7)},     {KEY_W, PAD_BUTTON(8)},
        {KEY_ESCAPE, PAD_BUTTON(9)}, {KEY_SPACE, PAD_BUTTON(10)}, {KEY_B, 0},
    };
    // Each key is held across four reads, each preceded by Next so that it reads afresh. The key
    // is then released so the next case starts with nothing held.
    for (const Case &c : cases) {
        host.SetKey(c.key, true);
        Next();
        EXPECT_EQ(ReadPadBits(1), 0) << c.key;
        Next();
        EXPECT_EQ(ReadPadBits(1 | INPUT_KEYBOARD), c.bit) << c.key;
        Next();
        EXPECT_EQ(ReadPadBits(INPUT_KEYBOARD), c.bit) << c.key;
        Next();
        EXPECT_EQ(ReadPadBits(2 | INPUT_KEYBOARD), 0) << c.key;  // no keys assigned to pad 2
        host.SetKey(c.key, false);
    }
    // Two keys held at once combine their bits: the direction and button 1 come back together.
    host.SetKey(KEY_RIGHT, true);
    host.SetKey(KEY_Z, true);
    Next();
    EXPECT_EQ(ReadPadBits(INPUT_KEYBOARD), PAD_RIGHT | PAD_BUTTON(1));
}

// Pad 1 has button 0 held and key Z is down, and the assertion shows pad 1 reads. So the zeros
// below come from the type being refused, not from an idle pad.
TEST_F(PadTest, InvalidPadNumbersGiveNoBits) {
    const int pad = host.AttachPad("one");
    host.SetPadButton(pad, 0, true);
    host.SetKey(KEY_Z, true);
    Start();
    Next();
    ASSERT_EQ(ReadPadBits(1), PAD_BUTTON(1));
    // The types cover zero, negatives, pads 2 and 16 with no pad behind them, 17 past the limit,
    // large values, and the keyboard flag joined to an invalid number. Each must read 0 and make
    // both vibration calls return -1.
    for (int type : {0, -1, -5, 2, 16, 17, 100, 0x2001, 17 | INPUT_KEYBOARD, -1 | INPUT_KEYBOARD, 0x7FFFFFFF}) {
        Next();
        EXPECT_EQ(ReadPadBits(type), 0) << type;
        EXPECT_EQ(StartPadVibration(type, PAD_FULL_POWER, -1), -1) << type;
        EXPECT_EQ(HaltPadVibration(type), -1) << type;
    }
    // PollPad, called directly, also returns -1 for these indexes.
    EXPECT_EQ(zq::PollPad(16), -1);
    EXPECT_EQ(zq::PollPad(-1), -1);
}

// First comes a run with no pads, where every number reads 0 and nothing counts as input. Then the
// library is restarted with PAD_LIMIT pads, pad i holding button i, so number n must report
// PAD_BUTTON(n).
TEST_F(PadTest, NoPadsAndSixteenPadsReadEveryNumberSafely) {
    Start();
    for (int type = 1; type <= PAD_LIMIT; ++type) EXPECT_EQ(ReadPadBits(type), 0) << type;
    EXPECT_EQ(GetPadCount(), 0);
    EXPECT_EQ(CheckAnyInput(7), 0);
    // Ending the library here means the pads attached below are found by the next Start rather
    // than by hot-plug.
    EndLibrary();

    int ids[PAD_LIMIT];
    for (int i = 0; i < PAD_LIMIT; ++i) {
        ids[i] = host.AttachPad("many");
        host.SetPadButton(ids[i], i, true);
    }
    Start();
    ASSERT_EQ(GetPadCount(), PAD_LIMIT);
    for (int type = 1; type <= PAD_LIMIT; ++type) EXPECT_EQ(ReadPadBits(type), PAD_BUTTON(type)) << type;
}

// Seventeen pads are attached, pad i holding button i % 24. The seventeenth (i = 16) holds button
// 16, read as PAD_BUTTON(17), which makes it recognisable once it takes a number.
TEST_F(PadTest, SeventeenthPadWaitsUntilOneLeaves) {
    int ids[PAD_LIMIT + 1];
    for (int i = 0; i <= PAD_LIMIT; ++i) {
        ids[i] = host.AttachPad("many");
        host.SetPadButton(ids[i], i % 24, true);
    }
    Start();
    EXPECT_EQ(GetPadCount(), PAD_LIMIT);
    for (int type = 1; type <= PAD_LIMIT; ++type) EXPECT_EQ(ReadPadBits(type), PAD_BUTTON(type)) << type;
    // ids[4] is pad number 5. After the frame handles its removal, the waiting pad fills number 5
    // while pad 6 keeps its own.
    host.DetachPad(ids[4]);
    Frame();
    Next();
    EXPECT_EQ(ReadPadBits(5), PAD_BUTTON(17));  // the waiting pad took the free number
    EXPECT_EQ(ReadPadBits(6), PAD_BUTTON(6));
}

// Numbers follow attach order and stay put when a pad leaves. The count follows the highest number
// still in use: it stays 3 after the first goes and drops to 2 when the third goes.
TEST_F(PadTest, PadsJoinAndLeaveKeepingTheirNumbers) {
    const int first = host.AttachPad("first");
    Start();
    const int second = host.AttachPad("second");
    const int third = host.AttachPad("third");
    // A single frame handles both hot-plugs.
    Frame();
    ASSERT_EQ(GetPadCount(), 3);
    host.SetPadButton(second, 1, true);
    host.SetPadButton(third, 2, true);
    host.DetachPad(first);
    Frame();
    EXPECT_EQ(GetPadCount(), 3);
    EXPECT_EQ(ReadPadBits(1), 0);
    EXPECT_EQ(ReadPadBits(2), PAD_BUTTON(2));
    EXPECT_EQ(ReadPadBits(3), PAD_BUTTON(3));
    host.DetachPad(third);
    Frame();
    EXPECT_EQ(GetPadCount(), 2);
    const int fourth = host.AttachPad("fourth");
    host.SetPadButton(fourth, 3, true);
    Frame();
    EXPECT_EQ(ReadPadBits(1), PAD_BUTTON(4));  // the first free number
}

TEST_F(PadTest, PadThatCannotBeReadKeepsItsStateAndReadsNeutralOnceRemoved) {
    const int pad = host.AttachPad("going");
    host.SetPadAxis(pad, 0, -32768);
    host.SetPadButton(pad, 4, true);
    Start();
    Next();
    ASSERT_EQ(ReadPadBits(1), PAD_LEFT | PAD_BUTTON(5));
    host.SetPadReadFails(pad, true);
    host.SetPadButton(pad, 4, false);
    Next();
    EXPECT_EQ(ReadPadBits(1), PAD_LEFT | PAD_BUTTON(5));
    EXPECT_EQ(CheckAnyInput(1), -1);
    host.DetachPad(pad);
    Next();
    EXPECT_EQ(ReadPadBits(1), 0);  // the read's message pass handled the removal
    EXPECT_EQ(CheckAnyInput(7), 0);
}

// With clock step 0 the virtual clock moves only through Next. A second read in the same
// millisecond must not reach the host, and the host's padReads counter shows whether it did.
TEST_F(PadTest, ReadsAPadAtMostOnceAMillisecondUnlessItChanged) {
    const int pad = host.AttachPad("steady");
    Start();
    host.SetClockStep(0);
    Next();
    ReadPadBits(1);
    const int reads = host.padReads;
    ReadPadBits(1);
    EXPECT_EQ(host.padReads, reads);
    host.SetPadButton(pad, 0, true);  // a change is read within the same millisecond
    EXPECT_EQ(ReadPadBits(1), PAD_BUTTON(1));
    // The change costs exactly one host read.
    EXPECT_EQ(host.padReads, reads + 1);
}

// The dead zone is a quarter of the range: 8192 and -8192 give 0, while 8193 and -8193 give 1 and
// -1. Beyond it the scale passes 500 at 20479 and -20480 and reaches exactly 1000 and -1000 at
// both ends, though the negative side is one count longer.
TEST_F(PadTest, AxisRuleHasAQuarterDeadZoneAndReachesTheEnds) {
    struct Case {
        int raw, scaled;
    };
    const Case cases[] = {
        {0, 0},          {8192, 0},     {-8192, 0},     {8193, 1},      {-8193, -1},
        {20479, 500},    {-20480, -500}, {32767, 1000},  {-32768, -1000},
    };
    for (const Case &c : cases) EXPECT_EQ(zq::ScalePadAxis(c.raw), c.scaled) << c.raw;
}

// Stick A is attached with false, as the pad that cannot vibrate is in the vibration test. Its
// name lines are therefore followed by the single effect failure.
TEST_F(PadTest, StartLogsEachPadWithItsNames) {
    host.AttachPad("Stick A", false);
    host.AttachPad("Stick B", true);
    Start();
    EndLibrary();
    std::ifstream file("Log.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    const char *lines[] = {"ジョイパッドの初期化... \r\n", "入力装置を見つけました\r\n", "\tデバイスの登録名:Stick A\r\n",
                           "\tデバイスの製品登録名:Stick A (product)\r\n", "周期的エフェクトの作成に失敗しました。\r\n",
                           "ジョイパッドの追加は正常に終了しました\r\n", "ジョイパッドの初期化は正常に終了しました\r\n",
                           "パッドの数は 2 個です\r\n"};
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order. A missing line leaves the position unchanged, so the later lines are still
    // checked.
    size_t at = 0;
    for (const char *line : lines) {
        const size_t found = log.find(Sjis(line), at);
        EXPECT_NE(found, std::string::npos) << line;
        if (found != std::string::npos) at = found;
    }
    // One pad has no rumble: one effect failure.
    const std::string effect = Sjis("周期的エフェクトの作成に失敗しました。");
    // A second search, started just past the first match, must find nothing.
    EXPECT_EQ(log.find(effect, log.find(effect) + 1), std::string::npos);
}

// Pad 1 can rumble and pad 2 cannot. Clock step 0 lets time move only through AdvanceClock. low is
// 400 of 1000 scaled onto the 16-bit motors: 400 * 0xFFFF / 1000 = 26214 on the low motor, 0 on
// the high one.
TEST_F(PadTest, VibrationPlaysForItsLengthAndStopsWhileInactive) {
    const int pad = host.AttachPad("rumble");
    host.AttachPad("still", false);
    Start();
    host.SetClockStep(0);
    const auto &rumbles = host.Pad(pad)->rumbles;
    using Motors = std::pair<int, int>;
    const Motors full{0xFFFF, 0xFFFF}, off{0, 0}, low{400 * 0xFFFF / 1000, 0};

    EXPECT_EQ(StartPadVibration(2, PAD_FULL_POWER, -1), -1);  // that pad cannot vibrate
    ASSERT_EQ(StartPadVibration(1, PAD_FULL_POWER, 100), 0);
    EXPECT_EQ(rumbles.back(), full);
    // After 60 of the 100 milliseconds the motors still run at full. After 40 more the length is
    // reached, and ProcessMessages turns them off.
    host.AdvanceClock(60);
    ASSERT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(rumbles.back(), full);
    host.AdvanceClock(40);
    ASSERT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(rumbles.back(), off);  // the length has passed

    ASSERT_EQ(StartPadVibration(1, 400, -1), 0);  // at or below half power only the low motor runs
    EXPECT_EQ(rumbles.back(), low);
    // An endless vibration is renewed: half of kRumbleHoldMilliseconds later, one more motor call
    // must have been made.
    size_t calls = rumbles.size();
    host.AdvanceClock(zq::kRumbleHoldMilliseconds / 2);
    ASSERT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(rumbles.size(), calls + 1);  // asked for again before the host lets it run out

    // While the window is inactive ProcessMessages keeps the program; the motors stop meanwhile.
    calls = rumbles.size();
    // Clock step 1 lets time pass while ProcessMessages waits for the window to return. The
    // focus-gained event is due 20 milliseconds after the loss.
    host.SetClockStep(1);
    host.PushEvent(zq::MakeHostEvent(zq::HostEventType::FocusLost));
    host.ScheduleEvent(host.Milliseconds() + 20, zq::MakeHostEvent(zq::HostEventType::FocusGained));
    ASSERT_EQ(ProcessMessages(), 0);
    // Exactly two calls are made: off when focus goes, then the low setting again when it returns.
    ASSERT_EQ(rumbles.size(), calls + 2);
    EXPECT_EQ(rumbles[calls], off);
    EXPECT_EQ(rumbles[calls + 1], low);
    ASSERT_EQ(HaltPadVibration(1), 0);
    EXPECT_EQ(rumbles.back(), off);
}

}  // namespace
