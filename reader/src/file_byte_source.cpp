/*
 * Reads byte ranges from an open file and tells whether it is still the file first seen. The
 * constructor keeps an identity taken from the file's status. Reads are bounded by the size in
 * that identity, and unchanged() compares it with a fresh status of the same descriptor.
 */
#include "kq3/file_byte_source.h"

#include <cerrno>

#include "platform/file_access.h"

namespace kq3 {

namespace {

FileIdentity IdentityOf(const platform::FileStatus& status) {
    FileIdentity identity;
    identity.device = status.device;
    identity.inode = status.inode;
    identity.size = status.size;
    identity.modified_seconds = status.modified_seconds;
    identity.modified_nanoseconds = status.modified_nanoseconds;
    identity.changed_seconds = status.changed_seconds;
    identity.changed_nanoseconds = status.changed_nanoseconds;
    return identity;
}

}  // namespace

FileByteSource::FileByteSource(const char* path) {
    if (path == nullptr) {
        error_number_ = EINVAL;
        return;
    }
    platform::FileStatus status;
    const int fd = platform::OpenForReading(path, &status);
    if (fd < 0) {
        // Taken at once, before another call can overwrite errno.
        error_number_ = errno;
        return;
    }
    fd_ = fd;
    identity_ = IdentityOf(status);
    settled_ = status.settled;
}

bool FileByteSource::unchanged() const {
    platform::FileStatus status;
    // A file not settled at opening never counts as unchanged, even when its identity still
    // matches.
    return fd_ >= 0 && settled_ && platform::StatusOf(fd_, &status) &&
           IdentityOf(status) == identity_;
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) platform::CloseFile(fd_);
}

bool FileByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    // Bytes appended after opening stay out of reach: with 100 recorded, offset 96 and length 8
    // fail.
    if (fd_ < 0 || !RangeInside(offset, length, identity_.size)) return false;
    return platform::ReadAt(fd_, offset, length, dest);
}

bool KeptFileSource::unchanged() const {
    platform::FileStatus status;
    // Unlike FileByteSource, a matching identity is enough here; settled plays no part.
    return fd_ >= 0 && platform::StatusOf(fd_, &status) && IdentityOf(status) == identity_;
}

bool KeptFileSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (fd_ < 0 || !RangeInside(offset, length, identity_.size)) return false;
    return platform::ReadAt(fd_, offset, length, dest);
}

}  // namespace kq3
