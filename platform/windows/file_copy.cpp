/*
 * Copies a byte range between two descriptors through a heap buffer of at most 1 MiB, and sets a
 * file's length. Each pass reads a piece with ReadAt and writes it with WriteAt, at offsets that
 * advance together, so a failure midway leaves the earlier pieces written.
 */
#include "platform/file_copy.h"

#include <io.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/file_access.h"

namespace platform {

bool CopyRange(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset, uint64_t length) {
    constexpr uint64_t kBufferSize = 1 << 20;
    if (from_offset > INT64_MAX - length || to_offset > INT64_MAX - length) {
        errno = EFBIG;
        return false;
    }
    const size_t size = static_cast<size_t>(length < kBufferSize ? length : kBufferSize);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (buffer == nullptr) {
        errno = ENOMEM;
        return false;
    }
    while (length > 0) {
        // The last piece may be shorter than the buffer: 2.5 MiB go as 1, 1 and 0.5 MiB.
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

bool SetFileSize(int fd, uint64_t length) {
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    // The error code comes back as the result, and is handed on through errno.
    const errno_t failure = _chsize_s(fd, static_cast<__int64>(length));
    if (failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace platform
