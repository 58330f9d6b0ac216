// Bytes of a regular file, read at 64-bit offsets. This file and its source are the only place
// where the reader reads files; the system calls behind them are in platform/.
#pragma once

#include <cstdint>

#include "kq3/byte_source.h"

namespace kq3 {

// What tells one file from another at the same path: a file replaced by rename has another
// inode, one rewritten in place another size or change time (also when its modification
// time was set back, as `cp -p` does).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;
    int64_t changed_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

class FileByteSource final : public ByteSource {
  public:
    // Opens path read-only and takes its current size. Anything but a regular file is refused;
    // is_open() tells whether the file is usable and error_number() why not (an errno value).
    explicit FileByteSource(const char* path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int error_number() const { return error_number_; }

    // The opened file's identity, taken when it was opened.
    const FileIdentity& identity() const { return identity_; }

    // Whether the opened file is still as it was when it was opened: false once it has been
    // written, cut or extended in place since (or its status cannot be had). Asked after the
    // bytes were read, it tells that they all belong to the file as it was opened.
    bool unchanged() const;
    // Whether the file was at rest when it was opened (not written within the last ticks of
    // the clock): a file still being written is taken as changed.
    bool settled() const { return settled_; }

    uint64_t size() const override { return identity_.size; }
    bool read_at(uint64_t offset, size_t length, void* dest) const override;

    // Hands the descriptor to the caller, who closes it; the source is closed afterwards.
    int ReleaseDescriptor() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
    int error_number_ = 0;
    bool settled_ = true;
    FileIdentity identity_;
};

// A file that an earlier opening kept open, read through its descriptor (not closed here):
// the same reads and the same test of being unchanged as the FileByteSource that opened it.
class KeptFileSource final : public ByteSource {
  public:
    KeptFileSource(int fd, const FileIdentity& identity) : fd_(fd), identity_(identity) {}

    const FileIdentity& identity() const { return identity_; }
    bool unchanged() const;

    uint64_t size() const override { return identity_.size; }
    bool read_at(uint64_t offset, size_t length, void* dest) const override;

  private:
    int fd_;
    FileIdentity identity_;
};

}  // namespace kq3
