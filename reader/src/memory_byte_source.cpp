/*
 * Serves reads by copying from a memory block after a range check.
 */
#include "kq3/memory_byte_source.h"

#include <cstring>

namespace kq3 {

bool MemoryByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (!RangeInside(offset, length, size_)) return false;
    // An empty block's pointer may be null.
    if (length > 0) std::memcpy(dest, data_ + offset, length);
    return true;
}

}  // namespace kq3
