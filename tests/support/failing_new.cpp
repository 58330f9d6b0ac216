#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace failing_new {
namespace {
std::atomic<std::size_t> threshold{0};

void* Allocate(std::size_t size) noexcept {
    const std::size_t limit = threshold.load();
    if (limit != 0 && size >= limit) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void FailFrom(std::size_t bytes) {
    threshold = bytes;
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
