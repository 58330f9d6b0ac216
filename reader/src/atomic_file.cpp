#include "kq3/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <random>

#include "platform/file_access.h"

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

}  // namespace

int AtomicFile::CreateBeside(const std::string& target, std::string* path, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = target + ".tmp" + RandomSuffix();
        const int fd = platform::CreateNewFile(candidate);
        if (fd >= 0) {
            *path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    *error = "cannot create a temporary file for " + target + ": " + SystemText();
    return -1;
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    fd_ = CreateBeside(target_, &temporary_path_, &creation_error_);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) platform::CloseFile(fd_);
    if (!temporary_path_.empty() && !committed_) platform::RemoveFile(temporary_path_);
}

bool AtomicFile::Write(const void* bytes, size_t length) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return platform::WriteAll(fd_, bytes, length);
}

bool AtomicFile::WriteAt(uint64_t offset, const void* bytes, size_t length) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return platform::WriteAt(fd_, offset, bytes, length);
}

bool AtomicFile::Commit(std::string* reason) {
    if (fd_ < 0) {
        *reason = creation_error_.empty() ? "cannot write " + target_ : creation_error_;
        return false;
    }
    if (!platform::FlushToDisk(fd_)) {
        *reason = "cannot flush " + temporary_path_ + ": " + SystemText();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (!platform::CloseFile(fd)) {
        *reason = "cannot close " + temporary_path_ + ": " + SystemText();
        return false;
    }
    if (!platform::MoveReplacing(temporary_path_, target_)) {
        *reason = "cannot rename the temporary file onto " + target_ + ": " + SystemText();
        return false;
    }
    committed_ = true;
    // The new file is in place: nothing after this may turn the result into a failure.
    try {
        platform::SyncDirectoryOf(target_);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

}  // namespace kq3
