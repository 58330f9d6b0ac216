// kq3 export: chosen channels as columns of CSV or TSV text, shorter channels' cells left
// empty below their last sample; with --time one time column for each sample interval.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "command_options.h"
#include "delimited_text.h"
#include "failure.h"
#include "file_table.h"
#include "input_file.h"
#include "library_file.h"
#include "loadkq/loadkq_ext.h"
#include "number_text.h"
#include "output_file.h"
#include "platform/console.h"
#include "progress_bar.h"
#include "time_column.h"

namespace kq3tool {
namespace {

// Exports of at least this many cells show a progress bar, when standard error is a terminal.
constexpr size_t kLargeExportCells = 2'000'000;
// Rows are written out in batches of about this many bytes.
constexpr size_t kBatchBytes = 1 << 16;

constexpr const char* kTimeColumnName = "time";

// Smooths or differentiates every loaded channel in place with the library's kernel, each
// with its own sample interval.
void ApplyKernel(int32_t kernel, const FileTable& table, LoadedColumns* loaded) {
    for (const Column& column : loaded->columns) {
        double* values = loaded->samples.data() + column.first;
        const double dt = table.channels[column.channel].dt;
        if (kq_apply_kernel(kernel, values, values, column.count, dt) != KQ_OK) {
            // The only argument that can be wrong here is the interval of a derivative.
            FailFile("channel \"" + column.name + "\": its sample interval " + NumberText(dt) +
                     " is not a positive number of seconds, so it has no derivative");
        }
    }
}

// One column of text: its heading and its values.
struct TextColumn {
    std::string name;
    const double* values = nullptr;
    size_t count = 0;
    bool float32 = false;  // values of a float32 channel, written at that precision
};

std::vector<double> TimeValues(size_t count, int32_t trigger_point, double dt) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = TimeOf(i, trigger_point, dt);
    return values;
}

// The exported channels as text columns, in their order; with time, grouped by sample
// interval in the order in which the intervals first appear, each group led by its own time
// column, as long as the group's longest channel. With one interval that is one time column
// first and the channels in their order.
std::vector<TextColumn> Arrange(const LoadedColumns& loaded, const FileTable& table, bool time,
                                bool computed, std::vector<std::vector<double>>* time_storage) {
    std::vector<TextColumn> channel_columns;
    std::vector<uint64_t> interval_bits;  // intervals compared bit by bit, so NaN matches NaN
    for (const Column& column : loaded.columns) {
        const ChannelEntry& channel = table.channels[column.channel];
        channel_columns.push_back(TextColumn{column.name, loaded.samples.data() + column.first,
                                             column.count, !computed && channel.type == "float32"});
        interval_bits.push_back(std::bit_cast<uint64_t>(channel.dt));
    }
    if (!time) return channel_columns;

    std::vector<uint64_t> groups;
    for (uint64_t bits : interval_bits) {
        if (std::find(groups.begin(), groups.end(), bits) == groups.end()) groups.push_back(bits);
    }
    if (groups.empty()) return {TextColumn{kTimeColumnName}};
    std::vector<TextColumn> arranged;
    time_storage->reserve(groups.size());
    for (uint64_t bits : groups) {
        size_t longest = 0;
        for (size_t c = 0; c < channel_columns.size(); ++c) {
            if (interval_bits[c] == bits) longest = std::max(longest, channel_columns[c].count);
        }
        time_storage->push_back(
            TimeValues(longest, table.trigger_point, std::bit_cast<double>(bits)));
        arranged.push_back(TextColumn{kTimeColumnName, time_storage->back().data(), longest});
        for (size_t c = 0; c < channel_columns.size(); ++c) {
            if (interval_bits[c] == bits) arranged.push_back(channel_columns[c]);
        }
    }
    return arranged;
}

void AppendHeader(const std::vector<TextColumn>& columns, char delimiter, std::string* text) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        AppendField(columns[c].name, delimiter, text);
    }
    // A header of one empty name would be a blank line, which a CSV reader skips.
    if (columns.size() == 1 && columns[0].name.empty()) text->append("\"\"");
    text->push_back('\n');
}

void AppendRow(const std::vector<TextColumn>& columns, size_t row, char delimiter,
               std::string* text) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        const TextColumn& column = columns[c];
        if (row >= column.count) continue;
        if (column.float32) {
            AppendFloat32Number(column.values[row], text);
        } else {
            AppendNumber(column.values[row], text);
        }
    }
    text->push_back('\n');
}

}  // namespace

void RunExport(const ExportOptions& options) {
    // Arguments first, so that a usage error never consumes standard input.
    char delimiter = options.format == "tsv" ? '\t' : ',';
    if (options.delimiter) delimiter = ParseDelimiter(*options.delimiter, "--delimiter");

    const InputFile input(options.file);
    const FileTable table = ReadFileTable(input.path(), input.label());
    std::vector<std::string> names;
    for (const ChannelEntry& channel : table.channels) names.push_back(channel.name);
    LoadedColumns loaded =
        options.channels ? LoadNamedColumns(input.path(), input.label(), names, *options.channels)
                         : LoadAllColumns(input.path(), input.label(), names);
    // The description and the samples come from two reads of the file; a file replaced in
    // between must not be written with the other file's intervals.
    for (const Column& column : loaded.columns) {
        if (column.count != static_cast<size_t>(table.channels[column.channel].points)) {
            FailFile(input.label() + ": the file changed while it was being read");
        }
    }
    if (options.kernel) ApplyKernel(*options.kernel, table, &loaded);
    std::vector<std::vector<double>> time_storage;
    const std::vector<TextColumn> columns =
        Arrange(loaded, table, options.time, options.kernel.has_value(), &time_storage);
    size_t rows = 0;
    for (const TextColumn& column : columns) rows = std::max(rows, column.count);

    OutputFile out(options.output == "-" ? std::string() : options.output);
    // A bar on the terminal that also shows the exported text would break it up.
    const bool large = rows * columns.size() >= kLargeExportCells;
    ProgressBar progress(large && platform::IsTerminal(stderr) && !out.is_terminal(), rows);

    std::string text;
    if (!columns.empty()) AppendHeader(columns, delimiter, &text);
    for (size_t row = 0; row < rows; ++row) {
        AppendRow(columns, row, delimiter, &text);
        if (text.size() >= kBatchBytes) {
            out.Write(text);
            text.clear();
            progress.Update(row + 1);
        }
    }
    out.Write(text);
    progress.Update(rows);
    out.Commit();
}

}  // namespace kq3tool
