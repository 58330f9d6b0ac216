#include "platform/log_file.h"

namespace platform {

std::FILE* OpenForAppendingText(const char* name) {
    return std::fopen(name, "a");
}

const char* TextLineEnd() {
    return "\n";
}

}  // namespace platform
