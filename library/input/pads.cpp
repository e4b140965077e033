// Joypads: up to 16 pads found when input starts and joining or leaving while the program runs,
// each read at most once a millisecond (unless it reported a change) into a state of axes scaled to
// -1000..1000 with a 25 % dead zone, a hat and 24 buttons, and turned into one bit set of
// directions and buttons; the keys assigned to those bits for each pad; and vibration played
// through the host's rumble.
//
// Pad numbers stay with a pad while it is connected: a pad that leaves frees its number, which
// reads neutral until another pad takes it. Relies on the host's joypad service and on the
// keyboard state of keyboard_mouse.cpp.
#include "input/pads.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "core/window.h"
#include "input/keyboard_mouse.h"
#include "platform/host.h"
#include "zqlib.h"

namespace zq {
namespace {

constexpr int kPadLimit = PAD_LIMIT;
constexpr int kBitRows = 32;          // one row of keys per bit of the input bit set
constexpr int kKeysPerRow = 4;
constexpr int kPadButtons = 24;       // buttons that have a bit
constexpr int kFirstButtonBit = 4;
constexpr int kAxisRange = 1000;
// The dead zone: 2500 of 10000, a quarter of the way from the centre to either end.
constexpr int kAxisDeadZone = 8192;
constexpr int kButtonHeld = 0x80;
constexpr int kFullPower = PAD_FULL_POWER;
constexpr int kMotorFull = 0xFFFF;
// Rumble is asked for again well before the host lets it run out.
constexpr uint32_t kRumbleRenewMilliseconds = kRumbleHoldMilliseconds / 2;

// The last state read: axes lX, lY, lZ, lRx, lRy, lRz in -1000..1000, the hat as kHat* bits and a
// byte per button with bit 7 set while held.
struct PadState {
    int axes[kPadAxisCount];
    int hat;
    uint8_t buttons[kPadButtonLimit];
};

struct PadRecord {
    int hostId = -1;  // the host's id of the pad; -1 for a free number
    PadState state = {};
    uint32_t lastPoll = 0;
    bool hasRumble = false;
    // Vibration: what the program asked for, and what the motors were last told.
    int playing = 0;
    int power = kFullPower;
    int playLength = -1;  // milliseconds; -1 plays until halted
    int elapsed = 0;
    uint32_t lastUpdate = 0;
    int appliedSine = 0, appliedConstant = 0, appliedPower = 0;
    uint32_t lastRumble = 0;
    char instanceName[kPadNameSize] = "";
    char productName[kPadNameSize] = "";
};

struct PadsState {
    bool started = false;
    int count = 0;  // numbers in use: 1 + the highest index of a connected pad
    PadRecord pads[kPadLimit];
    int keys[kPadLimit][kBitRows][kKeysPerRow] = {};
};

PadsState &State() {
    static PadsState state;
    return state;
}

// Pad 1's keys: numeric pad and arrows for the directions, then Z X C A S D Q W Escape space for
// buttons 1 to 10.
struct DefaultKeys {
    int bit, first, second;
};
constexpr DefaultKeys kPadOneKeys[] = {
    {0, KEY_NUMPAD2, KEY_DOWN}, {1, KEY_NUMPAD4, KEY_LEFT}, {2, KEY_NUMPAD6, KEY_RIGHT}, {3, KEY_NUMPAD8, KEY_UP},
    {4, KEY_Z, -1},             {5, KEY_X, -1},             {6, KEY_C, -1},              {7, KEY_A, -1},
    {8, KEY_S, -1},             {9, KEY_D, -1},             {10, KEY_Q, -1},             {11, KEY_W, -1},
    {12, KEY_ESCAPE, -1},       {13, KEY_SPACE, -1},
};

void ResetKeyAssignments() {
    PadsState &p = State();
    for (auto &pad : p.keys) {
        for (auto &row : pad) {
            row[0] = row[1] = -1;
            row[2] = row[3] = 0;
        }
    }
    for (const DefaultKeys &keys : kPadOneKeys) {
        p.keys[0][keys.bit][0] = keys.first;
        p.keys[0][keys.bit][1] = keys.second;
    }
}

void RecountPads() {
    PadsState &p = State();
    p.count = 0;
    for (int index = 0; index < kPadLimit; ++index)
        if (p.pads[index].hostId >= 0) p.count = index + 1;
}

int PadIndexOfHostId(int hostId) {
    for (int index = 0; index < kPadLimit; ++index)
        if (State().pads[index].hostId == hostId) return index;
    return -1;
}

// The record of a connected pad named by an input type (the keyboard bit ignored), or null.
PadRecord *ConnectedPad(int inputType) {
    const int index = (inputType & ~INPUT_KEYBOARD) - 1;
    if (index < 0 || index >= kPadLimit || State().pads[index].hostId < 0) return nullptr;
    return &State().pads[index];
}

PadState StateOfReading(const PadReading &reading) {
    PadState state = {};
    for (int axis = 0; axis < kPadAxisCount; ++axis) state.axes[axis] = ScalePadAxis(reading.axes[axis]);
    state.hat = reading.hat;
    for (int button = 0; button < kPadButtonLimit; ++button)
        if (reading.buttons & (1u << button)) state.buttons[button] = kButtonHeld;
    return state;
}

int BitsOfState(const PadState &state) {
    int bits = 0;
    if (state.axes[0] < 0 || (state.hat & kHatLeft)) bits |= PAD_LEFT;
    if (state.axes[0] > 0 || (state.hat & kHatRight)) bits |= PAD_RIGHT;
    if (state.axes[1] < 0 || (state.hat & kHatUp)) bits |= PAD_UP;
    if (state.axes[1] > 0 || (state.hat & kHatDown)) bits |= PAD_DOWN;
    for (int button = 0; button < kPadButtons; ++button)
        if (state.buttons[button] & kButtonHeld) bits |= 1 << (kFirstButtonBit + button);
    return bits;
}

// ReadPadBits without the inactive wait and the lazy start.
int PadBits(int inputType) {
    PadsState &p = State();
    const bool withKeys = (inputType & INPUT_KEYBOARD) != 0;
    const int index = (inputType & ~INPUT_KEYBOARD) - 1;
    // Numbers outside 1..16 name no pad and no row of keys.
    if (index < -1 || index >= kPadLimit) return 0;
    int bits = 0;
    if (index >= 0 && p.pads[index].hostId >= 0) {
        PollPad(index);
        bits = BitsOfState(p.pads[index].state);
    }
    if (withKeys) {
        RefreshKeyboardState();
        const int pad = index < 0 ? 0 : index;
        for (int row = 0; row < kBitRows; ++row) {
            for (int key : p.keys[pad][row]) {
                // Key code 0 is no key, like -1.
                if (key > 0 && KeyHeld(key)) bits |= 1 << row;
            }
        }
    }
    return bits;
}

// Brings one pad's motors in line with its vibration fields: the low-frequency motor plays while
// vibration plays, the high-frequency one too above half power; both stop while the window is
// inactive or when the play length has passed.
void StepPadEffect(PadRecord &pad, uint32_t now, bool active) {
    if (pad.playing && pad.playLength >= 0) {
        pad.elapsed += static_cast<int>(std::min<uint32_t>(now - pad.lastUpdate, kRumbleHoldMilliseconds));
        if (pad.elapsed >= pad.playLength) pad.playing = 0;
    }
    pad.lastUpdate = now;
    if (!pad.hasRumble) return;
    const int sine = active && pad.playing ? 1 : 0;
    const int constant = sine && pad.power > kFullPower / 2 ? 1 : 0;
    const int power = sine ? pad.power : 0;
    const bool renew = sine && now - pad.lastRumble >= kRumbleRenewMilliseconds;
    if (sine == pad.appliedSine && constant == pad.appliedConstant && power == pad.appliedPower && !renew) return;
    const int level = power * kMotorFull / kFullPower;
    ActiveHost().RumblePad(pad.hostId, sine ? level : 0, constant ? level : 0);
    pad.appliedSine = sine;
    pad.appliedConstant = constant;
    pad.appliedPower = power;
    pad.lastRumble = now;
}

// Opens an attached pad under a free number.
void AddPad(int index, int hostId) {
    PadsState &p = State();
    LogText("入力装置を見つけました\n");
    PadInfo info = {};
    if (!ActiveHost().OpenPad(hostId, &info)) {
        LogText("入力装置の取得に失敗しました\n");
        return;
    }
    PadRecord &pad = p.pads[index];
    pad = PadRecord{};
    std::snprintf(pad.instanceName, sizeof pad.instanceName, "%s", info.name);
    std::snprintf(pad.productName, sizeof pad.productName, "%s", info.product);
    RaiseLogIndent();
    LogLine("デバイスの登録名:%s", pad.instanceName);
    LogLine("デバイスの製品登録名:%s", pad.productName);
    LowerLogIndent();
    // A pad without rumble has no effect to play.
    if (!info.hasRumble) LogText("周期的エフェクトの作成に失敗しました。\n");
    pad.hasRumble = info.hasRumble;
    pad.hostId = hostId;
    pad.lastPoll = ActiveHost().Milliseconds() - 1;
    RecountPads();
    LogText("ジョイパッドの追加は正常に終了しました\n");
}

}  // namespace

int ScalePadAxis(int raw) {
    const int magnitude = raw < 0 ? -raw : raw;
    if (magnitude <= kAxisDeadZone) return 0;
    // Beyond the dead zone the rest of each half maps onto 1..1000, rounded up so that a stick
    // just past the dead zone already counts as a direction.
    const int span = (raw < 0 ? 32768 : 32767) - kAxisDeadZone;
    const int scaled = ((std::min(magnitude - kAxisDeadZone, span)) * kAxisRange + span - 1) / span;
    return raw < 0 ? -scaled : scaled;
}

int StartPads() {
    PadsState &p = State();
    ResetKeyAssignments();
    EndPads();
    if (!ActiveHost().StartPads()) return -1;
    LogText("ジョイパッドの初期化... \n");
    p.started = true;
    p.count = 0;
    JoinAttachedPads();
    LogText("ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int EndPads() {
    PadsState &p = State();
    if (!p.started) return -1;
    Host &host = ActiveHost();
    for (PadRecord &pad : p.pads) {
        if (pad.hostId < 0) continue;
        if (pad.appliedSine) host.RumblePad(pad.hostId, 0, 0);
        host.ClosePad(pad.hostId);
        pad = PadRecord{};
    }
    host.StopPads();
    p.count = 0;
    p.started = false;
    return 0;
}

void JoinAttachedPads() {
    PadsState &p = State();
    if (!p.started) return;
    int ids[kPadLimit * 4];
    const int attached = ActiveHost().ListPads(ids, static_cast<int>(std::size(ids)));
    for (int i = 0; i < attached; ++i) {
        if (PadIndexOfHostId(ids[i]) >= 0) continue;
        const int free = PadIndexOfHostId(-1);
        if (free < 0) return;  // 16 pads: the others wait until one leaves
        AddPad(free, ids[i]);
    }
}

void RemovePad(int hostId) {
    const int index = hostId >= 0 ? PadIndexOfHostId(hostId) : -1;
    if (index < 0) return;
    ActiveHost().ClosePad(hostId);
    State().pads[index] = PadRecord{};
    RecountPads();
    JoinAttachedPads();
}

int PollPad(int index) {
    if (index < 0 || index >= kPadLimit) return -1;
    PadRecord &pad = State().pads[index];
    const int hostId = pad.hostId;
    if (hostId < 0) return 0;
    Host &host = ActiveHost();
    const uint32_t now = host.Milliseconds();
    if (now == pad.lastPoll && !host.PadChanged(hostId)) return 0;
    pad.lastPoll = now;
    PadReading reading;
    if (!host.ReadPad(hostId, &reading)) {
        // The pad may be going away: let its removal, if any, be handled, then try once more. A
        // pad that cannot be read keeps its last state until it is removed.
        if (ProcessMessagesBody() != 0) return -1;
        if (pad.hostId != hostId || !host.ReadPad(hostId, &reading)) return 0;
    }
    pad.state = StateOfReading(reading);
    return 0;
}

int PadCount() { return State().count; }

bool AnyPadInput() {
    for (int index = 0; index < State().count; ++index)
        if (PadBits(index + 1) != 0) return true;
    return false;
}

void StepPadEffects() {
    PadsState &p = State();
    if (!p.started) return;
    const uint32_t now = ActiveHost().Milliseconds();
    const bool active = IsWindowActive();
    for (PadRecord &pad : p.pads)
        if (pad.hostId >= 0) StepPadEffect(pad, now, active);
}

}  // namespace zq

using namespace zq;

extern "C" int GetPadCount(void) { return PadCount(); }

extern "C" int ReadPadBits(int inputType) {
    int result;
    if (!PrepareInputRead(&result)) return result;
    return PadBits(inputType);
}

extern "C" int StartPadVibration(int inputType, int power, int milliseconds) {
    PadRecord *pad = ConnectedPad(inputType);
    if (pad == nullptr || !pad->hasRumble) return -1;
    pad->playing = 1;
    pad->power = std::clamp(power, 0, kFullPower);
    pad->playLength = milliseconds < 0 ? -1 : milliseconds;
    pad->elapsed = 0;
    const uint32_t now = ActiveHost().Milliseconds();
    pad->lastUpdate = now;
    StepPadEffect(*pad, now, IsWindowActive());
    return 0;
}

extern "C" int HaltPadVibration(int inputType) {
    PadRecord *pad = ConnectedPad(inputType);
    if (pad == nullptr) return -1;
    pad->playing = 0;
    pad->power = kFullPower;
    StepPadEffect(*pad, ActiveHost().Milliseconds(), IsWindowActive());
    return 0;
}
