#include "platform/thread_buffer.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// A thread_local object with a destructor, in a DLL built with this runtime, makes the host
// process hang when it exits. Fiber-local storage frees the buffer at thread end instead.

std::atomic<size_t> block_alignment{alignof(std::max_align_t)};

void WINAPI FreeBlock(void* data) {
    if (data != nullptr) ::operator delete (data, std::align_val_t{block_alignment.load()});
}

struct Slot {
    Slot() : index(FlsAlloc(FreeBlock)) {}
    // Unloading the DLL frees every thread's buffer, and no callback is left behind.
    ~Slot() {
        if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    DWORD index;
};

Slot& TheSlot() {
    static Slot slot;
    return slot;
}

}  // namespace

unsigned char* ThreadBuffer(size_t size, std::align_val_t alignment) {
    const Slot& slot = TheSlot();
    if (slot.index == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
    if (void* data = FlsGetValue(slot.index)) return static_cast<unsigned char*>(data);
    block_alignment.store(static_cast<size_t>(alignment));
    void* data = ::operator new(size, alignment);
    if (!FlsSetValue(slot.index, data)) {
        ::operator delete(data, alignment);
        throw std::bad_alloc();
    }
    return static_cast<unsigned char*>(data);
}

}  // namespace platform
