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

void ReportUnexpected(const char* path, const char* what) noexcept {
    try {
        theLog.AddMessage(FormatMessage("Unexpected failure while reading file %s: %s !",
                                        path != nullptr ? path : "", what),
                          3);
    } catch (...) {
    }
}

bool Given(const void* pointer, const char* call, const char* what) {
    if (pointer != nullptr) return true;
    theLog.AddMessage(FormatMessage("%s: no %s was given (a null pointer) !", call, what), 3);
    return false;
}

void CopyOut(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace loadkq
