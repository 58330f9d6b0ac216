#include "message_log.h"

#include <cstdarg>
#include <cstdio>

#include "control_bytes.h"
#include "platform/log_file.h"
#include "presenter.h"

namespace loadkq {

CMessageLog theLog;

CMessageLog::CMessageLog() : file_name("recod.log") {}

namespace {

// Whether the calling thread holds the log's lock: a call made from inside its own error box
// (a timer, a paint handler, the host's message handler) adds its line and shows its box
// without waiting for itself, as a critical section lets its own thread in again.
thread_local bool holding_log_lock = false;

// Takes the lock unless this thread holds it already.
class LogGuard {
  public:
    explicit LogGuard(platform::Lock& lock) : lock_(holding_log_lock ? nullptr : &lock) {
        if (lock_ != nullptr) {
            lock_->lock();
            holding_log_lock = true;
        }
    }
    ~LogGuard() {
        if (lock_ != nullptr) {
            holding_log_lock = false;
            lock_->unlock();
        }
    }
    LogGuard(const LogGuard&) = delete;
    LogGuard& operator=(const LogGuard&) = delete;

  private:
    platform::Lock* lock_;
};

}  // namespace

void CMessageLog::AddMessage(std::string text, int severity) {
    LogGuard guard(lock);
    // The line is built whole, however long the message; a control byte of a name or path is
    // written as \xHH, so that no file can add lines of its own.
    std::string line = EscapeControlBytes(text);
    line.push_back('\n');
    // Opened and closed for every message, so that the file lands in the current directory of
    // the moment and holds the line as soon as this returns. Text mode: the system's line end.
    if (file_name.empty()) {
        // The host turned the log file off.
    } else if (std::FILE* file = platform::OpenForAppendingText(file_name.c_str())) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    if (severity > 2) {
        PresentBox(BoxKind::error, "Error", line.c_str());
    }
}

void CMessageLog::SetFileName(std::string name) {
    LogGuard guard(lock);
    file_name = std::move(name);
}

void ShowNotice(std::string text) {
    PresentBox(BoxKind::notice, "Notice", EscapeControlBytes(text).c_str());
}

std::string FormatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list probe;
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

}  // namespace loadkq
