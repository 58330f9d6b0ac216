// The first thing found wrong in a .kq3 file, described for a person.
#pragma once

#include <string>

namespace kq3 {

struct Defect {
    std::string section;  // "header", "table" or "data"
    int channel = -1;     // index of the channel concerned, -1 if none
    std::string field;    // the field at fault, e.g. "magic", "points", "data_offset"
    std::string message;  // one line, e.g. "stored type 9 is not a known type"
};

}  // namespace kq3
