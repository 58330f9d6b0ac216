#include "platform/log_file.h"

#include <sys/stat.h>

#include <string>

namespace platform {

// "t" asks the C runtime for text mode whatever its default (_fmode), so '\n' goes out as CR LF.
// fopen takes the name in the system code page.
std::FILE* OpenForAppendingText(const char* name) {
    return std::fopen(name, "at");
}

bool FolderOfExists(const char* name) {
    const std::string path(name);
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return true;
    // "C:\x" lies in "C:\", "\x" in "\".
    const std::string folder = slash == 0 || (slash == 2 && path[1] == ':')
                                   ? path.substr(0, slash + 1)
                                   : path.substr(0, slash);
    struct _stat64 status {};
    return _stat64(folder.c_str(), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

const char* TextLineEnd() {
    return "\r\n";
}

}  // namespace platform
