// Which samples of each channel a command takes: all of them, a range of sample numbers, or
// the samples whose times lie in a window of seconds on each channel's own time axis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_table.h"

namespace kq3tool {

struct RangeOptions {
    std::optional<int64_t> start;      // first sample, counted from 0
    std::optional<int64_t> end;        // one past the last sample
    std::optional<double> start_time;  // seconds: the earliest time taken
    std::optional<double> end_time;    // seconds: the latest time taken
    bool by_time() const { return start_time.has_value() || end_time.has_value(); }
};

// Throws a usage Failure for a range that is empty by its own bounds' order (--start after
// --end), a negative sample number or a time that is not a number; option names as given.
void CheckRangeOptions(const RangeOptions& range);

struct SampleSpan {
    int64_t first = 0;
    int64_t count = 0;
};

// The samples of channel that range takes: by number, [start, end) cut to the channel's
// points; by time, every sample i whose time (i + 1 - trigger point) * dt lies in
// [start_time, end_time]. A window needs the channel's dt to be a positive finite number;
// otherwise Failure names the channel.
SampleSpan ChosenSpan(const RangeOptions& range, const ChannelEntry& channel,
                      int32_t trigger_point);

}  // namespace kq3tool
