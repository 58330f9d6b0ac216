// The files that an interrupt removes before it ends the process, for the interrupt handlers
// of both systems. The handler reads them, so everything here is a lock-free atomic.
#pragma once

#include <atomic>

namespace platform::pending_files {

inline std::atomic<const std::atomic<const char*>*> slots[4] = {};
inline std::atomic<bool> handlers_installed{false};
static_assert(std::atomic<const std::atomic<const char*>*>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);

// Takes a slot for pending unless it has one (no fifth); true when the handlers are still to
// be installed, once for the process.
inline bool Add(const std::atomic<const char*>* pending) {
    for (auto& slot : slots) {
        const std::atomic<const char*>* taken = slot.load();
        if (taken == pending) break;
        if (taken == nullptr) {
            slot.store(pending);
            break;
        }
    }
    return !handlers_installed.exchange(true);
}

// Removes every file named now, with remove (which must be safe in a signal handler).
template <typename Remove>
void RemoveAll(Remove remove) {
    for (const auto& slot : slots) {
        const std::atomic<const char*>* pending = slot.load();
        if (pending == nullptr) continue;
        if (const char* path = pending->load()) remove(path);
    }
}

}  // namespace platform::pending_files
