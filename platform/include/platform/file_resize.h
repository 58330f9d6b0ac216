// Setting the length of an open file, which the streaming .kq3 writer needs when the samples
// it laid down in a file end up shorter than they were at one time.
#pragma once

#include <cstdint>

namespace platform {

// Cuts the file short at length, or extends it with zeros to length. False with errno set on
// failure.
bool SetFileSize(int fd, uint64_t length);

}  // namespace platform
