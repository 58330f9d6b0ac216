// Files by descriptor, in binary mode and at 64-bit offsets. Paths are 8-bit text in the
// system's code page (the ANSI calls on Windows). Failures leave a reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What the system tells about an opened file: where it lives (device or volume, and its
// number there), its size, its last modification and its last change (of contents or of
// the inode; a program that rewrites a file and sets its modification time back cannot set
// this one).
struct FileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;
    int64_t changed_seconds = 0;
    int64_t changed_nanoseconds = 0;
    // OpenForReading: whether a later change of the file is sure to show in its change time.
    bool settled = true;
};

// Opens path read-only and gives its status. Anything but a regular file is refused (errno
// EISDIR or EINVAL). -1 on failure. Where the system stamps changes at the resolution of a
// clock tick, a file changed within the current tick is given a status only once that tick
// has passed (a wait of a few milliseconds at most), so that every later change of the file
// shows in its change time; a file still changing after a few ticks gets settled false.
int OpenForReading(const char* path, FileStatus* status);

// The status of an opened file as it is now; false (errno set) when it cannot be had.
bool StatusOf(int fd, FileStatus* status);

// Reads exactly length bytes at offset into dest; false on a read error or an early end.
bool ReadAt(int fd, uint64_t offset, size_t length, void* dest);

// Writes all length bytes at the current position.
bool WriteAll(int fd, const void* bytes, size_t length);

// Writes all length bytes at offset, over what is there; the current position stays where it
// was.
bool WriteAt(int fd, uint64_t offset, const void* bytes, size_t length);

// Forces what was written to fd onto the disk.
bool FlushToDisk(int fd);

bool CloseFile(int fd);

// Creates path, which must not exist yet, open for writing (EEXIST when it does). The file gets
// the permissions of any file the process newly creates (on POSIX systems 0666 less the umask,
// and a default ACL where there is one). -1 on failure.
int CreateNewFile(const std::string& path);

// Where a write to path goes, as `cp` writes: a symbolic link is followed (through any chain
// of links) to the file it names, so that the link stays and the file it names is replaced in
// its own folder; a destination that exists and is not a regular file or a folder (a
// character or block device, a FIFO, a socket) is written through in place, never replaced.
struct WriteDestination {
    std::string path;       // the file to replace or to write through
    bool in_place = false;  // write through path itself rather than replace it
};
WriteDestination DestinationOf(const std::string& path);

// Opens an existing path for writing, through it, without creating or truncating it. -1 on
// failure.
int OpenForWritingThrough(const std::string& path);

// Moves the file from onto to, replacing a file already there.
bool MoveReplacing(const std::string& from, const std::string& to);

// Makes a rename into path's directory durable; best effort, as the file is already in place.
void SyncDirectoryOf(const std::string& path);

bool RemoveFile(const std::string& path);

// The longest path, in bytes, that the calls above accept.
size_t LongestPath();

}  // namespace platform
