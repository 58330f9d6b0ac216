// A defect found in a file, as one line for the user.
#pragma once

#include <string>

#include "kq3/kq3.h"

namespace kq3tool {

// "PATH: SECTION, channel N ("NAME"), field FIELD: MESSAGE"; the channel part only for a
// defect of one channel, its name only when the table was read that far. A file that cannot
// be opened gives the library's own message, which names the path and the system's reason.
// Control bytes of the path and name are shown as \xHH, so a name cannot forge lines.
std::string DefectText(const std::string& path, const kq3_defect& defect);

// text with bytes below 0x20 and 0x7f written as \xHH; other bytes unchanged.
std::string EscapeControlBytes(const std::string& text);

}  // namespace kq3tool
