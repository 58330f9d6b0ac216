#include "input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "message_relay.h"

namespace kq3tool {
namespace {

constexpr const char* kStandardInput = "standard input";

std::string TemporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

// Copies all of standard input into a new temporary file and returns its name.
std::string SpoolStandardInput() {
    if (::isatty(STDIN_FILENO) == 1) {
        FailUsage("standard input is a terminal; pipe a .kq3 file into kq3 to read it as -");
    }
    std::string pattern = TemporaryDirectory() + "/kq3-stdin-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) FailFile("cannot copy standard input: " + std::string(std::strerror(errno)));
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        bool written = got > 0;
        for (ssize_t done = 0; written && done < got;) {
            const ssize_t put = ::write(fd, chunk.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            written = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!written) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(pattern.c_str());
            FailFile("cannot copy standard input: " + reason);
        }
    }
    if (::close(fd) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(pattern.c_str());
        FailFile("cannot copy standard input: " + reason);
    }
    return pattern;
}

}  // namespace

InputFile::InputFile(const std::string& argument) : path_(argument), shown_(argument) {
    label_ = argument;
    if (argument != "-") return;
    temporary_ = SpoolStandardInput();
    path_ = temporary_;
    label_ = kStandardInput;
    // The library's messages name the file it was given; the user should see "standard input".
    SetShownPath(temporary_, label_);
}

InputFile::~InputFile() {
    if (temporary_.empty()) return;
    SetShownPath("", "");
    ::unlink(temporary_.c_str());
}

}  // namespace kq3tool
