#include "chn_loader.h"

#include <cstring>

#include "message_log.h"

namespace loadkq {

ChnLoader theLoader;

std::string_view ChannelName(const ChannelRecord& record) {
    return std::string_view(record.name, strnlen(record.name, sizeof record.name));
}

ChnLoader::ChnLoader() = default;

ChnLoader::~ChnLoader() {
    Reset();
}

bool ChnLoader::ReadTables(const char* path) {
    path_text = path != nullptr ? path : "";
    if (_rdheader(&header, path_text.c_str(), reader_scratch) != 0) {
        theLog.AddMessage(FormatMessage("Failed to read file %s header !", path_text.c_str()), 3);
        return false;
    }
    items.clear();
    channels.reset();
    channel_count = 0;
    // A negative count cannot size a table: it is a table that cannot be read.
    const int32_t count = header.channel_count;
    if (count < 0) {
        theLog.AddMessage(
            FormatMessage("Failed to read file %s channels' info !", path_text.c_str()), 3);
        return false;
    }
    channels.reset(new ChannelRecord[static_cast<size_t>(count)]());
    if (_rdchannel(&header, channels.get(), path_text.c_str(), reader_scratch) != 0) {
        theLog.AddMessage(
            FormatMessage("Failed to read file %s channels' info !", path_text.c_str()), 3);
        return false;
    }
    channel_count = count;
    return true;
}

bool ChnLoader::OpenFile(const char* path) {
    if (!ReadTables(path)) return false;
    if (channel_count > 0) {
        BuildItems();
    } else {
        // Nothing of an earlier file may be reported for a file without channels.
        max_points = 0;
        dt = 0.0;
        window_start = 0;
        window_end = 0;
    }
    return true;
}

void ChnLoader::BuildItems() {
    max_points = 0;
    items.clear();
    items.reserve(static_cast<size_t>(channel_count));
    for (int32_t i = 0; i < channel_count; ++i) {
        ChannelRecord& record = channels[static_cast<size_t>(i)];
        record.out_type = KQ3_OUT_FLOAT64;
        items.emplace_back(&record, i);
        if (record.points > max_points) max_points = record.points;
    }
    dt = channels[0].dt;
    window_start = 0;
    window_end = max_points;
}

void ChnLoader::Reset() {
    selection.clear();
    channels.reset();
    channel_count = 0;
    items.clear();
}

std::string ChnLoader::JoinNames() const {
    std::string names;
    for (int32_t i = 0; i < channel_count; ++i) {
        if (i > 0) names.push_back(',');
        names += ChannelName(channels[static_cast<size_t>(i)]);
    }
    return names;
}

}  // namespace loadkq
