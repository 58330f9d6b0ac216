/*
 * Opens a file for appending text, checks that the folder part of a name exists, and gives the
 * line end for text.
 */
#include "platform/log_file.h"

#include <sys/stat.h>

#include <string>

namespace platform {

std::FILE* OpenForAppendingText(const char* name) {
    return std::fopen(name, "a");
}

bool FolderOfExists(const char* name) {
    const std::string path(name);
    const size_t slash = path.rfind('/');
    // A bare name lies in the current directory, so there is no folder to check.
    if (slash == std::string::npos) return true;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const char* TextLineEnd() {
    return "\n";
}

}  // namespace platform
