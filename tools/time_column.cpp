#include "time_column.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kq3tool {
namespace {

// The tolerance, in intervals, for time values that are not exactly the formula's.
constexpr double kTolerance = 1e-6;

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

std::string TimeColumnName(size_t group, size_t groups) {
    return groups <= 1 ? "time" : "time_" + std::to_string(group + 1);
}

bool IsTimeColumnHeading(const std::string& heading, const std::string& name) {
    if (heading == name) return true;
    if (heading.size() <= name.size() + 1 || heading.compare(0, name.size(), name) != 0 ||
        heading[name.size()] != '_') {
        return false;
    }
    return std::all_of(heading.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1,
                       heading.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TimingReader::Begin(size_t count, double first, double last, std::optional<size_t> not_finite,
                         std::string* why) {
    const size_t n = count;
    if (n < 2) {
        *why = "fewer than two times, which do not give the sample interval";
        return false;
    }
    if (not_finite) {
        *why = Row(*not_finite) + ": the time is not a finite number";
        return false;
    }
    const double estimate = (last - first) / static_cast<double>(n - 1);
    if (!(estimate > 0) || !std::isfinite(estimate)) {
        *why = "the times do not rise";
        return false;
    }
    // The first time is (1 - trigger point) * dt.
    const double first_sample = 1 - first / estimate;
    const double trigger_real = std::round(first_sample);
    if (std::fabs(first_sample - trigger_real) > kTolerance ||
        std::fabs(trigger_real) > std::numeric_limits<int32_t>::max()) {
        *why = "time 0 does not fall on a whole sample";
        return false;
    }
    trigger_point_ = static_cast<int64_t>(trigger_real);

    // The interval from the time farthest from 0, where it is known best.
    const bool first_is_far = std::fabs(first) > std::fabs(last);
    const size_t far = first_is_far ? 0 : n - 1;
    const int64_t far_steps = static_cast<int64_t>(far) + 1 - trigger_point_;
    measured_ =
        far_steps != 0 ? (first_is_far ? first : last) / static_cast<double>(far_steps) : estimate;
    // The interval is the one of the fewest significant digits that gives every time exactly
    // (as for times that export wrote), else the measured one within the tolerance.
    for (int digits = 1; digits <= kMaxDigits; ++digits) {
        candidates_[digits - 1] = RoundToDigits(measured_, digits);
        exact_[digits - 1] = candidates_[digits - 1] > 0;
    }
    uneven_.reset();
    return true;
}

void TimingReader::Add(size_t index, double value) {
    for (int d = 0; d < kMaxDigits; ++d) {
        if (exact_[d] && TimeOf(index, trigger_point_, candidates_[d]) != value) exact_[d] = false;
    }
    if (!uneven_ &&
        std::fabs(value - TimeOf(index, trigger_point_, measured_)) > kTolerance * measured_) {
        uneven_ = index;
    }
}

bool TimingReader::Finish(Timing* timing, std::string* why) const {
    double dt = measured_;
    bool exact = false;
    for (int d = 0; d < kMaxDigits && !exact; ++d) {
        if (exact_[d]) {
            dt = candidates_[d];
            exact = true;
        }
    }
    if (!exact && uneven_) {
        *why = Row(*uneven_) + ": the times are not evenly spaced";
        return false;
    }
    timing->dt = dt;
    timing->trigger_point = static_cast<int32_t>(trigger_point_);
    return true;
}

}  // namespace kq3tool
