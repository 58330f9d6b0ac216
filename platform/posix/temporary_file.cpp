/*
 * Creates uniquely named files in TMPDIR, or in /tmp when that is unset or empty, and appends text
 * to a file with a single write.
 */
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

int CreateTemporaryFile(const std::string& prefix, std::string* path) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) *path = pattern;
    return fd;
}

bool AppendInOneWrite(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // A short write counts as failure: writing the rest separately could let another appender's
    // text come in between.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

}  // namespace platform
