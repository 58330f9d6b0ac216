// kq3 info: the recording date and time, trigger point and a table of the channels, as text
// for people or as JSON for scripts.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_options.h"
#include "control_bytes.h"
#include "date_time_text.h"
#include "defect_text.h"
#include "failure.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "library_file.h"
#include "number_text.h"
#include "output_file.h"

namespace kq3tool {
namespace {

// What info shows: counts, points and the recording time from the library; unit, sample
// interval and stored type, which the exports do not give, from the file's table.
struct FileOverview {
    RecordingInfo info;
    std::vector<kq3::ChannelInfo> channels;
};

FileOverview ReadOverview(const std::string& path) {
    FileOverview overview;
    overview.info = ReadRecordingInfo(path);
    kq3::FileDescription description;
    kq3::Defect defect;
    // A defect in the samples does not stop info, which shows only the header and table; the
    // table has been read in full when it has as many channels as the library counted.
    kq3::Inspect(path, &description, &defect);
    if (description.channels.size() != static_cast<size_t>(overview.info.channel_count)) {
        FailFile(DefectText(path, defect, description));
    }
    overview.channels = std::move(description.channels);
    return overview;
}

std::string DateText(const RecordingInfo& info) {
    return FormatDate(info.month, info.day, info.year);
}

std::string TimeText(const RecordingInfo& info) {
    return FormatTime(info.hour, info.minute, info.second);
}

std::string JsonText(const std::string& path, const FileOverview& overview) {
    nlohmann::ordered_json document;
    document["file"] = path;
    document["date"] = DateText(overview.info);
    document["time"] = TimeText(overview.info);
    document["trigger_point"] = overview.info.trigger_point;
    document["channel_count"] = overview.info.channel_count;
    document["max_points"] = overview.info.max_points;
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (size_t i = 0; i < overview.channels.size(); ++i) {
        const kq3::ChannelInfo& channel = overview.channels[i];
        nlohmann::ordered_json entry;
        entry["index"] = i;
        entry["name"] = channel.name;
        entry["points"] = overview.info.points[i];
        entry["dt"] = channel.dt;
        entry["unit"] = channel.unit;
        entry["type"] = kq3::StoredTypeName(channel.type);
        entry["scale"] = channel.scale;
        entry["offset"] = channel.offset;
        channels.push_back(std::move(entry));
    }
    document["channels"] = std::move(channels);
    // Names are bytes; any that are not UTF-8 are shown with U+FFFD rather than failing.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Rows of cells in columns padded to their widest cell.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string PlainText(const std::string& path, const FileOverview& overview) {
    const RecordingInfo& info = overview.info;
    std::string text = AlignedTable({
        {"file:", loadkq::EscapeControlBytes(path)},
        {"recorded:", DateText(info) + " " + TimeText(info)},
        {"trigger point:", std::to_string(info.trigger_point)},
        {"channels:", std::to_string(info.channel_count)},
    });
    if (overview.channels.empty()) return text;
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "points", "dt", "unit", "type"}};
    for (size_t i = 0; i < overview.channels.size(); ++i) {
        const kq3::ChannelInfo& channel = overview.channels[i];
        rows.push_back({std::to_string(i), loadkq::EscapeControlBytes(channel.name),
                        std::to_string(info.points[i]), NumberText(channel.dt),
                        loadkq::EscapeControlBytes(channel.unit),
                        kq3::StoredTypeName(channel.type)});
    }
    return text + "\n" + AlignedTable(rows);
}

}  // namespace

void RunInfo(const InfoOptions& options) {
    const FileOverview overview = ReadOverview(options.file);
    OutputFile out("");
    out.Write(options.json ? JsonText(options.file, overview) : PlainText(options.file, overview));
    out.Commit();
}

}  // namespace kq3tool
