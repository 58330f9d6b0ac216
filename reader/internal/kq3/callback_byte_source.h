// Bytes from a caller's read-at callback (kq3_read_at of kq3/kq3.h) over a source of a size
// the caller states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kq3/byte_source.h"
#include "kq3/kq3.h"

namespace kq3 {

class CallbackByteSource final : public ByteSource {
  public:
    CallbackByteSource(kq3_read_at read_at, void* context, uint64_t size)
        : read_at_(read_at), context_(context), size_(size) {}

    uint64_t size() const override { return size_; }

    // Calls the callback until the range is filled. A call that fails (-1 or any negative
    // count), that gives nothing before the range is filled, or that claims more than it was
    // asked for ends the read as failed.
    bool read_at(uint64_t offset, size_t length, void* dest) const override;

  private:
    kq3_read_at read_at_;
    void* context_;
    uint64_t size_;
};

}  // namespace kq3
