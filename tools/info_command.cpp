// kq3 info: for each file, the recording date and time, trigger point and a table of the
// channels, as text for people or as JSON for scripts.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_options.h"
#include "control_bytes.h"
#include "display_width.h"
#include "failure.h"
#include "file_table.h"
#include "input_file.h"
#include "library_file.h"
#include "number_text.h"
#include "output_file.h"
#include "convert/convert_command.h"

namespace kq3tool {
namespace {

// What info shows: counts, points and the recording date and time as numbers from the
// library; unit, sample interval and stored type, and the date and time as written, from the
// file's table.
struct FileOverview {
    std::string shown_name;
    RecordingInfo info;
    FileTable table;
};

FileOverview ReadOverview(const InputFile& input) {
    FileOverview overview;
    overview.shown_name = input.shown_name();
    // The table first: it says why a file cannot be opened ("No such file or directory").
    overview.table = ReadFileTable(input.path(), input.label());
    overview.info = ReadRecordingInfo(input.path(), input.label(), overview.table.channels.size());
    // Both calls read the file afresh; a file replaced in between must not show a mix.
    bool same = overview.info.trigger_point == overview.table.trigger_point;
    for (size_t i = 0; i < overview.table.channels.size(); ++i) {
        same = same && overview.info.points[i] == overview.table.channels[i].points;
    }
    if (!same) FailFile(input.label() + ": the file changed while it was being read");
    return overview;
}

// ISO 8601: YYYY-MM-DD and HH:MM:SS, from the numbers the library derived from the file.
std::string IsoDate(const RecordingInfo& info) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", info.year, info.month, info.day);
    return text;
}

std::string IsoTime(const RecordingInfo& info) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", info.hour, info.minute, info.second);
    return text;
}

nlohmann::ordered_json JsonDocument(const FileOverview& overview) {
    nlohmann::ordered_json document;
    document["file"] = overview.shown_name;
    document["date"] = IsoDate(overview.info);
    document["time"] = IsoTime(overview.info);
    document["date_text"] = overview.table.date_text;
    document["time_text"] = overview.table.time_text;
    document["trigger_point"] = overview.info.trigger_point;
    document["channel_count"] = overview.info.channel_count;
    document["max_points"] = overview.info.max_points;
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (size_t i = 0; i < overview.table.channels.size(); ++i) {
        const ChannelEntry& channel = overview.table.channels[i];
        nlohmann::ordered_json entry;
        entry["index"] = i;
        entry["name"] = channel.name;
        entry["points"] = overview.info.points[i];
        // JSON has no NaN or infinity: a value that is not finite is written null.
        entry["dt"] = channel.dt;
        entry["unit"] = channel.unit;
        entry["type"] = channel.type;
        entry["scale"] = channel.scale;
        entry["offset"] = channel.offset;
        channels.push_back(std::move(entry));
    }
    document["channels"] = std::move(channels);
    return document;
}

std::string JsonText(const nlohmann::ordered_json& document) {
    // Names are bytes; any that are not UTF-8 are shown with U+FFFD rather than failing.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Rows of cells in columns padded to their widest cell, as a terminal shows them.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string PlainText(const FileOverview& overview) {
    const RecordingInfo& info = overview.info;
    std::string text = AlignedTable({
        {"file:", loadkq::EscapeControlBytes(overview.shown_name)},
        {"recorded:", IsoDate(info) + " " + IsoTime(info)},
        {"trigger point:", std::to_string(info.trigger_point)},
        {"channels:", std::to_string(info.channel_count)},
    });
    if (overview.table.channels.empty()) return text;
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "points", "dt", "unit", "type"}};
    for (size_t i = 0; i < overview.table.channels.size(); ++i) {
        const ChannelEntry& channel = overview.table.channels[i];
        rows.push_back({std::to_string(i), loadkq::EscapeControlBytes(channel.name),
                        std::to_string(info.points[i]), NumberText(channel.dt),
                        loadkq::EscapeControlBytes(channel.unit), channel.type});
    }
    return text + "\n" + AlignedTable(rows);
}

}  // namespace

void RunInfo(const InfoOptions& options) {
    // Each file on its own: one that cannot be read is reported and the others still shown.
    OutputFile out("");
    int worst_status = 0;
    bool first_block = true;
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const std::string& file : options.files) {
        try {
            const InputFile input(file);
            const FileOverview overview = ReadOverview(input);
            if (options.json) {
                documents.push_back(JsonDocument(overview));
            } else {
                // Blocks are written as they are ready, so that they and the failure lines
                // on standard error come in the order of the files.
                out.Write((first_block ? "" : "\n") + PlainText(overview));
                out.Flush();
                first_block = false;
            }
        } catch (const Failure& failure) {
            ShowFailure(kq3convert::NameForeignFormat(failure, file));
            worst_status = std::max(worst_status, failure.status());
        }
    }
    if (options.json) {
        // One file gives one object; several give an array of the objects of those read.
        if (options.files.size() == 1) {
            if (!documents.empty()) out.Write(JsonText(documents[0]));
        } else {
            out.Write(JsonText(documents));
        }
    }
    out.Commit();
    if (worst_status != 0) throw Failure(worst_status, "");
}

}  // namespace kq3tool
