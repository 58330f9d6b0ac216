// Where parsing takes its bytes from. Parsing only ever asks for a size and for ranges of
// bytes, so a file and a block of memory are read by the same code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq3 {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Number of bytes the source holds.
    virtual uint64_t size() const = 0;

    // Copies exactly length bytes starting at offset into dest. Returns false when the range
    // is not wholly inside the source or the bytes could not be read; dest may then hold part
    // of the range.
    virtual bool read_at(uint64_t offset, size_t length, void* dest) const = 0;
};

// Whether [offset, offset + length) lies inside [0, size), without overflowing.
constexpr bool RangeInside(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace kq3
