// Information entry points: counts, names and recording time, without moving samples.
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_facts.h"
#include "guarded_call.h"
#include "loadkq/loadkq.h"

namespace loadkq {
namespace {

// The decimal number read from length characters of text at start; characters past the end
// of the text are not there, and a piece with no digits reads as 0.
int32_t NumberAt(const char* field, size_t field_size, size_t start, size_t length) {
    const std::string text(field, strnlen(field, field_size));
    if (start >= text.size()) return 0;
    return static_cast<int32_t>(std::atoi(text.substr(start, length).c_str()));
}

// The last four characters of the date text, or all of it when it is shorter.
int32_t YearOf(const char* field, size_t field_size) {
    const size_t length = strnlen(field, field_size);
    return NumberAt(field, field_size, length > 4 ? length - 4 : 0, 4);
}

}  // namespace

RecordingTime RecordingTimeOf(const FileHeader& header) {
    const size_t date_size = sizeof header.date_text;
    const size_t time_size = sizeof header.time_text;
    RecordingTime time{};
    time.year = YearOf(header.date_text, date_size);
    time.day = NumberAt(header.date_text, date_size, 3, 2);
    time.month = NumberAt(header.date_text, date_size, 0, 2);
    time.hour = NumberAt(header.time_text, time_size, 0, 2);
    time.minute = NumberAt(header.time_text, time_size, 3, 2);
    time.second = NumberAt(header.time_text, time_size, 6, 2);
    return time;
}

}  // namespace loadkq

using namespace loadkq;

extern "C" LOADKQ_API unsigned char LOADKQ_CALL get_kq_info(FileInfo* info, const char* path) {
    return GuardedCall<unsigned char>(path, 0, [&]() -> unsigned char {
        if (!Given(info, "get_kq_info", "information record")) return 0;
        ChnLoader loader;
        if (!loader.ReadTables(path)) return 0;
        if (loader.ChannelCount() > 0 && !Given(info->points, "get_kq_info", "points array")) {
            return 0;
        }
        const FileHeader& header = loader.Header();
        // One pass over the records for the counts, the largest one and the names' lengths.
        // With no channels the largest count is 0, not a value left from an earlier file.
        int32_t max_points = 0;
        int32_t names_length = 0;
        const int32_t count = loader.ChannelCount();
        for (int32_t i = 0; i < count; ++i) {
            const ChannelRecord& record = loader.Channel(i);
            const int32_t points = record.points;
            info->points[i] = points;
            if (i == 0 || points > max_points) max_points = points;
            names_length += static_cast<int32_t>(NameLength(record));
        }
        info->channel_count = count;
        info->max_points = max_points;
        info->names_length = names_length;
        const RecordingTime time = RecordingTimeOf(header);
        info->year = time.year;
        info->day = time.day;
        info->month = time.month;
        info->trigger_point = header.trigger_point;
        info->hour = time.hour;
        info->minute = time.minute;
        info->second = time.second;
        return 1;
    });
}

extern "C" LOADKQ_API void LOADKQ_CALL getKqInfo(FileSummary* summary, char* names_out,
                                                 const char* path) {
    if (names_out == nullptr || summary == nullptr) {
        GuardedCall<bool>(path, false, [&]() {
            return Given(summary, "getKqInfo", "summary record") &&
                   Given(names_out, "getKqInfo", "names buffer");
        });
        if (names_out != nullptr) names_out[0] = '\0';
        return;
    }
    const bool copied = GuardedCall<bool>(path, false, [&]() {
        ChnLoader loader;
        if (loader.ReadTables(path)) {
            loader.WriteJoinedNames(names_out);
            summary->channel_count = loader.ChannelCount();
            summary->first_points = loader.ChannelCount() > 0 ? loader.Channel(0).points : 0;
            summary->names_length = static_cast<int32_t>(loader.NamesLength());
        } else {
            names_out[0] = '\0';
        }
        return true;
    });
    if (!copied) names_out[0] = '\0';
}

extern "C" LOADKQ_API void LOADKQ_CALL getAllChnNames(char* names_out, const char* path) {
    if (names_out == nullptr) {
        GuardedCall<bool>(path, false,
                          [] { return Given(nullptr, "getAllChnNames", "names buffer"); });
        return;
    }
    const bool copied = GuardedCall<bool>(path, false, [&]() {
        // Straight into the caller's buffer, with no list made first.
        ChnLoader loader;
        if (loader.ReadTables(path)) {
            loader.WriteJoinedNames(names_out);
        } else {
            names_out[0] = '\0';
        }
        return true;
    });
    if (!copied) names_out[0] = '\0';
}
