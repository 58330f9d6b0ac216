#include "platform/temporary_file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/file_access.h"

namespace platform {
namespace {

std::string TemporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length > MAX_PATH) return ".";
    return std::string(buffer, length);
}

}  // namespace

int CreateTemporaryFile(const std::string& prefix, std::string* path) {
    std::string dir = TemporaryDirectory();
    if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
    // Names from the tick count and a counter, tried until one is free: _O_EXCL makes the
    // claim on a name atomic.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned long long tag =
            (static_cast<unsigned long long>(GetTickCount64()) << 20) ^
            (static_cast<unsigned long long>(GetCurrentProcessId()) << 8) ^ ++counter;
        const std::string candidate = dir + prefix + std::to_string(tag);
        const int fd = CreateNewFile(candidate);
        if (fd >= 0) {
            *path = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool AppendInOneWrite(const std::string& path, const std::string& text) {
    // Text mode, as the library's log: each '\n' goes out as CR LF.
    int fd = -1;
    if (_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_TEXT | _O_NOINHERIT,
                 _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
        return false;
    }
    const bool written = _write(fd, text.data(), static_cast<unsigned>(text.size())) >= 0;
    _close(fd);
    return written;
}

}  // namespace platform
