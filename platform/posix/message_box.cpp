#include "platform/message_box.h"

#include <cstdio>
#include <cstring>

namespace platform {

// No modal box here: the box goes to standard error and the call goes on at once.
void ShowMessageBox(BoxIcon /*icon*/, const char* title, const char* text) {
    const size_t length = std::strlen(text);
    const bool ends_line = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, "%s: %s%s", title, text, ends_line ? "" : "\n");
    std::fflush(stderr);
}

bool HasMessageBoxes() {
    return false;
}

}  // namespace platform
