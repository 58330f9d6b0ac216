#include "input_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure.h"
#include "message_relay.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/interrupts.h"
#include "platform/temporary_file.h"

namespace kq3tool {
namespace {

constexpr const char* kStandardInput = "standard input";

// The copy of standard input while it exists, for an interrupt to take away.
std::atomic<const char*> spooled{nullptr};

// Removes the copy; no interrupt comes between forgetting its name and removing it.
void RemoveSpooled(const std::string& path) {
    const platform::InterruptsHeld held;
    spooled = nullptr;
    platform::RemoveFile(path);
}

// Copies all of standard input, byte for byte, into a new temporary file named in *path.
void SpoolStandardInput(std::string* path) {
    if (platform::IsTerminal(stdin)) {
        FailUsage("standard input is a terminal; pipe a .kq3 file into kq3 to read it as -");
    }
    platform::RemoveOnInterrupt(&spooled);
    int fd;
    {
        // No interrupt between making the copy and telling the handler about it.
        const platform::InterruptsHeld held;
        fd = platform::CreateTemporaryFile("kq3-stdin-", path);
        if (fd >= 0) spooled = path->c_str();
    }
    if (fd < 0) FailFile("cannot copy standard input: " + std::string(std::strerror(errno)));
    platform::UseBinaryMode(stdin);
    std::vector<char> chunk(1 << 16);
    bool copied = true;
    for (size_t got; copied && (got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0;) {
        copied = platform::WriteAll(fd, chunk.data(), got);
    }
    int error = copied && !std::ferror(stdin) ? 0 : errno;
    if (!platform::CloseFile(fd) && error == 0) error = errno;
    if (error != 0) {
        RemoveSpooled(*path);
        path->clear();
        FailFile("cannot copy standard input: " + std::string(std::strerror(error)));
    }
}

}  // namespace

InputFile::InputFile(const std::string& argument) : path_(argument), shown_(argument) {
    label_ = argument;
    if (argument != "-") return;
    SpoolStandardInput(&temporary_);
    path_ = temporary_;
    label_ = kStandardInput;
    // The library's messages name the file it was given; the user should see "standard input".
    SetShownPath(temporary_, label_);
}

InputFile::~InputFile() {
    if (temporary_.empty()) return;
    SetShownPath("", "");
    RemoveSpooled(temporary_);
}

}  // namespace kq3tool
