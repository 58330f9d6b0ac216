// The values a .kq3 file holds that readers pass on as stored but the writer refuses to
// write: a date and time that are not real, a dt that cannot be a sample interval, an integer
// channel's zero scale. Every trigger point is a recording's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kq3/kq3_defect.h"
#include "kq3/kq3_inspect.h"

namespace kq3 {

// "MM-DD-YYYY": two-digit month 01..12, day 01..the month's last day, four-digit year
// 0001..9999 (Gregorian leap years).
bool IsRealDate(std::string_view text);

// "HH:MM:SS": 00..23, 00..59, 00..59.
bool IsRealTime(std::string_view text);

// Finite and above 0.
bool IsUsableDt(double dt);

// value in as many digits as it takes to read back the same double ("%.17g"), for messages.
std::string NumberText(double value);

// The first such value in a description, as a defect with code KQ3_ERR_HEADER (date, time) or
// KQ3_ERR_TABLE (dt, scale); true when there is none.
bool CheckStoredValues(const FileDescription& description, Defect* defect);

}  // namespace kq3
