#include "platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include "common/pending_files.h"

namespace platform {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: remove the file, then end the process the way the signal would
// have ended it.
void RemoveAndStop(int signal_number) {
    pending_files::RemoveAll([](const char* path) { ::unlink(path); });
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // blocked until the handler returns, then fatal
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kInterrupts) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void RemoveOnInterrupt(const std::atomic<const char*>* pending) {
    if (!pending_files::Add(pending)) return;
    for (const int signal_number : kInterrupts) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveAndStop;
        action.sa_mask = InterruptSet();
        ::sigaction(signal_number, &action, nullptr);
    }
}

void WritesFailPastTheFileSizeLimit() {
    // Kept ignored where the caller ignores it already; otherwise ignored from now on.
    ::signal(SIGXFSZ, SIG_IGN);
}

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 16);

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = InterruptSet();
    ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(previous_));
}

InterruptsHeld::~InterruptsHeld() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

}  // namespace platform
