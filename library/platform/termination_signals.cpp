// Termination signals turned into a flag that the message processing reads on the main thread.
// The handler only stores to a lock-free atomic, which is safe inside a signal handler.
#include "platform/termination_signals.h"

#include <atomic>
#include <csignal>

namespace zq {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct HandlerState {
    bool installed = false;
    struct sigaction previous[kSignalCount];
};

HandlerState &State() {
    static HandlerState state;
    return state;
}

void OnTerminationSignal(int signalNumber) {
    if (requested.exchange(1) == 0) return;
    // Asked twice: the program did not come round to ending; let the signal end it.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

void InstallTerminationHandlers() {
    HandlerState &s = State();
    if (s.installed) return;
    requested.store(0);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kSignals[i], nullptr, &s.previous[i]);
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        if (s.previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
    s.installed = true;
}

void RestoreTerminationHandlers() {
    HandlerState &s = State();
    if (!s.installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &s.previous[i], nullptr);
    s.installed = false;
}

bool TerminationRequested() { return requested.load(std::memory_order_relaxed) != 0; }

}  // namespace zq
