/*
 * Cuts or extends an open file to a given length, repeating ftruncate on EINTR; a length beyond
 * off_t fails with EFBIG before the call.
 */
#include "platform/file_resize.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace platform {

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
