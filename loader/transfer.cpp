// Moving samples from the reader into the caller's buffer.
#include <algorithm>
#include <cstring>

#include "chn_loader.h"
#include "message_log.h"

namespace loadkq {

bool ChnLoader::ReadChannel(int32_t index, double* dest) {
    ChannelRecord& record = channels[static_cast<size_t>(index)];
    return _rddata(&header, &record, dest, path_text.c_str(), 1, record.points, reader_scratch) ==
           0;
}

bool ChnLoader::FetchChannel(int32_t index) {
    CChnItem& item = *items[static_cast<size_t>(index)];
    if (item.samples) return true;
    item.samples.reset(new double[static_cast<size_t>(std::max(item.record->points, 0))]);
    return _rddata(&header, item.record, item.samples.get(), path_text.c_str(), 1,
                   item.record->points, reader_scratch) == 0;
}

bool ChnLoader::BelowWindow(int32_t points) {
    if (window_start <= points) return false;
    theLog.AddMessage(
        FormatMessage("Selected start point =%ld, is bigger than max-channel-points=%ld",
                      static_cast<long>(window_start), static_cast<long>(points)),
        3);
    return true;
}

void ChnLoader::ReportFailedRead(int32_t index) {
    const std::string name(ChannelName(channels[static_cast<size_t>(index)]));
    theLog.AddMessage(FormatMessage("Failed to load %dth channel '%s' data !", index, name.c_str()),
                      3);
}

bool ChnLoader::ReadSelected(LoadResult& result) {
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t c = selection[i];
        CChnItem& item = *items[static_cast<size_t>(c)];
        const int32_t p = item.record->points;
        result.points[i] = p;
        if (BelowWindow(p)) continue;
        if (!ReadChannel(c, cursor)) {
            ReportFailedRead(c);
            return false;
        }
        cursor += p;
        item.samples.reset();
    }
    return true;
}

bool ChnLoader::ReadSelectedWithTime(LoadResult& result) {
    if (!ReadSelected(result)) return false;
    return AppendTimeChannel(cursor);
}

bool ChnLoader::AppendTimeChannel(double* dest) {
    // Each value straight from its own sample number, in 64 bits so that no trigger point can
    // overflow the arithmetic; written in place, without a temporary array.
    const int64_t n = static_cast<int64_t>(window_end) - window_start;
    const int64_t first_k = static_cast<int64_t>(window_start) - header.trigger_point + 1;
    for (int64_t i = 0; i < n; ++i) dest[i] = static_cast<double>(first_k + i) * dt;
    return true;
}

bool ChnLoader::ReadSelectedFlat() {
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t c = selection[i];
        CChnItem& item = *items[static_cast<size_t>(c)];
        const int32_t p = item.record->points;
        if (BelowWindow(p)) continue;
        const bool read = FetchChannel(c);
        if (read && p > 0)
            std::memcpy(cursor, item.samples.get(), static_cast<size_t>(p) * sizeof(double));
        item.samples.reset();
        if (!read) {
            ReportFailedRead(c);
            return false;
        }
        cursor += p;
    }
    return true;
}

bool ChnLoader::ReadSelectedNamed(std::string& names_out) {
    selected_count = static_cast<int32_t>(selection.size());
    names_out.clear();
    for (size_t i = 0; i < selection.size(); ++i) {
        const int32_t c = selection[i];
        CChnItem& item = *items[static_cast<size_t>(c)];
        if (i > 0) names_out.push_back(',');
        names_out += ChannelName(*item.record);
        const int32_t p = item.record->points;
        if (BelowWindow(p)) continue;
        if (!ReadChannel(c, cursor)) {
            ReportFailedRead(c);
            return false;
        }
        cursor += p;
        item.samples.reset();
    }
    return true;
}

bool ChnLoader::ReadOne(LoadResult& result, int32_t index, std::string& name_out) {
    if (!CheckIndex(index)) return false;
    CChnItem& item = *items[static_cast<size_t>(index)];
    const int32_t p = item.record->points;
    result.points[0] = p;
    name_out = ChannelName(*item.record);
    if (BelowWindow(p)) return true;
    if (!ReadChannel(index, cursor)) {
        ReportFailedRead(index);
        return false;
    }
    item.samples.reset();
    return true;
}

}  // namespace loadkq
