#include "platform/lock.h"

#include <mutex>

namespace platform {

struct Lock::State {
    std::mutex mutex;
};

Lock::Lock() : state_(std::make_unique<State>()) {}
Lock::~Lock() = default;

void Lock::lock() {
    state_->mutex.lock();
}

void Lock::unlock() {
    state_->mutex.unlock();
}

}  // namespace platform
