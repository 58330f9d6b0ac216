#include "failure.h"

#include <cstdio>

#include "control_bytes.h"
#include "platform/temporary_file.h"

namespace kq3tool {
namespace {

std::string log_path;

}  // namespace

void SetLogFile(const std::string& path) {
    log_path = path;
}

void AppendToLog(const std::string& line) {
    if (log_path.empty()) return;
    // Opened for each line, as the library opens its log; a line that cannot be written is
    // lost, as the library's are.
    platform::AppendInOneWrite(log_path, line + "\n");
}

void ShowFailure(const Failure& failure) {
    if (failure.already_reported()) return;
    const std::string shown = loadkq::EscapeControlBytes(failure.what());
    std::fprintf(stderr, "kq3: %s\n", shown.c_str());
    if (failure.status() == kExitBadFile && !failure.in_library_log()) AppendToLog(shown);
}

}  // namespace kq3tool
