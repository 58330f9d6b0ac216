// Runs the body of an entry point that names a file: under the library-wide lock, with every
// exception caught and reported so that none leaves the library.
#pragma once

#include <mutex>
#include <string>

#include "chn_loader.h"
#include "message_log.h"

namespace loadkq {

// Serialises the entry points that use the loader, so that a host may call them from several
// threads at once and get the results of calls made one after another.
std::mutex& LibraryLock();

// Logs "Out of memory while reading file %s !" for path.
void ReportOutOfMemory(const char* path) noexcept;

template <typename Result, typename Body>
Result GuardedCall(const char* path, Result failure, Body&& body) noexcept {
    try {
        std::lock_guard<std::mutex> guard(LibraryLock());
        try {
            return body();
        } catch (...) {
            // Release what the failed call built before the message is shown.
            theLoader.Reset();
            throw;
        }
    } catch (...) {
        // Allocation failures (bad_alloc, length_error) are all that the steps can raise.
        ReportOutOfMemory(path);
    }
    return failure;
}

// Copies text and its terminator into a caller's buffer.
void CopyOut(const std::string& text, char* buffer);

}  // namespace loadkq
