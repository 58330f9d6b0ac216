// A .kq3 file read through the LoadKq exports: its counts and recording time, its channel
// names, and chosen channels' samples laid out as columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kq3tool {

struct RecordingInfo {
    int32_t channel_count = 0;
    int32_t names_length = 0;
    int32_t max_points = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t trigger_point = 0;
    std::vector<int32_t> points;  // one count per channel, in table order
};

// get_kq_info. Throws Failure when the library cannot read the file (it has said why) or
// reports counts that cannot be right.
RecordingInfo ReadRecordingInfo(const std::string& path);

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

// Every channel (LoadAllChns).
LoadedColumns LoadAllColumns(const std::string& path, const RecordingInfo& info,
                             const std::vector<std::string>& names);

// The channels of a comma-separated list, in its order (LoadChnsByNames). A name that
// matches no channel makes the library show a notice; the load then fails as a whole.
LoadedColumns LoadNamedColumns(const std::string& path, const RecordingInfo& info,
                               const std::vector<std::string>& names, const std::string& list);

}  // namespace kq3tool
