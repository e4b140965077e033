// Joypads inside the library: start and end with input, the read used by the any-input check, the
// hot-plug handling of the window's messages and the per-pass vibration step.
#pragma once

namespace zq {

int StartPads();              // 0, or -1 when the host has no joypad service
int EndPads();                // -1 when pads were not started, else 0
int PollPad(int index);       // 0, or -1 for an index above 15 or when the program must end
int PadCount();               // pad slots in use: the highest pad number still connected
bool AnyPadInput();           // some connected pad reports a direction or a button
void JoinAttachedPads();      // a pad was plugged in: attached pads not yet read join
void RemovePad(int hostId);   // a pad was unplugged: its number reads neutral from now on
void StepPadEffects();        // vibration: starts, stops and times out the pads' rumble

// The rule that turns a raw axis (-32768..32767) into -1000..1000 with the 25 % dead zone.
int ScalePadAxis(int raw);

}  // namespace zq
