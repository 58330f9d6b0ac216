#include "platform/message_box.h"

#include <windows.h>

namespace platform {

void ShowMessageBox(BoxIcon icon, const char* title, const char* text) {
    const UINT style = MB_OK | (icon == BoxIcon::error ? MB_ICONERROR : MB_ICONWARNING);
    // No owner window, language 0. The result says only that the box was closed (or, without a
    // desktop, that it could not be shown); either way the caller goes on.
    MessageBoxExA(nullptr, text, title, style, 0);
}

bool HasMessageBoxes() {
    return true;
}

}  // namespace platform
