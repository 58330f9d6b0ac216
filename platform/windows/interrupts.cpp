#include "platform/interrupts.h"

#include <signal.h>
#include <stdio.h>

#include "common/pending_files.h"

namespace platform {
namespace {

// Ctrl+C and Ctrl+Break reach the C runtime's handlers on a thread of their own.
constexpr int kInterrupts[] = {SIGINT, SIGBREAK, SIGTERM};

// Windows has no signal mask: holders are counted, and an interrupt that comes while there
// are any is kept here until the last one is gone.
std::atomic<int> holders{0};
std::atomic<int> held_signal{0};

void RemoveAndStop(int signal_number) {
    pending_files::RemoveAll([](const char* path) { std::remove(path); });
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void OnInterrupt(int signal_number) {
    if (holders.load() > 0) {
        // The runtime resets a handler before calling it.
        ::signal(signal_number, OnInterrupt);
        held_signal.store(signal_number);
        if (holders.load() > 0) return;
        held_signal.store(0);
    }
    RemoveAndStop(signal_number);
}

}  // namespace

void RemoveOnInterrupt(const std::atomic<const char*>* pending) {
    if (!pending_files::Add(pending)) return;
    for (const int signal_number : kInterrupts) {
        if (::signal(signal_number, OnInterrupt) == SIG_IGN) ::signal(signal_number, SIG_IGN);
    }
}

InterruptsHeld::InterruptsHeld() : previous_{} {
    holders.fetch_add(1);
}

InterruptsHeld::~InterruptsHeld() {
    if (holders.fetch_sub(1) != 1) return;
    const int signal_number = held_signal.exchange(0);
    if (signal_number != 0) RemoveAndStop(signal_number);
}

// Windows has no file-size signal: a write past a limit fails by itself.
void WritesFailPastTheFileSizeLimit() {}

}  // namespace platform
