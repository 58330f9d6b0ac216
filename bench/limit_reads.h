// The plain reads that the benchmarks' limits are made of. A failure ends the program: a
// limit that did not read its bytes would make every ratio beside it meaningless.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Ends the program with what went wrong, after the program's name.
[[noreturn]] inline void Die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

inline int OpenOrDie(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("cannot open " + path);
    return fd;
}

// length bytes at offset into dest, however many preads that takes.
inline void PreadAll(int fd, void* dest, size_t length, uint64_t offset) {
    auto* out = static_cast<unsigned char*>(dest);
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got <= 0) Die("pread failed");
        out += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
}

}  // namespace bench
