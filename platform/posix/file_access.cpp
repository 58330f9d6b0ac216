#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>

namespace platform {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

int OpenForReading(const char* path, FileStatus* file_status) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    // pread on a directory, pipe or device does not give the fixed-size view parsing needs.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    file_status->device = static_cast<uint64_t>(status.st_dev);
    file_status->inode = static_cast<uint64_t>(status.st_ino);
    file_status->size = static_cast<uint64_t>(status.st_size);
    file_status->modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    file_status->modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    return fd;
}

bool ReadAt(int fd, uint64_t offset, size_t length, void* dest) {
    auto* out = static_cast<unsigned char*>(dest);
    while (length > 0) {
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const size_t request = length < static_cast<size_t>(std::numeric_limits<ssize_t>::max())
                                   ? length
                                   : static_cast<size_t>(std::numeric_limits<ssize_t>::max());
        const ssize_t got = ::pread(fd, out, request, static_cast<off_t>(offset));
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

bool WriteAll(int fd, const void* bytes, size_t length) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, in, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        in += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteAt(int fd, uint64_t offset, const void* bytes, size_t length) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            errno = EFBIG;
            return false;
        }
        const ssize_t written = ::pwrite(fd, in, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        in += written;
        offset += static_cast<uint64_t>(written);
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool FlushToDisk(int fd) {
    return ::fsync(fd) == 0;
}

bool CloseFile(int fd) {
    return ::close(fd) == 0;
}

int CreateNewFile(const std::string& path) {
    // Mode 0666 given to open itself, unlike mkstemp's 0600, so that the kernel applies the
    // umask and any default ACL exactly as for a new file: reading the umask would need
    // umask(2), which changes it for every thread for a moment.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

size_t LongestPath() {
    return PATH_MAX - 1;
}

}  // namespace platform
