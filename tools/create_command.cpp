// kq3 create: a .kq3 file from CSV text, one channel per column, named by the first row.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_options.h"
#include "csv_rows.h"
#include "date_time_text.h"
#include "delimited_text.h"
#include "failure.h"
#include "kq3/kq3.h"
#include "kq3/kq3_writer_c.h"
#include "number_text.h"
#include "output_file.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/temporary_file.h"
#include "time_column.h"

namespace kq3tool {
namespace {

constexpr size_t kMaxNameBytes = KQ3_NAME_SIZE - 1;
constexpr size_t kMaxUnitBytes = KQ3_UNIT_SIZE - 1;
constexpr size_t kMaxSamples = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// One channel to write; the writer chooses the scale and offset of the integer types.
struct ChannelData {
    std::string name;
    std::string unit;
    double dt = 1.0;
    std::vector<double> samples;
};

struct StoredType {
    const char* name;
    int32_t code;  // KQ3_STORED_*
};

constexpr StoredType kStoredTypes[] = {{"float64", KQ3_STORED_FLOAT64},
                                       {"float32", KQ3_STORED_FLOAT32},
                                       {"int32", KQ3_STORED_INT32},
                                       {"int16", KQ3_STORED_INT16}};

bool IsIntegerType(const StoredType& type) {
    return type.code == KQ3_STORED_INT32 || type.code == KQ3_STORED_INT16;
}

// The pieces of a comma-separated option value, each without white space around it.
std::vector<std::string> SplitOptionList(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
        piece.erase(0, piece.find_first_not_of(" \t"));
        piece.erase(piece.find_last_not_of(" \t") + 1);
        pieces.push_back(std::move(piece));
        if (comma == std::string::npos) return pieces;
        start = comma + 1;
    }
}

// The --dt list: one positive, finite interval, or one per channel.
std::vector<double> ParseIntervals(const std::string& text) {
    std::vector<double> intervals;
    for (const std::string& piece : SplitOptionList(text)) {
        double dt = 0;
        if (!ParseNumber(piece, &dt) || !std::isfinite(dt) || dt <= 0) {
            FailUsage("--dt: \"" + piece + "\" is not a positive number of seconds");
        }
        intervals.push_back(dt);
    }
    return intervals;
}

// The --unit list: one unit, or one per channel, each of at most 15 bytes.
std::vector<std::string> ParseUnits(const std::string& text) {
    std::vector<std::string> units = SplitOptionList(text);
    for (const std::string& unit : units) {
        if (unit.size() > kMaxUnitBytes) {
            FailUsage("--unit: \"" + unit + "\" is " + std::to_string(unit.size()) +
                      " bytes, at most " + std::to_string(kMaxUnitBytes) + " allowed");
        }
    }
    return units;
}

// Turns rows of CSV cells into channels: the first row names them, each later row adds one
// sample to every column that has not ended. A column ends at its first empty cell.
class ChannelColumns {
  public:
    ChannelColumns(std::string label, StoredType type) : label_(std::move(label)), type_(type) {}

    void AddRow(const std::vector<std::string>& cells, size_t row) {
        if (row == 1) {
            SetHeader(cells);
        } else {
            AddSamples(cells, row);
        }
    }

    std::vector<ChannelData>& channels() { return channels_; }

  private:
    std::string Where(size_t row, size_t column) const {
        return label_ + ": row " + std::to_string(row) + ", column " + std::to_string(column + 1) +
               " (\"" + channels_[column].name + "\")";
    }

    void SetHeader(const std::vector<std::string>& names) {
        if (names.size() > static_cast<size_t>(KQ3_MAX_CHANNELS)) {
            FailFile(label_ + ": the header row names " + std::to_string(names.size()) +
                     " channels, at most " + std::to_string(KQ3_MAX_CHANNELS) + " allowed");
        }
        channels_.resize(names.size());
        ended_at_.assign(names.size(), 0);
        for (size_t c = 0; c < names.size(); ++c) {
            channels_[c].name = names[c];
            if (names[c].size() > kMaxNameBytes) {
                FailFile(Where(1, c) + ": the name is " + std::to_string(names[c].size()) +
                         " bytes, at most " + std::to_string(kMaxNameBytes) + " allowed");
            }
            if (names[c].find('\0') != std::string::npos) {
                FailFile(Where(1, c) + ": the name contains a zero byte");
            }
        }
    }

    void AddSamples(const std::vector<std::string>& cells, size_t row) {
        if (cells.size() > channels_.size()) {
            FailFile(label_ + ": row " + std::to_string(row) + " has " +
                     std::to_string(cells.size()) + " cells, the header row only " +
                     std::to_string(channels_.size()));
        }
        // Cells missing at the end of a short row are empty.
        for (size_t c = 0; c < channels_.size(); ++c) {
            const bool empty = c >= cells.size() || cells[c].empty();
            if (empty) {
                if (ended_at_[c] == 0) ended_at_[c] = row;
                continue;
            }
            if (ended_at_[c] != 0) {
                FailFile(Where(row, c) +
                         ": a value after the column ended with the empty cell of row " +
                         std::to_string(ended_at_[c]));
            }
            channels_[c].samples.push_back(ParseSample(cells[c], row, c));
        }
    }

