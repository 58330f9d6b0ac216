#include "sample_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control_bytes.h"
#include "failure.h"
#include "number_text.h"
#include "time_column.h"

namespace kq3tool {
namespace {

// The first sample i in [0, points] whose time is at least limit (or, with after, above it):
// from an estimate, then stepped to the exact place, as the times are monotonic in i.
int64_t FirstAtOrAfter(double limit, bool after, int64_t points, int32_t trigger_point, double dt) {
    const auto passes = [&](int64_t i) {
        const double time = TimeOf(static_cast<size_t>(i), trigger_point, dt);
        return after ? time > limit : time >= limit;
    };
    double estimate = limit / dt + trigger_point - 1;
    estimate = std::clamp(estimate, 0.0, static_cast<double>(points));
    auto i = static_cast<int64_t>(std::ceil(estimate));
    while (i > 0 && passes(i - 1)) --i;
    while (i < points && !passes(i)) ++i;
    return i;
}

}  // namespace

void CheckRangeOptions(const RangeOptions& range) {
    if (range.start && *range.start < 0) FailUsage("--start: a sample number is 0 or more");
    if (range.end && *range.end < 0) FailUsage("--end: a sample number is 0 or more");
    if (range.start && range.end && *range.start > *range.end) {
        FailUsage("--start " + std::to_string(*range.start) + " lies after --end " +
                  std::to_string(*range.end));
    }
    if (range.start_time && std::isnan(*range.start_time)) {
        FailUsage("--start-time: give a number of seconds");
    }
    if (range.end_time && std::isnan(*range.end_time)) {
        FailUsage("--end-time: give a number of seconds");
    }
    if (range.start_time && range.end_time && *range.start_time > *range.end_time) {
        FailUsage("--start-time " + NumberText(*range.start_time) + " lies after --end-time " +
                  NumberText(*range.end_time));
    }
}

SampleSpan ChosenSpan(const RangeOptions& range, const ChannelEntry& channel,
                      int32_t trigger_point) {
    const int64_t points = std::max<int64_t>(channel.points, 0);
    int64_t first = 0, end = points;
    if (range.by_time()) {
        if (!(channel.dt > 0) || !std::isfinite(channel.dt)) {
            FailFile("channel \"" + channel.name + "\": its sample interval " +
                     NumberText(channel.dt) +
                     " is not a positive number of seconds, so it has no times to choose by");
        }
        if (range.start_time) {
            first = FirstAtOrAfter(*range.start_time, false, points, trigger_point, channel.dt);
        }
        if (range.end_time) {
            end = FirstAtOrAfter(*range.end_time, true, points, trigger_point, channel.dt);
        }
        end = std::max(first, end);
    } else {
        first = std::min(range.start.value_or(0), points);
        end = std::min(range.end.value_or(points), points);
        end = std::max(first, end);
    }
    return SampleSpan{first, end - first};
}

std::vector<size_t> ChooseChannels(const FileTable& table, const std::optional<std::string>& list) {
    std::vector<size_t> chosen;
    if (!list) {
        for (size_t c = 0; c < table.channels.size(); ++c) chosen.push_back(c);
        return chosen;
    }
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    bool all_found = true;
    size_t start = 0;
    for (;;) {
        const size_t comma = list->find(',', start);
        std::string piece = list->substr(start, comma == std::string::npos ? comma : comma - start);
        piece.erase(0, piece.find_first_not_of(kWhiteSpace));
        piece.erase(piece.find_last_not_of(kWhiteSpace) + 1);
        const auto match = std::find_if(table.channels.begin(), table.channels.end(),
                                        [&](const ChannelEntry& c) { return c.name == piece; });
        if (match == table.channels.end()) {
            // The loads' notice for such a name; like theirs it is shown, not logged.
            const std::string line = "Failed to find Channel " + piece + " !";
            std::fprintf(stderr, "kq3: %s\n", loadkq::EscapeControlBytes(line).c_str());
            all_found = false;
        } else {
            chosen.push_back(static_cast<size_t>(match - table.channels.begin()));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!all_found) FailReported();
    return chosen;
}

}  // namespace kq3tool
