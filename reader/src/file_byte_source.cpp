#include "kq3/file_byte_source.h"

#include <cerrno>

#include "platform/file_access.h"

namespace kq3 {

FileByteSource::FileByteSource(const char* path) {
    if (path == nullptr) {
        error_number_ = EINVAL;
        return;
    }
    platform::FileStatus status;
    const int fd = platform::OpenForReading(path, &status);
    if (fd < 0) {
        error_number_ = errno;
        return;
    }
    fd_ = fd;
    identity_.device = status.device;
    identity_.inode = status.inode;
    identity_.size = status.size;
    identity_.modified_seconds = status.modified_seconds;
    identity_.modified_nanoseconds = status.modified_nanoseconds;
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) platform::CloseFile(fd_);
}

bool FileByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (fd_ < 0 || !RangeInside(offset, length, identity_.size)) return false;
    return platform::ReadAt(fd_, offset, length, dest);
}

}  // namespace kq3
