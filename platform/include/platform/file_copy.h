// Moving bytes between two open files without passing them through the caller, and setting a
// file's length: what the streaming .kq3 writer needs to lay channels end to end at the end.
#pragma once

#include <cstdint>

namespace platform {

// Copies length bytes at from_offset of from_fd to to_offset of to_fd (two different files,
// both open for reading and writing). Uses the system's in-kernel copy where there is one
// (copy_file_range on Linux), and else reads and writes through a buffer of its own. False
// with errno set on failure, also when from_fd ends before length bytes.
bool CopyRange(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset, uint64_t length);

// Cuts the file short at length, or extends it with zeros to length.
bool SetFileSize(int fd, uint64_t length);

}  // namespace platform
