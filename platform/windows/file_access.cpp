#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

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

int OpenForReading(const char* path, FileStatus* file_status) {
    // Shared for deleting too, so that a writer may replace the file by a rename while it is
    // being read where the file system allows it (the open file stays what it was); where it
    // does not, the writer's rename fails with EACCES and both files stay as they were.
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        // A directory cannot be opened this way at all; say so as on other systems.
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EISDIR;
        }
        return -1;
    }
    // A device or pipe does not give the fixed-size view parsing needs.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        errno = EINVAL;
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        SetErrnoFromLastError();
        CloseHandle(file);
        return -1;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(file);
        errno = EISDIR;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return -1;
    }
    if (!StatusOf(fd, file_status)) {
        const int reason = errno;
        _close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool StatusOf(int fd, FileStatus* file_status) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &information) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        SetErrnoFromLastError();
        return false;
    }
    file_status->device = information.dwVolumeSerialNumber;
    file_status->inode =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    file_status->size =
        (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    // 100-nanosecond steps since 1601; only differences matter.
    const auto split = [](uint64_t ticks, int64_t* seconds, int64_t* nanoseconds) {
        *seconds = static_cast<int64_t>(ticks / 10000000u);
        *nanoseconds = static_cast<int64_t>(ticks % 10000000u) * 100;
    };
    split((static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
              information.ftLastWriteTime.dwLowDateTime,
          &file_status->modified_seconds, &file_status->modified_nanoseconds);
    split(static_cast<uint64_t>(basic.ChangeTime.QuadPart), &file_status->changed_seconds,
          &file_status->changed_nanoseconds);
    return true;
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

bool WriteAt(int fd, uint64_t offset, const void* bytes, size_t length) {
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // A write at an offset moves the file pointer of a handle opened for plain (not
    // overlapped) use; it is put back, as pwrite leaves it.
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        SetErrnoFromLastError();
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(bytes);
    bool written_all = true;
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD request = static_cast<DWORD>(length < kMaxRequest ? length : kMaxRequest);
        DWORD written = 0;
        if (!WriteFile(file, in, request, &written, &at) || written == 0) {
            SetErrnoFromLastError();
            written_all = false;
            break;
        }
        in += written;
        offset += written;
        length -= written;
    }
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && written_all) {
        SetErrnoFromLastError();
        return false;
    }
    return written_all;
}

bool FlushToDisk(int fd) {
    return _commit(fd) == 0;
}

bool CloseFile(int fd) {
    return _close(fd) == 0;
}

int CreateNewFile(const std::string& path) {
    // A new file takes the access rules of its directory.
    int fd = -1;
    const int failure =
        _sopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return fd;
}

// Links and devices are not followed here: the name is replaced as given.
WriteDestination DestinationOf(const std::string& path) {
    return {path, false};
}

int OpenForWritingThrough(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_BINARY);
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
