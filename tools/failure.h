// A failure that ends a kq3 command: the line to show the user and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace kq3tool {

inline constexpr int kExitBadFile = 1;  // a file that is missing, unreadable or malformed
inline constexpr int kExitUsage = 2;    // arguments that make no sense

class Failure : public std::runtime_error {
  public:
    // An empty message means the user has already been told (by the library's own box).
    // in_library_log: the library has appended the message to its log file itself.
    Failure(int status, const std::string& message, bool in_library_log = false)
        : std::runtime_error(message), status_(status), in_library_log_(in_library_log) {}

    int status() const { return status_; }
    bool already_reported() const { return what()[0] == '\0'; }
    bool in_library_log() const { return in_library_log_; }

  private:
    int status_;
    bool in_library_log_;
};

[[noreturn]] inline void FailUsage(const std::string& message) {
    throw Failure(kExitUsage, message);
}
[[noreturn]] inline void FailFile(const std::string& message) {
    throw Failure(kExitBadFile, message);
}
// For a failure that the library has already shown to the user through its message box.
[[noreturn]] inline void FailReported() {
    throw Failure(kExitBadFile, "");
}
// For a failure of a library call, whose message the library has logged already.
[[noreturn]] inline void FailInLibrary(const std::string& message) {
    throw Failure(kExitBadFile, message, true);
}

// The log file of --log: from now on every line about a file that cannot be used (exit
// status 1) is appended to path, besides the library's own failure lines, which it appends
// there itself. An empty path: no log file.
void SetLogFile(const std::string& path);

// Appends line and a line end to the log file, when there is one; a log that cannot be
// written loses the line, as the library's log does.
void AppendToLog(const std::string& line);

// Shows failure as its "kq3: " line on standard error, unless the user has been told already;
// a file's failure that the library has not logged goes to the log file too.
void ShowFailure(const Failure& failure);

}  // namespace kq3tool