    double ParseSample(const std::string& cell, size_t row, size_t column) const {
        double value = 0;
        if (!ParseNumber(cell, &value))
            FailFile(Where(row, column) + ": \"" + cell + "\" is not a number");
        if (IsIntegerType(type_) && !std::isfinite(value)) {
            FailFile(Where(row, column) + ": " + cell + " cannot be stored as " + type_.name);
        }
        if (channels_[column].samples.size() >= kMaxSamples) {
            FailFile(Where(row, column) + ": more than " + std::to_string(kMaxSamples) +
                     " samples");
        }
        return value;
    }

    std::string label_;
    StoredType type_;
    std::vector<ChannelData> channels_;
    std::vector<size_t> ended_at_;  // row of a column's first empty cell, 0 while it goes on
};

void ReadChannels(const std::string& input_path, char delimiter, ChannelColumns& columns) {
    const bool from_stdin = input_path == "-";
    const std::string label = from_stdin ? "standard input" : input_path;
    std::FILE* input = from_stdin ? stdin : std::fopen(input_path.c_str(), "rb");
    if (input == nullptr) FailFile("cannot open " + input_path + ": " + std::strerror(errno));
    struct Closer {
        std::FILE* file;
        bool owned;
        ~Closer() {
            if (owned) std::fclose(file);
        }
    } closer{input, !from_stdin};
    ReadCsvRows(input, label, delimiter, [&](const std::vector<std::string>& cells, size_t row) {
        columns.AddRow(cells, row);
    });
}

// Takes the columns headed name out of channels and gives the remaining channels their
// interval from them: each time column times the channels after it up to the next one, and
// the channels before the first time column too. The trigger point must agree between them.
int32_t ApplyTimeColumns(const std::string& label, const std::string& name,
                         std::vector<ChannelData>& channels) {
    std::vector<ChannelData> kept;
    std::vector<size_t> group_of;  // for each kept channel, its time column's place in times
    std::vector<std::pair<size_t, ChannelData>> times;  // (column from 1, values)
    for (size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].name == name) {
            times.emplace_back(c + 1, std::move(channels[c]));
        } else {
            kept.push_back(std::move(channels[c]));
            group_of.push_back(times.empty() ? 0 : times.size() - 1);
        }
    }
    if (times.empty()) FailFile(label + ": no column is headed \"" + name + "\"");

    std::optional<int32_t> trigger_point;
    std::vector<double> intervals(times.size(), 1.0);
    for (size_t t = 0; t < times.size(); ++t) {
        const auto& [column, time] = times[t];
        // A time column without samples says nothing; neither do its channels need it.
        if (time.samples.empty()) continue;
        Timing timing;
        std::string why;
        if (!ReadTiming(time.samples, &timing, &why)) {
            FailFile(label + ": time column " + std::to_string(column) + " (\"" + name +
                     "\"): " + why);
        }
        if (trigger_point && *trigger_point != timing.trigger_point) {
            FailFile(label + ": time column " + std::to_string(column) + " (\"" + name +
                     "\") puts time 0 at sample " + std::to_string(timing.trigger_point) +
                     ", an earlier one at sample " + std::to_string(*trigger_point));
        }
        trigger_point = timing.trigger_point;
        intervals[t] = timing.dt;
    }
    for (size_t c = 0; c < kept.size(); ++c) kept[c].dt = intervals[group_of[c]];
    channels = std::move(kept);
    return trigger_point.value_or(1);
}

// The recording and its channels, as the writer takes them.
struct FileData {
    std::string date_text;
    std::string time_text;
    int32_t trigger_point = 1;
    int32_t stored_type = KQ3_STORED_FLOAT64;
    std::vector<ChannelData> channels;
};

// Writes data to path through libkq3's writer, which replaces path atomically. Returns the
// writer's reason on failure, empty on success.
std::string WriteWithLibrary(const std::string& path, const FileData& data) {
    std::vector<kq3_channel_input> inputs;
    for (const ChannelData& channel : data.channels) {
        inputs.push_back(kq3_channel_input{channel.name.c_str(), channel.unit.c_str(), channel.dt,
                                           data.stored_type, channel.samples.data(),
                                           static_cast<int64_t>(channel.samples.size())});
    }
    char error[512] = "";
    kq3_error code;
    {
        // An interrupt waits until the writer has renamed or removed its temporary file.
        const InterruptsHeld held;
        code = kq3_write_file(path.c_str(), data.date_text.c_str(), data.time_text.c_str(),
                              data.trigger_point, inputs.data(),
                              static_cast<int32_t>(inputs.size()), error, sizeof error);
    }
    if (code == KQ3_OK) return "";
    return error[0] != '\0' ? error : kq3_strerror(code);
}

