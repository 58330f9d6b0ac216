// Cutting a caller's comma-separated name list into trimmed pieces.
#pragma once

#include <string>
#include <vector>

namespace loadkq {

// Appends one piece per comma-separated part of text, each stripped of single-byte white
// space at both ends. Scanning steps over a multibyte character of the system's code page
// (the C locale's LC_CTYPE on POSIX systems, the ANSI code page on Windows) as one
// character, so no byte inside one is taken for a comma or white space. Always true.
bool SplitNames(std::vector<std::string>& list, const std::string& text);

}  // namespace loadkq
