/*
 * Turns the range options into a first sample and a count for one channel. CheckRangeOptions tests
 * the bounds against each other, without a channel, while ChosenSpan cuts them to a channel's
 * points. Time bounds become sample numbers through FirstAtOrAfter, which relies on
 * CheckRangeOptions to keep out NaN.
 */
#include "sample_range.h"

#include <algorithm>
#include <cmath>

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
    // Inverts time = (i + 1 - trigger_point) * dt. With trigger point 1, dt 0.5 and limit 1.0 this
    // gives 2; with after set, sample 2 at time 1.0 does not pass, so the loop below steps to 3.
    double estimate = limit / dt + trigger_point - 1;
    // Clamped before the cast, because converting an infinite or too large double to an integer is
    // undefined.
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
    // NaN needs its own test, as the order comparison below is false for it.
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
        // Written as a negation so that a NaN interval is refused too.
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
        // With 100 points, a start of 150 is cut to 100 and the count becomes 0.
        first = std::min(range.start.value_or(0), points);
        end = std::min(range.end.value_or(points), points);
        end = std::max(first, end);
    }
    return SampleSpan{first, end - first};
}

}  // namespace kq3tool
