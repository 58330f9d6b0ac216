// A defect that kq3::Inspect found, as one line for the user.
#pragma once

#include <string>

#include "kq3/kq3_inspect.h"

namespace kq3tool {

// "PATH: SECTION, channel N ("NAME"), field FIELD: MESSAGE"; the channel part only for a
// defect of one channel, its name only when the table was read that far. A file that cannot
// be opened gives the inspector's own message, which names the path.
std::string DefectText(const std::string& path, const kq3::Defect& defect,
                       const kq3::FileDescription& description);

}  // namespace kq3tool
