// A defect found in a file, as one line for the user.
#pragma once

#include <string>

#include "control_bytes.h"
#include "kq3/kq3.h"

namespace kq3tool {

// "PATH: SECTION, channel N ("NAME"), field FIELD: MESSAGE"; the channel part only for a
// defect of one channel, its name only when the table was read that far. A file that cannot
// be opened gives the library's own message, which names the path and the system's reason.
// Control bytes of the path and name are shown as \xHH, so a name cannot forge lines.
std::string DefectText(const std::string& path, const kq3_defect& defect);

// The library's escaping, so that the tool and the library escape the same bytes.
using loadkq::EscapeControlBytes;

}  // namespace kq3tool
