/*
 * Converts dates and times of day between numbers and fixed-width text, with a strict side and a
 * lenient one. The validators settle length and separators first, then digits, then ranges, since
 * the later steps index by what the earlier ones proved. The lenient reader refuses nothing, so
 * its numbers may lie outside the calendar. No state is kept between calls.
 */
#include "date_time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/console.h"

namespace kq3tool {
namespace {

// The number written in text[start, start + length), which must be all digits.
bool DigitsAt(const std::string& text, size_t start, size_t length, int* value) {
    *value = 0;
    // The text is indexed without a length check, so callers settle its size first. When a
    // non-digit ends the loop, *value holds only the digits before it.
    for (size_t i = start; i < start + length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

bool IsLeapYear(int year) {
    // 1900 divides by 100 but not by 400, so it is a common year; 2000 is a leap year through the
    // second test.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, as it indexes the table.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsValidDateText(const std::string& text) {
    int month, day, year;
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
    if (!DigitsAt(text, 0, 2, &month) || !DigitsAt(text, 3, 2, &day) ||
        !DigitsAt(text, 6, 4, &year)) {
        return false;
    }
    // The month's range is tested before DaysInMonth uses it as an index. 02-29-2023 fails here,
    // as 29 > 28.
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}

bool IsValidTimeText(const std::string& text) {
    int hour, minute, second;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    if (!DigitsAt(text, 0, 2, &hour) || !DigitsAt(text, 3, 2, &minute) ||
        !DigitsAt(text, 6, 2, &second)) {
        return false;
    }
    // No lower bounds are needed: digits alone cannot make a negative number.
    return hour <= 23 && minute <= 59 && second <= 59;
}

DateTimeText CurrentLocalDateTime() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::LocalTime(now);
    // tm_mon counts from 0 and tm_year from 1900.
    return {FormatDate(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900),
            FormatTime(local.tm_hour, local.tm_min, local.tm_sec)};
}

std::string FormatDate(int month, int day, int year) {
    // Three ints of up to 11 characters, two separators and the terminator take 36 bytes, so
    // nothing is cut.
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
    return text;
}

std::string FormatTime(int hour, int minute, int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    return text;
}

}  // namespace kq3tool

namespace kq3tool {
namespace {

// The number at the start of text[start, start + length), as atoi reads it; 0 past the end.
int NumberAt(const std::string& text, size_t start, size_t length) {
    // substr throws when start lies beyond the end, so short text has to leave here.
    if (start >= text.size()) return 0;
    return std::atoi(text.substr(start, length).c_str());
}

}  // namespace

RecordedTime ReadRecordedTime(const std::string& date_text, const std::string& time_text) {
    RecordedTime recorded;
    // Counted from the end, so "3-7-2024" still gives 2024; text under four characters is read
    // from its start.
    recorded.year = NumberAt(date_text, date_text.size() > 4 ? date_text.size() - 4 : 0, 4);
    recorded.month = NumberAt(date_text, 0, 2);
    recorded.day = NumberAt(date_text, 3, 2);
    recorded.hour = NumberAt(time_text, 0, 2);
    recorded.minute = NumberAt(time_text, 3, 2);
    recorded.second = NumberAt(time_text, 6, 2);
    return recorded;
}

}  // namespace kq3tool
