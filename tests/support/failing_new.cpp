#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_new {
namespace {
std::atomic<std::size_t> threshold{0};
std::atomic<long> countdown{-1};

bool ShouldFail(std::size_t size) {
    const std::size_t limit = threshold.load();
    if (limit != 0 && size >= limit) return true;
    if (countdown.load() < 0) return false;
    return countdown.fetch_sub(1) == 0;
}

void* Allocate(std::size_t size) noexcept {
    if (ShouldFail(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (ShouldFail(size)) return nullptr;
    void* p = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) !=
        0) {
        return nullptr;
    }
    return p;
}
}  // namespace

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
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
