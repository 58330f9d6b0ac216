#include "guarded_call.h"

#include <cstring>

namespace loadkq {

void ReportOutOfMemory(const char* path) noexcept {
    // The message is formatted into a string, which needs memory too; if even that fails the
    // call still fails, silently.
    try {
        theLog.AddMessage(
            FormatMessage("Out of memory while reading file %s !", path != nullptr ? path : ""), 3);
    } catch (...) {
    }
}

void CopyOut(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace loadkq
