#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

void SetErrnoFromLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
            break;
    }
}

// The largest single ReadFile or _write request; both take 32-bit counts.
constexpr size_t kMaxRequest = size_t{1} << 30;

}  // namespace

int OpenForReading(const char* path, uint64_t* size) {
    int fd = -1;
    if (_sopen_s(&fd, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) {
        // The C runtime cannot open a directory at all; say so as on other systems.
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EISDIR;
        }
        return -1;
    }
    struct _stati64 status {};
    if (_fstati64(fd, &status) != 0) {
        const int reason = errno;
        _close(fd);
        errno = reason;
        return -1;
    }
    if ((status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        errno = (status.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
        return -1;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return fd;
}

bool ReadAt(int fd, uint64_t offset, size_t length, void* dest) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    auto* out = static_cast<unsigned char*>(dest);
    while (length > 0) {
        // The offset travels in the OVERLAPPED record, so reads need no shared file position.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD request = static_cast<DWORD>(length < kMaxRequest ? length : kMaxRequest);
        DWORD got = 0;
        if (!ReadFile(file, out, request, &got, &at)) {
            if (GetLastError() != ERROR_HANDLE_EOF) SetErrnoFromLastError();
            return false;
        }
        if (got == 0) return false;  // the file shrank since it was opened
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

bool WriteAll(int fd, const void* bytes, size_t length) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const unsigned request = static_cast<unsigned>(length < kMaxRequest ? length : kMaxRequest);
        const int written = _write(fd, in, request);
        if (written < 0) return false;
        in += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool FlushToDisk(int fd) {
    return _commit(fd) == 0;
}

bool CloseFile(int fd) {
    return _close(fd) == 0;
}

int CreateFileBeside(const std::string& target, std::string* path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp%05lx%04x",
                      static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFFF),
                      (counter.fetch_add(1) + static_cast<unsigned>(GetTickCount())) & 0xFFFF);
        const std::string name = target + suffix;
        int fd = -1;
        const int failure =
            _sopen_s(&fd, name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (failure == 0) {
            *path = name;
            return fd;
        }
        if (failure != EEXIST) {
            errno = failure;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool MakeReadableByAll(int /*fd*/) {
    // A new file takes the access rules of its directory; there is nothing to widen.
    return true;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    // Write-through: the move is on the disk when this returns.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromLastError();
    return false;
}

void SyncDirectoryOf(const std::string& /*path*/) {
    // MoveReplacing moves with write-through already.
}

bool RemoveFile(const std::string& path) {
    return _unlink(path.c_str()) == 0;
}

size_t LongestPath() {
    // The ANSI calls stop at MAX_PATH characters, terminator included.
    return MAX_PATH - 1;
}

}  // namespace platform
