/*
 * Helpers shared by the format readers and writers: facts about stored types, dates and times
 * checked and turned into the metadata's text and back, and the making of names and numbers. Dates
 * enter the metadata through one checking function, which the file-time fallback uses too. Most
 * report a problem by their return value and leave the choice to the caller.
 */
#include "convert_support.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "kq3/kq3.h"

namespace kq3convert {

// Bytes per sample, or 0 for a code the library does not know; callers that divide by it must rule
// that out.
int32_t StoredSize(int32_t stored_type) {
    kq3_stored_type type{};
    return kq3_stored_type_of(stored_type, &type) == KQ3_OK ? type.sample_size : 0;
}

bool IsIntegerStored(int32_t stored_type) {
    kq3_stored_type type{};
    return kq3_stored_type_of(stored_type, &type) == KQ3_OK && type.is_integer != 0;
}

// The default for sources that do not override it: integer channels can be read stored,
// floating-point ones go as values.
bool ChannelSource::GivesStored(int32_t channel) const {
    return IsIntegerStored(meta().channels[static_cast<size_t>(channel)].stored_type);
}

namespace {
bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
}  // namespace

// On false, meta is unchanged and keeps its earlier date and time. A leap second, 60, is refused.
bool MakeDateTime(int year, int month, int day, int hour, int minute, int second,
                  RecordingMeta& meta) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // February gets its extra day here: 29 passes in 2024 and fails in 2023.
    if (day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    char date[48], time[48];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", month, day, year);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", hour, minute, second);
    meta.date_text = date;
    meta.time_text = time;
    return true;
}

// Checks the shape of the text, not the ranges. On false some of the outputs may already have been
// set, so use none of them.
bool SplitDateTime(const RecordingMeta& meta, int& year, int& month, int& day, int& hour,
                   int& minute, int& second) {
    return std::sscanf(meta.date_text.c_str(), "%2d-%2d-%4d", &month, &day, &year) == 3 &&
           std::sscanf(meta.time_text.c_str(), "%2d:%2d:%2d", &hour, &minute, &second) == 3;
}

// The modification time in local time. If it cannot be had, meta keeps what it held.
void DateTimeOfFile(const std::string& path, RecordingMeta& meta) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return;
    std::tm local{};
    time_t when = status.st_mtime;
#ifdef _WIN32
    if (localtime_s(&local, &when) != 0) return;
#else
    if (localtime_r(&when, &local) == nullptr) return;
#endif
    MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec, meta);
}

std::string CutText(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t end = max_bytes;
    // Back off over continuation bytes so that no sequence is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string NumberText(double value) {
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // with a point in any locale; 32 bytes hold the longest.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ChannelName(const std::string* list, int32_t index, int32_t count) {
    if (list != nullptr) {
        std::vector<std::string> names;
        size_t start = 0;
        while (true) {
            size_t comma = list->find(',', start);
            names.push_back(list->substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // The count must match exactly, which also keeps names[index] in bounds for any index from
        // 0 to count - 1. Names are taken as written, blanks included.
        if (static_cast<int32_t>(names.size()) != count) {
            kq3tool::FailUsage("--names: " + std::to_string(names.size()) + " names given for " +
                               std::to_string(count) + " channels");
        }
        return names[index];
    }
    return "ch" + std::to_string(index + 1);
}

}  // namespace kq3convert
