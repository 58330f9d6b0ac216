/*
 * Replaces the program's global operator new and delete so that a chosen allocation fails as if
 * memory had run out. The forms of new defined here go through Allocate or AllocateAligned, which
 * ask ShouldFail before touching malloc; the throwing forms turn a null result into
 * std::bad_alloc. Two process-wide atomics hold the settings. Aligned blocks must go back through
 * FreeAligned, because their address is not the one malloc gave.
 */
#include "failing_new.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace failing_new {
namespace {
std::atomic<std::size_t> threshold{0};
std::atomic<long> countdown{-1};

// The size limit is tested first, so an allocation it refuses does not use up the countdown. After
// FailNth(2), fetch_sub returns 2, 1 and then 0: the third allocation fails and leaves -1, which
// means off.
bool ShouldFail(std::size_t size) {
    const std::size_t limit = threshold.load();
    if (limit != 0 && size >= limit) return true;
    if (countdown.load() < 0) return false;
    return countdown.fetch_sub(1) == 0;
}

void* Allocate(std::size_t size) noexcept {
    if (ShouldFail(size)) return nullptr;
    // malloc(0) may return null, which the callers would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

// Over-allocates with malloc and keeps malloc's pointer just before the aligned block, which
// works with every C library (Windows' has no posix_memalign).
void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (ShouldFail(size)) return nullptr;
    const auto requested = static_cast<std::size_t>(alignment);
    // At least pointer alignment, so that the slot before the block can hold a pointer.
    const std::size_t align = requested < sizeof(void*) ? sizeof(void*) : requested;
    // Without this test the sum below could wrap round and malloc would give too small a block.
    if (size > SIZE_MAX - align - sizeof(void*)) return nullptr;
    void* raw = std::malloc(size + align + sizeof(void*));
    if (raw == nullptr) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Rounds up to a multiple of align, a power of two. With 8-byte pointers, raw 0x1010 and align
    // 64, start is 0x1018 and aligned 0x1040, leaving the slot at 0x1038 inside the block.
    const std::uintptr_t aligned = (start + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}
}  // namespace

void FreeAligned(void* p) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

void FailFrom(std::size_t bytes) {
    threshold = bytes;
}

void FailNth(long n) {
    countdown = n;
}

bool Pending() {
    return countdown.load() >= 0;
}

}  // namespace failing_new

void* operator new(std::size_t size) {
    if (void* p = failing_new::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failing_new::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return failing_new::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = failing_new::AllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    failing_new::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    failing_new::FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    failing_new::FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    failing_new::FreeAligned(p);
}
