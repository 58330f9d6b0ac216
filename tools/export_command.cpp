// kq3 export: chosen channels as columns of CSV or TSV text, shorter channels' cells left
// empty below their last sample; with --time one time column for each sample interval.
//
// The text is made in chunks of rows: each chunk's samples are read from the file's handle
// into a buffer of a fixed size per column, turned into text and written out, so memory stays
// the same whatever the size of the file.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channel_choice.h"
#include "command_options.h"
#include "delimited_text.h"
#include "failure.h"
#include "file_table.h"
#include "loadkq/loadkq_ext.h"
#include "number_text.h"
#include "opened_file.h"
#include "output_file.h"
#include "platform/console.h"
#include "progress_bar.h"
#include "sample_range.h"
#include "time_column.h"

namespace kq3tool {
namespace {

// Exports of at least this many cells show a progress bar, when standard error is a terminal.
constexpr size_t kLargeExportCells = 2'000'000;
// Rows are written out in batches of about this many bytes.
constexpr size_t kBatchBytes = 1 << 16;
// The values of all columns of one chunk of rows: at most this many, and at most this many
// rows in a chunk.
constexpr size_t kChunkValues = 1 << 20;
constexpr size_t kMaxChunkRows = 1 << 16;
// Samples on either side of a chunk that a kernel's taps reach.
constexpr int64_t kKernelReach = KQ_KERNEL_TAPS / 2;

// One column of text.
struct TextColumn {
    static TextColumn Time(std::string name) {
        TextColumn column;
        column.name = std::move(name);
        column.unit.assign(1, 's');  // seconds
        column.is_time = true;
        return column;
    }

    std::string name;
    std::string unit;
    bool is_time = false;
    size_t channel = 0;  // index in the file's table (a channel's column)
    double dt = 0.0;
    SampleSpan span;             // the samples written, row 0 being sample span.first
    bool float32 = false;        // values of a float32 channel, written at that precision
    std::vector<double> buffer;  // a chunk's values (with a kernel's reach on either side)
    size_t offset = 0;           // where the chunk's first row lies in buffer
};

// The unit of a kernel's result: the channel's unit per second (squared).
std::string UnitOfKernel(const std::string& unit, int32_t kernel) {
    if (kernel == KQ_KERNEL_SMOOTH) return unit;
    const std::string base = unit.empty() ? "1" : unit;
    return base + (kernel == KQ_KERNEL_FIRST_DERIVATIVE ? "/s" : "/s^2");
}

// The exported channels as text columns, in their order; with time, grouped by sample
// interval in the order in which the intervals first appear, each group led by its own time
// column, as long as the group's longest channel. With one interval that is one time column
// ("time") first and the channels in their order; with several they are "time_1", "time_2"...
std::vector<TextColumn> Arrange(const FileTable& table, const std::vector<size_t>& chosen,
                                const RangeOptions& range, const ExportOptions& options) {
    std::vector<TextColumn> channel_columns;
    std::vector<uint64_t> interval_bits;  // intervals compared bit by bit, so NaN matches NaN
    for (const size_t c : chosen) {
        const ChannelEntry& channel = table.channels[c];
        TextColumn column;
        column.name = channel.name;
        column.unit = options.kernel ? UnitOfKernel(channel.unit, *options.kernel) : channel.unit;
        column.channel = c;
        column.dt = channel.dt;
        column.span = ChosenSpan(range, channel, table.trigger_point);
        column.float32 = !options.kernel && channel.stored_type == KQ3_STORED_FLOAT32;
        channel_columns.push_back(std::move(column));
        interval_bits.push_back(std::bit_cast<uint64_t>(channel.dt));
    }
    if (!options.time) return channel_columns;

    std::vector<uint64_t> groups;
    for (uint64_t bits : interval_bits) {
        if (std::find(groups.begin(), groups.end(), bits) == groups.end()) groups.push_back(bits);
    }
    if (groups.empty()) return {TextColumn::Time(TimeColumnName(0, 1))};
    std::vector<TextColumn> arranged;
    for (size_t g = 0; g < groups.size(); ++g) {
        TextColumn time = TextColumn::Time(TimeColumnName(g, groups.size()));
        time.dt = std::bit_cast<double>(groups[g]);
        // The channels of one interval take the same samples, unless a channel ends before
        // them; the time column follows the longest.
        for (size_t c = 0; c < channel_columns.size(); ++c) {
            if (interval_bits[c] == groups[g] && channel_columns[c].span.count > time.span.count) {
                time.span = channel_columns[c].span;
            }
        }
        arranged.push_back(std::move(time));
        for (size_t c = 0; c < channel_columns.size(); ++c) {
            if (interval_bits[c] == groups[g]) arranged.push_back(channel_columns[c]);
        }
    }
    return arranged;
}

void AppendNamesRow(const std::vector<TextColumn>& columns, bool units, char delimiter,
                    std::string* text) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        AppendField(units ? columns[c].unit : columns[c].name, delimiter, text);
    }
    // A row of one empty field would be a blank line, which a CSV reader skips.
    if (columns.size() == 1 && (units ? columns[0].unit : columns[0].name).empty()) {
        text->append("\"\"");
    }
    text->push_back('\n');
}

