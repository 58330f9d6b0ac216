#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure.h"
#include "message_relay.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/temporary_file.h"

namespace kq3tool {
namespace {

constexpr const char* kStandardInput = "standard input";

// Copies all of standard input, byte for byte, into a new temporary file and returns its name.
std::string SpoolStandardInput() {
    if (platform::IsTerminal(stdin)) {
        FailUsage("standard input is a terminal; pipe a .kq3 file into kq3 to read it as -");
    }
    std::string path;
    const int fd = platform::CreateTemporaryFile("kq3-stdin-", &path);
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
        platform::RemoveFile(path);
        FailFile("cannot copy standard input: " + std::string(std::strerror(error)));
    }
    return path;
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
    platform::RemoveFile(temporary_);
}

}  // namespace kq3tool
