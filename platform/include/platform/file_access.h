// Files by descriptor, in binary mode and at 64-bit offsets. Paths are 8-bit text in the
// system's code page (the ANSI calls on Windows). Failures leave a reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Opens path read-only and gives its size. Anything but a regular file is refused (errno
// EISDIR or EINVAL). -1 on failure.
int OpenForReading(const char* path, uint64_t* size);

// Reads exactly length bytes at offset into dest; false on a read error or an early end.
bool ReadAt(int fd, uint64_t offset, size_t length, void* dest);

// Writes all length bytes at the current position.
bool WriteAll(int fd, const void* bytes, size_t length);

// Forces what was written to fd onto the disk.
bool FlushToDisk(int fd);

bool CloseFile(int fd);

// Creates a new file with a unique name beside target (target's name plus a suffix), open
// for writing; *path gets its name. -1 on failure.
int CreateFileBeside(const std::string& target, std::string* path);

// Gives a new file the permissions of an ordinary data file: everyone may read it.
bool MakeReadableByAll(int fd);

// Moves the file from onto to, replacing a file already there.
bool MoveReplacing(const std::string& from, const std::string& to);

// Makes a rename into path's directory durable; best effort, as the file is already in place.
void SyncDirectoryOf(const std::string& path);

bool RemoveFile(const std::string& path);

// The longest path, in bytes, that the calls above accept.
size_t LongestPath();

}  // namespace platform
