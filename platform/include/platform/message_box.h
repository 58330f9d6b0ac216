// The system's modal message box, or what stands in for it where there is none.
#pragma once

namespace platform {

enum class BoxIcon { error, warning };

// Shows text in a box with one OK button and no owner window, on the calling thread, and
// returns when it has been closed. Without a modal box the text goes to standard error.
void ShowMessageBox(BoxIcon icon, const char* title, const char* text);

// Whether ShowMessageBox shows a real box (true) or writes to standard error (false).
bool HasMessageBoxes();

}  // namespace platform
