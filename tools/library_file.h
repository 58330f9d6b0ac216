// A .kq3 file read through the LoadKq exports with sizes (loadkq_ext.h): its counts and
// recording time, and chosen channels' samples laid out as columns. Every buffer is sized
// from what the library says it needs, and a file that grows between two calls gives a
// clear failure, never a write past a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kq3tool {

struct RecordingInfo {
    int32_t channel_count = 0;
    int32_t max_points = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t trigger_point = 0;
    std::vector<int32_t> points;  // one count per channel, in table order
};

// kq_get_file_info, for a file whose table has channel_count channels. Throws Failure with
// the library's message (label naming the file) when it cannot read the file, or when the
// file no longer has that many channels.
RecordingInfo ReadRecordingInfo(const std::string& path, const std::string& label,
                                size_t channel_count);

// One channel's samples: samples[first, first + count) of its LoadedColumns.
struct Column {
    std::string name;
    size_t channel = 0;  // index in the file's table
    size_t first = 0;
    size_t count = 0;
};

struct LoadedColumns {
    std::vector<double> samples;
    std::vector<Column> columns;
};

// Every channel (kq_load_all); names are the table's, in order.
LoadedColumns LoadAllColumns(const std::string& path, const std::string& label,
                             const std::vector<std::string>& names);

// The channels of a comma-separated list, in its order (kq_load_names). A name that matches
// no channel is shown as the library's notice, one line each, and the load fails as a whole.
LoadedColumns LoadNamedColumns(const std::string& path, const std::string& label,
                               const std::vector<std::string>& names, const std::string& list);

}  // namespace kq3tool
