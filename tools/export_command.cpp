// kq3 export: chosen channels as columns of CSV or TSV text, the time column first when
// asked for, shorter channels' cells left empty below their last sample.
#include <unistd.h>

#include <string>

#include "command_options.h"
#include "delimited_text.h"
#include "library_file.h"
#include "number_text.h"
#include "output_file.h"
#include "progress_bar.h"

namespace kq3tool {
namespace {

// Exports of at least this many cells show a progress bar, when standard error is a terminal.
constexpr size_t kLargeExportCells = 2'000'000;
// Rows are written out in batches of about this many bytes.
constexpr size_t kBatchBytes = 1 << 16;

void AppendHeader(const LoadedColumns& loaded, char delimiter, std::string* text) {
    for (size_t c = 0; c < loaded.columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        AppendField(loaded.columns[c].name, delimiter, text);
    }
    // A header of one empty name would be a blank line, which a CSV reader skips.
    if (loaded.columns.size() == 1 && loaded.columns[0].name.empty()) text->append("\"\"");
    text->push_back('\n');
}

void AppendRow(const LoadedColumns& loaded, size_t row, char delimiter, std::string* text) {
    for (size_t c = 0; c < loaded.columns.size(); ++c) {
        if (c > 0) text->push_back(delimiter);
        const Column& column = loaded.columns[c];
        if (row < column.count) AppendNumber(loaded.samples[column.first + row], text);
    }
    text->push_back('\n');
}

}  // namespace

void RunExport(const ExportOptions& options) {
    const RecordingInfo info = ReadRecordingInfo(options.file);
    const std::vector<std::string> names = ReadChannelNames(options.file, info);
    const LoadedColumns loaded =
        options.channels
            ? LoadNamedColumns(options.file, info, names, *options.channels, options.time)
            : LoadAllColumns(options.file, info, names, options.time);

    const char delimiter = options.format == "tsv" ? '\t' : ',';
    OutputFile out(options.output == "-" ? std::string() : options.output);
    // A bar on the terminal that also shows the exported text would break it up.
    const bool large = loaded.rows * loaded.columns.size() >= kLargeExportCells;
    ProgressBar progress(large && ::isatty(STDERR_FILENO) == 1 && !out.is_terminal(), loaded.rows);

    std::string text;
    if (!loaded.columns.empty()) AppendHeader(loaded, delimiter, &text);
    for (size_t row = 0; row < loaded.rows; ++row) {
        AppendRow(loaded, row, delimiter, &text);
        if (text.size() >= kBatchBytes) {
            out.Write(text);
            text.clear();
            progress.Update(row + 1);
        }
    }
    out.Write(text);
    progress.Update(loaded.rows);
    out.Commit();
}

}  // namespace kq3tool
