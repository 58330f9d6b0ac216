#include "platform/code_page.h"

namespace platform {

// The code page is the C library's current LC_CTYPE locale.
size_t CharacterScanner::Next(const char* text, size_t remaining) {
    const size_t length = std::mbrlen(text, remaining, &state_);
    if (length == 0 || length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
        state_ = std::mbstate_t{};
        return 1;
    }
    return length;
}

}  // namespace platform
