#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <limits>

namespace platform {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace {

void FillStatus(const struct stat& status, FileStatus* file_status) {
    file_status->device = static_cast<uint64_t>(status.st_dev);
    file_status->inode = static_cast<uint64_t>(status.st_ino);
    file_status->size = static_cast<uint64_t>(status.st_size);
    file_status->modified_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    file_status->modified_nanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    file_status->changed_seconds = static_cast<int64_t>(status.st_ctim.tv_sec);
    file_status->changed_nanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
}

int64_t Nanoseconds(const timespec& at) {
    return static_cast<int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// Whether the last change, stamped at changed (ns), lies far enough in the past to tell a
// later change; if not, waits until it does and says false. File systems stamp changes from
// the coarse clock, so two changes within one tick can get equal stamps; and a write stamps
// the change before it copies its bytes, so a file changed a moment ago may still be taking
// them. A few milliseconds after its last change a file is taken as at rest.
// The age is measured on the fine clock: a system that stamps a file whose times were asked
// for at full resolution gives stamps up to a tick or more ahead of the coarse clock, which
// would look like a stamp from the future and skip the wait.
bool SettledAfterWaiting(int64_t changed) {
    constexpr int64_t kRest = 5000000;  // ns
    timespec resolution{};
    timespec now{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0 ||
        ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return true;
    }
    const int64_t rest = std::max<int64_t>(Nanoseconds(resolution), kRest);
    const int64_t left = changed + rest - Nanoseconds(now);
    // A stamp far ahead of the clock (set back meanwhile): no waiting can help.
    if (left <= 0 || left > 2 * rest) return true;
    // Past the coarse clock's next step too, which may lag the sleep by up to a tick.
    const timespec pause{0, static_cast<long>(left + Nanoseconds(resolution))};
    ::nanosleep(&pause, nullptr);
    return false;
}

}  // namespace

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
    // A file that changes tick after tick never settles: its status is then marked so, and
    // whoever compares it takes the file as changed.
    FillStatus(status, file_status);
    file_status->settled = false;
    for (int tries = 0; tries < 4 && !file_status->settled; ++tries) {
        file_status->settled = SettledAfterWaiting(Nanoseconds(status.st_ctim));
        if (file_status->settled) break;
        if (!StatusOf(fd, file_status)) {
            const int reason = errno;
            ::close(fd);
            errno = reason;
            return -1;
        }
        // Unchanged through the wait: at rest now.
        file_status->settled = file_status->changed_seconds == status.st_ctim.tv_sec &&
                               file_status->changed_nanoseconds == status.st_ctim.tv_nsec;
        status.st_ctim.tv_sec = file_status->changed_seconds;
        status.st_ctim.tv_nsec = file_status->changed_nanoseconds;
    }
    return fd;
}

bool StatusOf(int fd, FileStatus* file_status) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    FillStatus(status, file_status);
    return true;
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

WriteDestination DestinationOf(const std::string& path) {
    std::string current = path;
    // As many links as the system follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) return {current, false};  // a new file
        if (S_ISLNK(status.st_mode)) {
            std::string text(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1,
                             '\0');
            const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
            if (length < 0 || static_cast<size_t>(length) >= text.size()) return {current, false};
            text.resize(static_cast<size_t>(length));
            if (text.empty() || text[0] == '/') {
                current = text;
            } else {
                const size_t slash = current.rfind('/');
                current = slash == std::string::npos ? text : current.substr(0, slash + 1) + text;
            }
            continue;
        }
        return {current, !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)};
    }
    // A loop of links: the write fails at the name as given, as it would anyway.
    return {path, false};
}

int OpenForWritingThrough(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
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
