// Reading back a time column as kq3 export --time writes it: value i (from 0) is
// (i + 1 - trigger point) * dt. From the values this recovers dt and the trigger point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kq3tool {

struct Timing {
    double dt = 1.0;
    int32_t trigger_point = 1;
};

// The timing that the values follow. When a dt written in the fewest significant digits
// reproduces every value exactly (as for text that export wrote), that dt is taken;
// otherwise the values must lie within a millionth of an interval of evenly spaced times.
// Fails with *why set when there are fewer than two values, a value is not finite, the
// values do not rise evenly, or time 0 does not fall on a whole sample.
bool ReadTiming(const std::vector<double>& values, Timing* timing, std::string* why);

// The time of sample index (from 0): (index + 1 - trigger point) * dt, in 64-bit integers up
// to the product, as export writes it and ReadTiming reads it back.
double TimeOf(size_t index, int64_t trigger_point, double dt);

}  // namespace kq3tool
