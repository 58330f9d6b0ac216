// Interrupts that end the process (SIGINT, SIGTERM, and SIGHUP and SIGQUIT where there are
// such) while it has a temporary file that must not be left behind.
#pragma once

#include <atomic>

namespace platform {

// From now on an interrupt removes the file named by *pending, when that is not null, and then
// ends the process as the interrupt would have. An interrupt the caller ignores (nohup, a
// background job) stays ignored. Up to four such names, each registered once from the main
// thread; a fifth is not removed.
void RemoveOnInterrupt(const std::atomic<const char*>* pending);

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, "File too large",
// from now on, instead of ending the process with SIGXFSZ and leaving its temporary file:
// for a program whose writes report their failures and remove what they leave. Changes the
// disposition for the whole process, so it is for programs, not for libraries.
void WritesFailPastTheFileSizeLimit();

// Holds back those interrupts while it lives: one that arrives meanwhile takes effect when the
// last holder is gone. Holders nest.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    // The signal mask to return to, where the system has one.
    alignas(16) unsigned char previous_[128];
};

}  // namespace platform
