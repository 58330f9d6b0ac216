// Interrupts that end the process (SIGINT, SIGTERM, and SIGHUP where there is one) while it
// has a temporary file that must not be left behind.
#pragma once

#include <atomic>

namespace platform {

// From now on an interrupt removes the file named by *pending, when that is not null, and then
// ends the process as the interrupt would have. An interrupt the caller ignores (nohup, a
// background job) stays ignored. Up to four such names, each registered once from the main
// thread; a fifth is not removed.
void RemoveOnInterrupt(const std::atomic<const char*>* pending);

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
