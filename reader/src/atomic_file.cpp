#include "kq3/atomic_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "platform/file_access.h"
#include "platform/temporary_file.h"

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
    const platform::WriteDestination destination = platform::DestinationOf(target_);
    replaced_ = destination.path;
    if (destination.in_place) {
        // A device or FIFO is written through, never replaced. The file is still built in a
        // temporary file first (in the system's folder for them, as nothing may be made
        // beside a device), so that positioned writes work and nothing reaches the device
        // before the whole file is there; Commit then copies it through in order.
        in_place_ = true;
        through_fd_ = platform::OpenForWritingThrough(replaced_);
        if (through_fd_ < 0) {
            creation_error_ = "cannot open " + target_ + ": " + SystemText();
            return;
        }
        fd_ = platform::CreateTemporaryFile("kq3-", &temporary_path_);
        if (fd_ < 0) {
            creation_error_ = "cannot create a temporary file for " + target_ + ": " + SystemText();
        }
        return;
    }
    fd_ = CreateBeside(replaced_, &temporary_path_, &creation_error_);
}

AtomicFile::~AtomicFile() {
    if (through_fd_ >= 0) platform::CloseFile(through_fd_);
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
    if (in_place_) return CopyThrough(reason);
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

bool AtomicFile::CopyThrough(std::string* reason) {
    platform::FileStatus status;
    if (!platform::StatusOf(fd_, &status)) {
        *reason = "cannot read back " + temporary_path_ + ": " + SystemText();
        return false;
    }
    constexpr size_t kPiece = size_t{1} << 20;
    const std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece]);
    for (uint64_t done = 0; done < status.size;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(kPiece, status.size - done));
        if (!platform::ReadAt(fd_, done, n, piece.get())) {
            *reason = "cannot read back " + temporary_path_ + ": " + SystemText();
            return false;
        }
        if (!platform::WriteAll(through_fd_, piece.get(), n)) {
            *reason = "cannot write " + target_ + ": " + SystemText();
            return false;
        }
        done += n;
    }
    const int fd = through_fd_;
    through_fd_ = -1;
    if (!platform::CloseFile(fd)) {
        *reason = "cannot close " + target_ + ": " + SystemText();
        return false;
    }
    // The destination holds the file; the temporary copy goes.
    committed_ = true;
    platform::CloseFile(fd_);
    fd_ = -1;
    platform::RemoveFile(temporary_path_);
    return true;
}

}  // namespace kq3
