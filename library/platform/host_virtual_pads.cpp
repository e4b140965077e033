// The virtual host's joypads: pads the test plugs in and out, whose axes, buttons and hat it sets,
// and a record of the rumble asked of them.
#include "platform/host_virtual.h"

#include <cstdio>

namespace zq {

// Fails only when the test has removed the pad service, leaving the message as the last error.
bool VirtualHost::StartPads() {
    if (noPadService_) {
        std::snprintf(error_, sizeof error_, "no joypad service");
        return false;
    }
    padsStarted = true;
    return true;
}

// Closes every pad but leaves them attached, so they list again after a restart.
void VirtualHost::StopPads() {
    for (VirtualPad &pad : pads_) pad.open = false;
    padsStarted = false;
}

// Lists nothing before StartPads; otherwise attached pads in the order they were plugged in, up to
// capacity, skipping detached ones still kept in pads_.
int VirtualHost::ListPads(int *ids, int capacity) {
    int count = 0;
    for (const VirtualPad &pad : pads_)
        if (padsStarted && pad.attached && count < capacity) ids[count++] = pad.id;
    return count;
}

bool VirtualHost::OpenPad(int id, PadInfo *out) {
    VirtualPad *pad = FindPad(id);
    // A pad can be open only once, so a second open fails until ClosePad.
    if (!padsStarted || !pad || !pad->attached || pad->open) return false;
    pad->open = true;
    std::snprintf(out->name, sizeof out->name, "%s", pad->name);
    // The product is the name, cut to 200 characters, with a suffix, so tests can tell the two
    // fields apart.
    std::snprintf(out->product, sizeof out->product, "%.200s (product)", pad->name);
    out->hasRumble = pad->hasRumble;
    return true;
}

void VirtualHost::ClosePad(int id) {
    VirtualPad *pad = FindPad(id);
    if (pad) pad->open = false;
}

bool VirtualHost::PadChanged(int id) {
    const VirtualPad *pad = FindPad(id);
    return pad && pad->open && pad->changed;
}

bool VirtualHost::ReadPad(int id, PadReading *out) {
    VirtualPad *pad = FindPad(id);
    if (!pad || !pad->open) return false;
    // Counted once the pad is open, so failing reads of a detached pad or one set to fail count
    // too; changed clears only on success.
    ++padReads;
    if (!pad->attached || pad->readFails) return false;
    *out = pad->state;
    pad->changed = false;
    return true;
}

bool VirtualHost::RumblePad(int id, int lowFrequency, int highFrequency) {
    VirtualPad *pad = FindPad(id);
    if (!pad || !pad->open || !pad->hasRumble) return false;
    // Values are recorded as given, without clamping.
    pad->rumbles.emplace_back(lowFrequency, highFrequency);
    return true;
}

int VirtualHost::AttachPad(const char *name, bool hasRumble) {
    VirtualPad pad;
    // Ids start at 100 and only grow, so a detached pad's id is never reused; the PadAdded event
    // carries the id in x.
    pad.id = nextPadId_++;
    pad.attached = true;
    pad.hasRumble = hasRumble;
    std::snprintf(pad.name, sizeof pad.name, "%s", name);
    pads_.push_back(pad);
    PushEvent(MakeHostEvent(HostEventType::PadAdded, 0, pad.id));
    return pad.id;
}

// The entry stays, so Pad still finds a detached pad, and a second detach announces nothing.
void VirtualHost::DetachPad(int id) {
    VirtualPad *pad = FindPad(id);
    if (!pad || !pad->attached) return;
    pad->attached = false;
    PushEvent(MakeHostEvent(HostEventType::PadRemoved, 0, id));
}

void VirtualHost::SetPadAxis(int id, int axis, int value) {
    VirtualPad *pad = FindPad(id);
    if (!pad || axis < 0 || axis >= kPadAxisCount) return;
    pad->state.axes[axis] = value;
    pad->changed = true;
}

void VirtualHost::SetPadButton(int id, int button, bool down) {
    VirtualPad *pad = FindPad(id);
    if (!pad || button < 0 || button >= kPadButtonLimit) return;
    if (down) pad->state.buttons |= 1u << button;
    else pad->state.buttons &= ~(1u << button);
    pad->changed = true;
}

// The bits are stored as given, replacing the whole hat.
void VirtualHost::SetPadHat(int id, int hatBits) {
    VirtualPad *pad = FindPad(id);
    if (!pad) return;
    pad->state.hat = hatBits;
    pad->changed = true;
}

void VirtualHost::SetPadReadFails(int id, bool fails) {
    VirtualPad *pad = FindPad(id);
    if (pad) pad->readFails = fails;
}

const VirtualHost::VirtualPad *VirtualHost::Pad(int id) const {
    for (const VirtualPad &pad : pads_)
        if (pad.id == id) return &pad;
    return nullptr;
}

// Reuses Pad's search; casting away const is sound here because pads_ itself is not const.
VirtualHost::VirtualPad *VirtualHost::FindPad(int id) { return const_cast<VirtualPad *>(Pad(id)); }

}  // namespace zq
