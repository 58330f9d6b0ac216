#include "time_column.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kq3tool {
namespace {

// The tolerance, in intervals, for time values that are not exactly the formula's.
constexpr double kTolerance = 1e-6;

bool ReproducesExactly(const std::vector<double>& values, int64_t trigger_point, double dt) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (TimeOf(i, trigger_point, dt) != values[i]) return false;
    }
    return true;
}

// value rounded to digits significant decimal digits.
double RoundToDigits(double value, int digits) {
    char text[40];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits - 1);
    double rounded = 0;
    std::from_chars(text, end.ptr, rounded);
    return rounded;
}

std::string Row(size_t index) {
    // Rows as in the CSV text: the header is row 1.
    return "row " + std::to_string(index + 2);
}

}  // namespace

double TimeOf(size_t index, int64_t trigger_point, double dt) {
    return static_cast<double>(static_cast<int64_t>(index) + 1 - trigger_point) * dt;
}

bool ReadTiming(const std::vector<double>& values, Timing* timing, std::string* why) {
    const size_t n = values.size();
    if (n < 2) {
        *why = "fewer than two times, which do not give the sample interval";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            *why = Row(i) + ": the time is not a finite number";
            return false;
        }
    }
    const double estimate = (values[n - 1] - values[0]) / static_cast<double>(n - 1);
    if (!(estimate > 0) || !std::isfinite(estimate)) {
        *why = "the times do not rise";
        return false;
    }
    // The first time is (1 - trigger point) * dt.
    const double first_sample = 1 - values[0] / estimate;
    const double trigger_real = std::round(first_sample);
    if (std::fabs(first_sample - trigger_real) > kTolerance ||
        std::fabs(trigger_real) > std::numeric_limits<int32_t>::max()) {
        *why = "time 0 does not fall on a whole sample";
        return false;
    }
    const auto trigger_point = static_cast<int64_t>(trigger_real);

    // The interval from the time farthest from 0, where it is known best.
    const size_t far = std::fabs(values[0]) > std::fabs(values[n - 1]) ? 0 : n - 1;
    const int64_t far_steps = static_cast<int64_t>(far) + 1 - trigger_point;
    const double measured =
        far_steps != 0 ? values[far] / static_cast<double>(far_steps) : estimate;
    double dt = measured;
    bool exact = false;
    for (int digits = 1; digits <= 17 && !exact; ++digits) {
        const double candidate = RoundToDigits(measured, digits);
        if (candidate > 0 && ReproducesExactly(values, trigger_point, candidate)) {
            dt = candidate;
            exact = true;
        }
    }
    if (!exact) {
        for (size_t i = 0; i < n; ++i) {
            if (std::fabs(values[i] - TimeOf(i, trigger_point, dt)) > kTolerance * dt) {
                *why = Row(i) + ": the times are not evenly spaced";
                return false;
            }
        }
    }
    timing->dt = dt;
    timing->trigger_point = static_cast<int32_t>(trigger_point);
    return true;
}

}  // namespace kq3tool
