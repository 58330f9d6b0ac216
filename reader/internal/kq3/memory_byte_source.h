// Bytes of a block of memory that the caller keeps alive, for tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kq3/byte_source.h"

namespace kq3 {

class MemoryByteSource final : public ByteSource {
  public:
    MemoryByteSource(const void* data, size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, size_t length, void* dest) const override;

  private:
    const unsigned char* data_;
    size_t size_;
};

}  // namespace kq3