// Reads rows [row, row + rows) of every channel column into its buffer, applying the kernel
// with the samples its taps reach beyond the chunk, so that each value is the one a kernel
// over the whole channel gives.
void ReadChunk(const OpenedFile& file, const FileTable& table, std::optional<int32_t> kernel,
               size_t row, size_t rows, std::vector<TextColumn>* columns) {
    for (TextColumn& column : *columns) {
        if (column.is_time) continue;
        const int64_t points = table.channels[column.channel].points;
        const int64_t count = std::clamp<int64_t>(column.span.count - static_cast<int64_t>(row), 0,
                                                  static_cast<int64_t>(rows));
        if (count == 0) continue;
        const int64_t first = column.span.first + static_cast<int64_t>(row);
        const int64_t low = kernel ? std::max<int64_t>(0, first - kKernelReach) : first;
        const int64_t high =
            kernel ? std::min(points, first + count + kKernelReach) : first + count;
        const auto length = static_cast<size_t>(high - low);
        if (column.buffer.size() < length) column.buffer.resize(length);
        kq3_defect defect{};
        if (kq3_read_values(file.handle(), static_cast<int32_t>(column.channel), low, high - low,
                            column.buffer.data(), &defect) != KQ3_OK) {
            file.FailRead(defect);
        }
        if (kernel && kq_apply_kernel(*kernel, column.buffer.data(), column.buffer.data(), length,
                                      column.dt) != KQ_OK) {
            // The only argument that can be wrong here is the interval of a derivative.
            FailFile("channel \"" + column.name + "\": its sample interval " +
                     NumberText(column.dt) +
                     " is not a positive number of seconds, so it has no derivative");
        }
        column.offset = static_cast<size_t>(first - low);
    }
}

void AppendRow(const std::vector<TextColumn>& columns, size_t row, size_t chunk_row,
               int32_t trigger_point, char delimiter, std::string* text) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        const TextColumn& column = columns[c];
        if (static_cast<int64_t>(row) >= column.span.count) continue;
        if (column.is_time) {
            const auto sample = static_cast<size_t>(column.span.first) + row;
            AppendNumber(TimeOf(sample, trigger_point, column.dt), text);
        } else if (column.float32) {
            AppendFloat32Number(column.buffer[column.offset + chunk_row], text);
        } else {
            AppendNumber(column.buffer[column.offset + chunk_row], text);
        }
    }
    text->push_back('\n');
}

}  // namespace

void RunExport(const ExportOptions& options) {
    // Arguments first, so that a usage error never consumes standard input.
    char delimiter = options.format == "tsv" ? '\t' : ',';
    if (options.delimiter) delimiter = ParseDelimiter(*options.delimiter, "--delimiter");
    CheckRangeOptions(options.range);

    const OpenedFile file(options.file, 0);
    const FileTable table = TableOf(file.description());
    const std::vector<size_t> chosen = ChooseChannels(table, options.channels);
    // A derivative needs every interval; found before any text is written.
    if (options.kernel && *options.kernel != KQ_KERNEL_SMOOTH) {
        for (const size_t c : chosen) {
            const double dt = table.channels[c].dt;
            if (!(dt > 0) || !std::isfinite(dt)) {
                FailFile("channel \"" + table.channels[c].name + "\": its sample interval " +
                         NumberText(dt) +
                         " is not a positive number of seconds, so it has no derivative");
            }
        }
    }
    std::vector<TextColumn> columns = Arrange(table, chosen, options.range, options);
    size_t rows = 0;
    for (const TextColumn& column : columns) {
        rows = std::max(rows, static_cast<size_t>(column.span.count));
    }
    const size_t chunk_rows =
        std::clamp<size_t>(kChunkValues / std::max<size_t>(columns.size(), 1), 1, kMaxChunkRows);

    OutputFile out(options.output == "-" ? std::string() : options.output);
    // A bar on the terminal that also shows the exported text would break it up.
    const bool large = rows * columns.size() >= kLargeExportCells;
    ProgressBar progress(large && platform::IsTerminal(stderr) && !out.is_terminal(), rows);

    std::string text;
    if (!columns.empty()) AppendNamesRow(columns, false, delimiter, &text);
    if (!columns.empty() && options.units) AppendNamesRow(columns, true, delimiter, &text);
    for (size_t row = 0; row < rows; row += chunk_rows) {
        const size_t in_chunk = std::min(chunk_rows, rows - row);
        ReadChunk(file, table, options.kernel, row, in_chunk, &columns);
        for (size_t r = 0; r < in_chunk; ++r) {
            AppendRow(columns, row + r, r, table.trigger_point, delimiter, &text);
            if (text.size() >= kBatchBytes) {
                out.Write(text);
                text.clear();
                progress.Update(row + r + 1);
            }
        }
    }
    out.Write(text);
    progress.Update(rows);
    out.Commit();
}

}  // namespace kq3tool
