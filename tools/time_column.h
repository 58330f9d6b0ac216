// Reading back a time column as kq3 export --time writes it: value i (from 0) is
// (i + 1 - trigger point) * dt. From the values this recovers dt and the trigger point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kq3tool {

struct Timing {
    double dt = 1.0;
    int32_t trigger_point = 1;
};

// The heading of time column group (from 0) of groups: "time" when there is one, else
// "time_1", "time_2", ... so that every heading is distinct.
std::string TimeColumnName(size_t group, size_t groups);

// Whether a column headed heading is a time column of the name given to create
// --time-column: the name itself, or the name, "_" and a number.
bool IsTimeColumnHeading(const std::string& heading, const std::string& name);

// The timing that a time column's values follow, read as they arrive, so that a column too
// long to hold can be read: Begin with the count and the first and last values (and the index
// of the first value that is not finite, if any), then Add every value in order, then Finish.
// When a dt written in the fewest significant digits reproduces every value exactly (as for
// text that export wrote), that dt is taken; otherwise the values must lie within a
// millionth of an interval of evenly spaced times. Fails with *why set when there are fewer
// than two values, a value is not finite, the values do not rise evenly, or time 0 does not
// fall on a whole sample.
class TimingReader {
  public:
    // False with *why set when the ends alone rule a timing out.
    bool Begin(size_t count, double first, double last, std::optional<size_t> not_finite,
               std::string* why);
    void Add(size_t index, double value);
    bool Finish(Timing* timing, std::string* why) const;

  private:
    static constexpr int kMaxDigits = 17;
    int64_t trigger_point_ = 1;
    double measured_ = 0;
    double candidates_[kMaxDigits] = {};
    bool exact_[kMaxDigits] = {};   // candidate d + 1 digits reproduces every value so far
    std::optional<size_t> uneven_;  // the first value off the measured interval's times
};

// The time of sample index (from 0): (index + 1 - trigger point) * dt, in 64-bit integers up
// to the product, as export writes it and TimingReader reads it back.
double TimeOf(size_t index, int64_t trigger_point, double dt);

}  // namespace kq3tool
