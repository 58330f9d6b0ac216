#include "platform/lock.h"

#include <windows.h>

namespace platform {

struct Lock::State {
    State() { InitializeCriticalSection(&section); }
    ~State() { DeleteCriticalSection(&section); }
    CRITICAL_SECTION section;
};

Lock::Lock() : state_(std::make_unique<State>()) {}
Lock::~Lock() = default;

void Lock::lock() {
    EnterCriticalSection(&state_->section);
}

void Lock::unlock() {
    LeaveCriticalSection(&state_->section);
}

}  // namespace platform
