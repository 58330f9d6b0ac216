// What the information calls read off the opened file's header and table.
#pragma once

#include <cstdint>

#include "kq3/kq3_reader.h"

namespace loadkq {

struct RecordingTime {
    int32_t year, month, day, hour, minute, second;
};

// The date text read as MM-DD-YYYY (the year from its last four characters) and the time
// text as HH:MM:SS; a piece with no digits, or past the end of its text, reads as 0.
RecordingTime RecordingTimeOf(const FileHeader& header);

}  // namespace loadkq
