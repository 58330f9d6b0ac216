// kq3 info: for each file, the recording date and time, trigger point and a table of the
// channels, as text for people or as JSON for scripts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_options.h"
#include "control_bytes.h"
#include "date_time_text.h"
#include "display_width.h"
#include "failure.h"
#include "file_table.h"
#include "number_text.h"
#include "opened_file.h"
#include "output_file.h"
#include "convert/convert_command.h"

namespace kq3tool {
namespace {

// What info shows, all from the one handle's description: the table as stored, and the
// recording date and time also as numbers, read from their texts as the loads read them.
struct FileOverview {
    std::string shown_name;
    FileTable table;
    RecordedTime recorded;
    int32_t max_points = 0;
};

FileOverview ReadOverview(const std::string& argument) {
    const OpenedFile file(argument, 0);
    FileOverview overview;
    overview.shown_name = file.shown_name();
    overview.table = TableOf(file.description());
    overview.recorded = ReadRecordedTime(overview.table.date_text, overview.table.time_text);
    for (const ChannelEntry& channel : overview.table.channels) {
        overview.max_points = std::max(overview.max_points, channel.points);
    }
    return overview;
}

// number in at least width digits, zero-padded as printf's %0*d pads it.
std::string FormatIsoNumber(int number, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, number);
    return text;
}

// ISO 8601: YYYY-MM-DD and HH:MM:SS. Each number is formatted into a text of its own, so
// that the pieces never overlap whatever their widths.
std::string IsoDate(const RecordedTime& recorded) {
    return FormatIsoNumber(recorded.year, 4) + "-" + FormatIsoNumber(recorded.month, 2) + "-" +
           FormatIsoNumber(recorded.day, 2);
}

std::string IsoTime(const RecordedTime& recorded) {
    return FormatIsoNumber(recorded.hour, 2) + ":" + FormatIsoNumber(recorded.minute, 2) + ":" +
           FormatIsoNumber(recorded.second, 2);
}

nlohmann::ordered_json JsonDocument(const FileOverview& overview) {
    nlohmann::ordered_json document;
    document["file"] = overview.shown_name;
    document["date"] = IsoDate(overview.recorded);
    document["time"] = IsoTime(overview.recorded);
    document["date_text"] = overview.table.date_text;
    document["time_text"] = overview.table.time_text;
    document["trigger_point"] = overview.table.trigger_point;
    document["channel_count"] = overview.table.channels.size();
    document["max_points"] = overview.max_points;
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (size_t i = 0; i < overview.table.channels.size(); ++i) {
        const ChannelEntry& channel = overview.table.channels[i];
        nlohmann::ordered_json entry;
        entry["index"] = i;
        entry["name"] = channel.name;
        entry["points"] = channel.points;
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
    std::string text = AlignedTable({
        {"file:", loadkq::EscapeControlBytes(overview.shown_name)},
        {"recorded:", IsoDate(overview.recorded) + " " + IsoTime(overview.recorded)},
        {"trigger point:", std::to_string(overview.table.trigger_point)},
        {"channels:", std::to_string(overview.table.channels.size())},
    });
    if (overview.table.channels.empty()) return text;
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "points", "dt", "unit", "type"}};
    for (size_t i = 0; i < overview.table.channels.size(); ++i) {
        const ChannelEntry& channel = overview.table.channels[i];
        rows.push_back({std::to_string(i), loadkq::EscapeControlBytes(channel.name),
                        std::to_string(channel.points), NumberText(channel.dt),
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
            const FileOverview overview = ReadOverview(file);
            if (options.json) {
                documents.push_back(JsonDocument(overview));
            } else {
                // Blocks are written as they are ready, so that they and the failure lines
                // on standard error come in the order of the files.
                if (!first_block) out.Write("\n");
                out.Write(PlainText(overview));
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
