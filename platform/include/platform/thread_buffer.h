// A buffer of the calling thread's own, made on its first use and freed when the thread ends.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// The calling thread's buffer: size bytes aligned to alignment. There is one such buffer to a
// thread, so every call passes the same size and alignment. Throws std::bad_alloc.
unsigned char* ThreadBuffer(size_t size, std::align_val_t alignment);

}  // namespace platform
