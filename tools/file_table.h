// What a .kq3 file's header and channel table say, from libkq3's describe call: beyond what
// the loading exports report, each channel's unit, sample interval and stored type, and the
// recording date and time as written in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq3tool {

struct ChannelEntry {
    std::string name;
    std::string unit;
    double dt = 0.0;
    int32_t points = 0;
    std::string type;  // "float64", "float32", "int32" or "int16"
    double scale = 1.0;
    double offset = 0.0;
};

struct FileTable {
    std::string date_text;  // as written, MM-DD-YYYY
    std::string time_text;  // as written, HH:MM:SS
    int32_t trigger_point = 0;
    std::vector<ChannelEntry> channels;
};

// Describes path (kq3_describe). Throws Failure, naming the first defect (and the file as
// label), for a file that the loads would refuse: a damaged header or table, or samples that
// lie outside the file.
FileTable ReadFileTable(const std::string& path, const std::string& label);

}  // namespace kq3tool
