// The recording date and time as a .kq3 file holds them: "MM-DD-YYYY" and "HH:MM:SS".
#pragma once

#include <string>

namespace kq3tool {

// True for a real calendar date written MM-DD-YYYY (two, two and four digits).
bool IsValidDateText(const std::string& text);
// True for a time of day written HH:MM:SS, 00:00:00 to 23:59:59.
bool IsValidTimeText(const std::string& text);

// The date and time of the moment in the local time zone, in those forms.
struct DateTimeText {
    std::string date;
    std::string time;
};
DateTimeText CurrentLocalDateTime();

// Numbers in those forms, zero-padded; numbers out of their field's width are written in full.
std::string FormatDate(int month, int day, int year);
std::string FormatTime(int hour, int minute, int second);

}  // namespace kq3tool

namespace kq3tool {

// The recording date and time as numbers, read from the texts as the loads read them: each
// field's digits at its place (month, day and hour, minute, second two characters wide,
// the year the last four characters), a field that is missing or holds no number reading 0.
struct RecordedTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
RecordedTime ReadRecordedTime(const std::string& date_text, const std::string& time_text);

}  // namespace kq3tool
