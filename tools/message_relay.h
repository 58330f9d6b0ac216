// Routes the library's error and notice boxes to standard error as one "kq3: ..." line each.
#pragma once

#include <string>

namespace kq3tool {

// Installs the relay as the library's message handler for the rest of the process.
void InstallMessageRelay();

// A message of the library as the user sees it: one line, with a temporary file's name
// replaced (see SetShownPath).
std::string ShownLibraryText(const std::string& text);

// In the messages shown from now on, path is written as shown instead (an empty path: no
// replacement). For a file that the library reads under a temporary name.
void SetShownPath(const std::string& path, const std::string& shown);

}  // namespace kq3tool
