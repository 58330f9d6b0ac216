/*
 * Cuts or extends an open file with _chsize_s, passing its returned error code on in errno; a
 * length beyond INT64_MAX fails with EFBIG.
 */
#include "platform/file_resize.h"

#include <io.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool SetFileSize(int fd, uint64_t length) {
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    const errno_t failure = _chsize_s(fd, static_cast<__int64>(length));
    if (failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace platform
