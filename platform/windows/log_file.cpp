#include "platform/log_file.h"

namespace platform {

// "t" asks the C runtime for text mode whatever its default (_fmode), so '\n' goes out as CR LF.
// fopen takes the name in the system code page.
std::FILE* OpenForAppendingText(const char* name) {
    return std::fopen(name, "at");
}

const char* TextLineEnd() {
    return "\r\n";
}

}  // namespace platform
