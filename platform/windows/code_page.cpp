#include "platform/code_page.h"

#include <windows.h>

namespace platform {

// The code page is the system's ANSI code page: a lead byte and the byte after it make one
// character. A lead byte at the very end, or before the terminator, stands alone.
size_t CharacterScanner::Next(const char* text, size_t remaining) {
    if (remaining >= 2 && text[1] != '\0' && IsDBCSLeadByte(static_cast<BYTE>(text[0]))) {
        return 2;
    }
    return 1;
}

}  // namespace platform
