// The first thing found wrong in a .kq3 file, described for a person.
#pragma once

#include <string>

#include "kq3/kq3.h"

namespace kq3 {

struct Defect {
    kq3_error code = KQ3_OK;  // KQ3_ERR_* of kq3/kq3.h
    std::string section;      // "header", "table" or "data"
    int channel = -1;         // index of the channel concerned, -1 if none
    std::string field;        // the field at fault, e.g. "magic", "points", "data_offset"
    std::string message;      // one line, e.g. "stored type 9 is not a known type"
    int system_error = 0;     // errno behind a file that cannot be opened
};

}  // namespace kq3
