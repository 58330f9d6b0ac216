// Runs the body of an entry point that names a file, with every exception caught and reported
// so that none leaves the library. No lock: each body works on a loader of its own.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "chn_loader.h"
#include "message_log.h"

namespace loadkq {

// Logs "Out of memory while reading file %s !" for path.
void ReportOutOfMemory(const char* path) noexcept;

// Logs "Unexpected failure while reading file %s: %s !" for path and what was thrown: an
// exception that is no allocation failure (one thrown by a host's message handler, say).
void ReportUnexpected(const char* path, const char* what) noexcept;

template <typename Result, typename Body>
Result GuardedCall(const char* path, Result failure, Body&& body) noexcept {
    try {
        // The body's loader is gone, with what the failed call built, before the message is
        // shown.
        return body();
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(path);
    } catch (const std::length_error&) {
        ReportOutOfMemory(path);
    } catch (const std::exception& e) {
        ReportUnexpected(path, e.what());
    } catch (...) {
        ReportUnexpected(path, "an exception of unknown type");
    }
    return failure;
}

// False, with the message "CALL: no WHAT was given (a null pointer) !" logged and shown as
// any failure, when pointer is null; true otherwise.
bool Given(const void* pointer, const char* call, const char* what);

// Copies text and its terminator into a caller's buffer.
void CopyOut(const std::string& text, char* buffer);

}  // namespace loadkq