// Writes the file to standard output: the writer makes it under a temporary name, which is
// opened, removed and then copied out.
void WriteToStandardOutput(const FileData& data) {
    std::string path;
    std::FILE* written = nullptr;
    bool removed = false;
    {
        const InterruptsHeld held;  // no interrupt while the temporary name exists
        const int fd = platform::CreateTemporaryFile("kq3-create-", &path);
        if (fd < 0) {
            FailFile("cannot create a temporary file: " + std::string(std::strerror(errno)));
        }
        platform::CloseFile(fd);
        const std::string error = WriteWithLibrary(path, data);
        if (error.empty()) written = std::fopen(path.c_str(), "rb");
        const int open_error = errno;
        // Removed while open where the system allows it; else once it has been copied out.
        removed = platform::RemoveFile(path);
        if (!error.empty()) FailFile("standard output: " + error);
        if (written == nullptr) {
            FailFile("cannot read back " + path + ": " + std::strerror(open_error));
        }
    }
    struct Closer {
        std::FILE* file;
        const std::string* still_there;  // the temporary file, if it could not go while open
        ~Closer() {
            std::fclose(file);
            if (still_there != nullptr) platform::RemoveFile(*still_there);
        }
    } closer{written, removed ? nullptr : &path};
    platform::UseBinaryMode(stdout);
    OutputFile out("");
    std::vector<char> chunk(1 << 16);
    for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), written)) > 0;) {
        out.Write(std::string_view(chunk.data(), got));
    }
    if (std::ferror(written)) FailFile("cannot read back " + path + ": " + std::strerror(errno));
    out.Commit();
}

}  // namespace

void RunCreate(const CreateOptions& options) {
    // Arguments first, so that a usage error never consumes the input.
    const StoredType* type = nullptr;
    for (const StoredType& known : kStoredTypes) {
        if (options.type == known.name) type = &known;
    }
    if (type == nullptr) {
        FailUsage("--type: \"" + options.type + "\" is not one of float64, float32, int32, int16");
    }
    const std::vector<double> intervals =
        options.dt ? ParseIntervals(*options.dt) : std::vector<double>{1.0};
    const std::vector<std::string> units =
        options.unit ? ParseUnits(*options.unit) : std::vector<std::string>{""};
    if (options.date && !IsValidDateText(*options.date)) {
        FailUsage("--date: \"" + *options.date + "\" is not a date written MM-DD-YYYY");
    }
    if (options.time && !IsValidTimeText(*options.time)) {
        FailUsage("--time: \"" + *options.time + "\" is not a time written HH:MM:SS");
    }
    const char delimiter =
        options.delimiter ? ParseDelimiter(*options.delimiter, "--delimiter") : ',';
    const bool to_stdout = options.output == "-";
    if (to_stdout && platform::IsTerminal(stdout)) {
        FailUsage("standard output is a terminal; a .kq3 file is not text (redirect it)");
    }

    const std::string label = options.csv_input == "-" ? "standard input" : options.csv_input;
    ChannelColumns columns(label, *type);
    ReadChannels(options.csv_input, delimiter, columns);
    std::vector<ChannelData>& channels = columns.channels();
    int32_t trigger_point = options.trigger;
    if (options.time_column) {
        trigger_point = ApplyTimeColumns(label, *options.time_column, channels);
    }
    if (intervals.size() != 1 && intervals.size() != channels.size()) {
        FailUsage("--dt gives " + std::to_string(intervals.size()) + " intervals for " +
                  std::to_string(channels.size()) + " channels; give one, or one per channel");
    }
    if (units.size() != 1 && units.size() != channels.size()) {
        FailUsage("--unit gives " + std::to_string(units.size()) + " units for " +
                  std::to_string(channels.size()) + " channels; give one, or one per channel");
    }
    for (size_t c = 0; c < channels.size(); ++c) {
        if (!options.time_column) {
            channels[c].dt = intervals.size() == 1 ? intervals[0] : intervals[c];
        }
        channels[c].unit = units.size() == 1 ? units[0] : units[c];
    }

    FileData data;
    const DateTimeText now = CurrentLocalDateTime();
    data.date_text = options.date ? *options.date : now.date;
    data.time_text = options.time ? *options.time : now.time;
    data.trigger_point = trigger_point;
    data.stored_type = type->code;
    data.channels = std::move(channels);
    if (to_stdout) {
        WriteToStandardOutput(data);
        return;
    }
    const std::string error = WriteWithLibrary(options.output, data);
    if (!error.empty()) {
        // The writer's system errors name the file already; its other reasons do not.
        FailFile(error.find(options.output) != std::string::npos ? error
                                                                 : options.output + ": " + error);
    }
}

}  // namespace kq3tool
