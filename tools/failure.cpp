#include "failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kq3tool {
namespace {

std::string log_path;

}  // namespace

void SetLogFile(const std::string& path) {
    log_path = path;
}

void AppendToLog(const std::string& line) {
    if (log_path.empty()) return;
    // One write of the whole line in append mode, so that lines of several processes sharing
    // a log never interleave; opened for each line, as the library opens its log.
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void ShowFailure(const Failure& failure) {
    if (failure.already_reported()) return;
    std::fprintf(stderr, "kq3: %s\n", failure.what());
    if (failure.status() == kExitBadFile && !failure.in_library_log()) AppendToLog(failure.what());
}

}  // namespace kq3tool
