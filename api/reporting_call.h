// The shared frame of the kq_ calls that take a kq_error: nothing escaping, and with an error
// record the boxes collected and handed to the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guarded_call.h"
#include "loadkq/loadkq_ext.h"
#include "presenter.h"

namespace loadkq {

// Copies text into the caller's fixed message field, cut to fit, always terminated.
void CopyMessage(const std::string& text, char (&field)[KQ_ERROR_MESSAGE_SIZE]);

// The lines joined by line ends.
std::string JoinedLines(const std::vector<std::string>& lines);

// Reports a failure of the call's own checks: logged and shown as the loader's failures are.
int32_t Fail(int32_t code, const std::string& text);

// Runs body as one entry point: nothing escaping, and with an error record the boxes collected
// and handed to the program.
template <typename Body>
int32_t ReportingCall(const char* path, kq_error* error, Body&& body) noexcept {
    std::optional<MessageCapture> capture;
    if (error != nullptr) capture.emplace();
    const int32_t code = GuardedCall<int32_t>(path, KQ_E_NO_MEMORY, body);
    if (error != nullptr) {
        error->code = code;
        try {
            CopyMessage(
                code == KQ_OK ? JoinedLines(capture->notices) : JoinedLines(capture->errors),
                error->message);
        } catch (...) {
            CopyMessage(std::string(), error->message);
        }
    }
    return code;
}

}  // namespace loadkq
