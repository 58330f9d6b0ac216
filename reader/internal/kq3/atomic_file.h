// Replacing a file atomically: the new content goes into a temporary file beside the target
// ("TARGET.tmpXXXXXX"), which is flushed to disk and renamed onto the target, so that a
// reader sees either the old file or the complete new one. Every file the project writes
// goes through this one helper, with one permission rule: the file gets the mode a file newly
// created by the process would get (0666 less the umask, and a default ACL where there is
// one), whatever the old file's mode was.
// The target is written as `cp` writes it: a symbolic link is followed to the file it names,
// which is replaced in its own folder (the temporary file beside it), and the link stays; a
// target that is neither a regular file nor a folder (a device, a FIFO, a socket) is written
// through, never replaced: there is no temporary file then, and what was written before a
// failure stays written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq3 {

class AtomicFile {
  public:
    // Creates the temporary file; created() tells whether that worked.
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // removes the temporary file unless Commit succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool created() const { return fd_ >= 0 || committed_; }
    // "cannot create a temporary file for TARGET: REASON" when created() is false.
    const std::string& creation_error() const { return creation_error_; }
    const std::string& target() const { return target_; }
    const std::string& temporary_path() const { return temporary_path_; }

    // The temporary file's descriptor, open for reading and writing; -1 when it was not
    // created or is closed. For positioned writes and copies of the caller's own.
    int descriptor() const { return fd_; }

    // Writes all of bytes at the current end; false (with errno set) on failure.
    bool Write(const void* bytes, size_t length);
    // Writes all of bytes at offset, over what is there, without moving the end.
    bool WriteAt(uint64_t offset, const void* bytes, size_t length);

    // Flushes the file to disk, closes it and renames it onto the target, then flushes the
    // directory so that the new name survives a crash. On failure returns false, puts a
    // one-line reason with the system's text into *reason, and the target is untouched.
    bool Commit(std::string* reason);

    // Creates "TARGET.tmpXXXXXX" under a name no file has yet and sets *path; -1 with *error
    // ("cannot create a temporary file for TARGET: REASON") on failure.
    static int CreateBeside(const std::string& target, std::string* path, std::string* error);

  private:
    // Commit for a device or FIFO: the temporary file's bytes written through in order.
    bool CopyThrough(std::string* reason);

    std::string target_;
    std::string temporary_path_;
    std::string creation_error_;
    std::string replaced_;  // the file the target names, after any links
    int fd_ = -1;
    int through_fd_ = -1;    // the device or FIFO written through, when in_place_
    bool committed_ = false;
    bool in_place_ = false;  // written through a device or FIFO
};

// A file of the writer's own beside `beside` ("BESIDE.tmpXXXXXX"; the streaming writer puts it
// beside its temporary file, so that it is on the same disk and in a folder it may write,
// also for a target behind a link or a device), that never takes the target's place: removed as soon as it is made where the system lets
// an open file go without a name (so that not even a killed process leaves it behind), else
// when it is closed.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& beside);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool created() const { return fd_ >= 0; }
    const std::string& creation_error() const { return creation_error_; }
    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }

  private:
    std::string path_;
    std::string creation_error_;
    int fd_ = -1;
    bool removed_ = false;
};

}  // namespace kq3
