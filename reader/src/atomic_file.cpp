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

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    const platform::WriteDestination destination = platform::DestinationOf(target_);
    replaced_ = destination.path;
    if (destination.in_place) {
        in_place_ = true;
        fd_ = platform::OpenForWritingThrough(replaced_);
        if (fd_ < 0) creation_error_ = "cannot open " + target_ + ": " + SystemText();
        return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = replaced_ + ".tmp" + RandomSuffix();
        const int fd = platform::CreateNewFile(candidate);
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
    if (in_place_) {
        // A device or FIFO: written through, nothing to flush or rename.
        const int fd = fd_;
        fd_ = -1;
        if (!platform::CloseFile(fd)) {
            *reason = "cannot close " + target_ + ": " + SystemText();
            return false;
        }
        committed_ = true;
        return true;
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
    if (!platform::MoveReplacing(temporary_path_, replaced_)) {
        *reason = "cannot rename the temporary file onto " + target_ + ": " + SystemText();
        return false;
    }
    committed_ = true;
    // The new file is in place: nothing after this may turn the result into a failure.
    try {
        platform::SyncDirectoryOf(replaced_);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

}  // namespace kq3
