#include "kq3/file_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace kq3 {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

FileByteSource::FileByteSource(const char* path) {
    if (path == nullptr) {
        error_number_ = EINVAL;
        return;
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_number_ = errno;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error_number_ = errno;
        ::close(fd);
        return;
    }
    // pread on a directory, pipe or device does not give the fixed-size view parsing needs.
    if (!S_ISREG(status.st_mode)) {
        error_number_ = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return;
    }
    fd_ = fd;
    identity_.device = static_cast<uint64_t>(status.st_dev);
    identity_.inode = static_cast<uint64_t>(status.st_ino);
    identity_.size = static_cast<uint64_t>(status.st_size);
    identity_.modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    identity_.modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileByteSource::read_at(uint64_t offset, size_t length, void* dest) const {
    if (fd_ < 0 || !RangeInside(offset, length, identity_.size)) return false;
    auto* out = static_cast<unsigned char*>(dest);
    while (length > 0) {
        // The size came from st_size, so offset fits in off_t here.
        const size_t request = length < static_cast<size_t>(std::numeric_limits<ssize_t>::max())
                                   ? length
                                   : static_cast<size_t>(std::numeric_limits<ssize_t>::max());
        const ssize_t got = ::pread(fd_, out, request, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;  // the file shrank since it was opened
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace kq3
