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
    Failure(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    int status() const { return status_; }
    bool already_reported() const { return what()[0] == '\0'; }

  private:
    int status_;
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

// Shows failure as its "kq3: " line on standard error, unless the user has been told already.
void ShowFailure(const Failure& failure);

}  // namespace kq3tool
