// Runs the body of an entry point that names a file, with every exception caught and reported
// so that none leaves the library. No lock: each body works on a loader of its own.
#pragma once

#include <string>

#include "chn_loader.h"
#include "message_log.h"

namespace loadkq {

// Logs "Out of memory while reading file %s !" for path.
void ReportOutOfMemory(const char* path) noexcept;

template <typename Result, typename Body>
Result GuardedCall(const char* path, Result failure, Body&& body) noexcept {
    try {
        // The body's loader is gone, with what the failed call built, before the message is
        // shown.
        return body();
    } catch (...) {
        // Allocation failures (bad_alloc, length_error) are all that the steps can raise.
        ReportOutOfMemory(path);
    }
    return failure;
}

// Copies text and its terminator into a caller's buffer.
void CopyOut(const std::string& text, char* buffer);

}  // namespace loadkq
