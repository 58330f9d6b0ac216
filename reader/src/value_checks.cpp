/*
 * Checks the values of a file description that parsing alone does not settle: the date and time
 * texts, and each channel's dt and scale. CheckStoredValues takes the header first and then the
 * channels in order, and stops at the first bad value, which Fail records in the caller's Defect.
 * The text checks test length and separators before calling DigitsAt, which does no bounds check
 * of its own.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "kq3/kq3_values.h"

namespace kq3 {

namespace {

// The value of the two or four decimal digits at text[at ..], or -1 when one is not a digit.
int DigitsAt(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Returns false in every case, so that a check can record its defect and leave in one statement.
// defect may be null when the caller wants just the verdict; channel is -1 for a header field.
bool Fail(Defect* defect, kq3_error code, const char* section, int channel, const char* field,
          std::string message) {
    if (defect != nullptr) {
        *defect = Defect{code, section, channel, field, std::move(message), 0};
    }
    return false;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string NumberText(double value) {
    char text[40];
    // 17 significant digits identify a double exactly, so 0.1 prints as 0.10000000000000001. The
    // longest results, about 24 characters, fit the buffer.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool IsRealDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
    const int month = DigitsAt(text, 0, 2);
    const int day = DigitsAt(text, 3, 2);
    const int year = DigitsAt(text, 6, 4);
    // The lower bounds also catch the -1 that DigitsAt gives for a non-digit. The month must be
    // known to be 1 to 12 before DaysInMonth uses it as an index: 02-29-2023 gets that far and
    // fails there, 29 against 28.
    if (month < 1 || month > 12 || year < 1 || day < 1) return false;
    return day <= DaysInMonth(month, year);
}

bool IsRealTime(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    const int hour = DigitsAt(text, 0, 2);
    const int minute = DigitsAt(text, 3, 2);
    const int second = DigitsAt(text, 6, 2);
    // The tests against 0 reject non-digits, which come back as -1. A leap second such as 23:59:60
    // is refused.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool IsUsableDt(double dt) {
    return std::isfinite(dt) && dt > 0;
}

bool CheckStoredValues(const FileDescription& description, Defect* defect) {
    if (!IsRealDate(description.date_text)) {
        return Fail(defect, KQ3_ERR_HEADER, "header", -1, "date",
                    "date " + Quoted(description.date_text) + " is not a date written MM-DD-YYYY");
    }
    if (!IsRealTime(description.time_text)) {
        return Fail(defect, KQ3_ERR_HEADER, "header", -1, "time",
                    "time " + Quoted(description.time_text) + " is not a time written HH:MM:SS");
    }
    for (size_t i = 0; i < description.channels.size(); ++i) {
        const ChannelInfo& channel = description.channels[i];
        const int index = static_cast<int>(i);
        if (!IsUsableDt(channel.dt)) {
            return Fail(defect, KQ3_ERR_TABLE, "table", index, "dt",
                        "dt " + NumberText(channel.dt) + " is not a finite value above 0");
        }
        if (IsIntegerType(channel.type) && channel.scale == 0.0) {
            return Fail(defect, KQ3_ERR_TABLE, "table", index, "scale",
                        "scale 0 makes every sample the offset");
        }
    }
    return true;
}

}  // namespace kq3
