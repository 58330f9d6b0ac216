// A plain exclusive lock of the system (a critical section on Windows); usable with
// std::lock_guard.
#pragma once

#include <memory>

namespace platform {

class Lock {
  public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
