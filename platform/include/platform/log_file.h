// The log file: text appended in the system's text mode.
#pragma once

#include <cstdio>

namespace platform {

// Opens name (relative names against the current directory) for appending in text mode, so
// that each '\n' written becomes the system's line end; creates it when missing. Null when
// it cannot be opened.
std::FILE* OpenForAppendingText(const char* name);

// Whether the folder that name lies in exists (the current directory for a bare name).
bool FolderOfExists(const char* name);

// What a '\n' written in text mode becomes: "\r\n" on Windows, "\n" elsewhere.
const char* TextLineEnd();

}  // namespace platform
