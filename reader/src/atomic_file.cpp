#include "kq3/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <random>

namespace kq3 {

namespace {

std::string SystemText() {
    return std::strerror(errno);
}

// Six letters or digits, as mkstemp would put in place of "XXXXXX".
std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& letter : suffix) letter = kLetters[pick(generator)];
    return suffix;
}

// Makes the rename itself durable. Not reported when it fails: the new file is complete and
// in place already.
void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    // Created with mode 0666 by open itself, unlike mkstemp's 0600, so that the kernel
    // applies the umask and any default ACL exactly as for a new file: reading the umask
    // would need umask(2), which changes it for every thread for a moment.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target_ + ".tmp" + RandomSuffix();
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_ = fd;
            temporary_path_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST) break;
    }
    creation_error_ = "cannot create a temporary file for " + target_ + ": " + SystemText();
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_path_.empty() && !committed_) ::unlink(temporary_path_.c_str());
}

bool AtomicFile::Write(const void* bytes, size_t length) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd_, next, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool AtomicFile::WriteAt(uint64_t offset, const void* bytes, size_t length) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::pwrite(fd_, next, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        offset += static_cast<uint64_t>(written);
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool AtomicFile::Commit(std::string* reason) {
    if (fd_ < 0) {
        *reason = creation_error_.empty() ? "cannot write " + target_ : creation_error_;
        return false;
    }
    if (::fsync(fd_) != 0) {
        *reason = "cannot flush " + temporary_path_ + ": " + SystemText();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        *reason = "cannot close " + temporary_path_ + ": " + SystemText();
        return false;
    }
    if (::rename(temporary_path_.c_str(), target_.c_str()) != 0) {
        *reason = "cannot rename the temporary file onto " + target_ + ": " + SystemText();
        return false;
    }
    committed_ = true;
    // The new file is in place: nothing after this may turn the result into a failure.
    try {
        SyncDirectoryOf(target_);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

}  // namespace kq3
