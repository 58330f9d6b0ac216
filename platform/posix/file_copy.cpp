/*
 * Copies a byte range between two descriptors at given offsets, and sets a file's length. On Linux
 * copy_file_range is tried first; when it fails with an error that means it cannot serve these
 * files, the rest goes through a heap buffer with ReadAt and WriteAt. Both offsets and the
 * remaining length advance together after each piece, so the buffer takes over exactly where the
 * kernel stopped.
 */
#include "platform/file_copy.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "platform/file_access.h"

namespace platform {

namespace {

constexpr uint64_t kBufferSize = 1 << 20;

bool CopyThroughBuffer(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset,
                       uint64_t length) {
    // No larger than the range: 5000 bytes take a 5000-byte buffer, while 2.5 MiB take a 1 MiB
    // buffer and three passes of 1, 1 and 0.5 MiB.
    const size_t size = static_cast<size_t>(length < kBufferSize ? length : kBufferSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (buffer == nullptr) {
        errno = ENOMEM;
        return false;
    }
    while (length > 0) {
        const size_t piece = static_cast<size_t>(length < size ? length : size);
        if (!ReadAt(from_fd, from_offset, piece, buffer.get())) {
            if (errno == 0) errno = EIO;
            return false;
        }
        if (!WriteAt(to_fd, to_offset, buffer.get(), piece)) return false;
        from_offset += piece;
        to_offset += piece;
        length -= piece;
    }
    return true;
}

}  // namespace

bool CopyRange(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset, uint64_t length) {
    constexpr uint64_t kLargestOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    if (from_offset > kLargestOffset - length || to_offset > kLargestOffset - length) {
        errno = EFBIG;
        return false;
    }
#if defined(__linux__)
    // The kernel copies page to page (or shares the blocks, where the filesystem can); a
    // filesystem or kernel that cannot leaves the rest to the buffer.
    while (length > 0) {
        // Given offsets by pointer, the call leaves both descriptors' file positions alone and
        // moves these copies instead; the real offsets are advanced below by the count it returns.
        off_t in = static_cast<off_t>(from_offset);
        off_t out = static_cast<off_t>(to_offset);
        // At most 1 GiB is asked for at once. The kernel may copy less, so a 3 GiB range takes
        // three calls or more.
        const size_t request = static_cast<size_t>(length < (1u << 30) ? length : (1u << 30));
        const ssize_t copied = ::copy_file_range(from_fd, &in, to_fd, &out, request, 0);
        if (copied < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == ETXTBSY || errno == EPERM) {
                break;
            }
            return false;
        }
        if (copied == 0) {
            errno = EIO;  // the source ends early
            return false;
        }
        from_offset += static_cast<uint64_t>(copied);
        to_offset += static_cast<uint64_t>(copied);
        length -= static_cast<uint64_t>(copied);
    }
    if (length == 0) return true;
#endif
    return CopyThroughBuffer(from_fd, from_offset, to_fd, to_offset, length);
}

bool SetFileSize(int fd, uint64_t length) {
    if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return false;
    }
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace platform
