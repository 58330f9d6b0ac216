// Bytes of a regular file, read at 64-bit offsets.
#pragma once

#include <cstdint>

#include "kq3/byte_source.h"

namespace kq3 {

class FileByteSource final : public ByteSource {
  public:
    // Opens path read-only and takes its current size. Anything but a regular file is refused;
    // is_open() tells whether the file is usable and error_number() why not (an errno value).
    explicit FileByteSource(const char* path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int error_number() const { return error_number_; }

    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, size_t length, void* dest) const override;

  private:
    int fd_ = -1;
    int error_number_ = 0;
    uint64_t size_ = 0;
};

}  // namespace kq3
