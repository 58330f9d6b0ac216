#include "kq3/file_byte_source.h"

#include <cerrno>

#include "platform/file_access.h"

namespace kq3 {

FileByteSource::FileByteSource(const char* path) {
    if (path == nullptr) {
        error_number_ = EINVAL;
        return;
    }
    uint64_t size = 0;
    const int fd = platform::OpenForReading(path, &size);
    if (fd < 0) {
        error_number_ = errno;
        return;
    }
    fd_ = fd;
    size_ = size;
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) platform::CloseFile(fd_);
}

bool FileByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (fd_ < 0 || !RangeInside(offset, length, size_)) return false;
    return platform::ReadAt(fd_, offset, length, dest);
}

}  // namespace kq3
